// Draws one Gerber or Excellon layer with tracespace's gerber-to-svg, once
// for each window asked, as an SVG whose viewBox is that window.
//
//   node tracespace_svg.js PACKAGE_DIR LAYER OUT.svg X0 Y0 X1 Y1 [OUT.svg ...]
//
// Windows are in mils in the file's own coordinates (y up). The SVG holds
// thousandths of the file's unit, with y mirrored by the group's
// translate(0, T) scale(1,-1), so the window y0..y1 is T - y1 .. T - y0.
'use strict'

const fs = require('fs')

const [packageDir, layer, ...rest] = process.argv.slice(2)
if (!packageDir || !layer || rest.length === 0 || rest.length % 5 !== 0) {
  console.error('usage: node tracespace_svg.js PACKAGE_DIR LAYER OUT.svg X0 Y0 X1 Y1 [OUT.svg X0 Y0 X1 Y1 ...]')
  process.exit(2)
}
const gerberToSvg = require(packageDir)

const converter = gerberToSvg(fs.createReadStream(layer), {id: 'layer', attributes: {color: '#ffffff'}}, (err, svg) => {
  if (err) {
    console.error(layer + ': ' + err.message)
    process.exit(1)
  }
  const perMil = converter.units === 'mm' ? 25.4 : 1
  const box = converter.viewBox || [0, 0, 0, 0]
  const flip = /<g transform="translate\(0,([-0-9.e]+)\) scale\(1,-1\)"/.exec(svg)
  const t = flip ? Number(flip[1]) : 2 * box[1] + box[3]
  const open = svg.indexOf('>')
  const rootTag = svg.slice(0, open)
  const body = svg.slice(open)
  for (let i = 0; i < rest.length; i += 5) {
    const [out, x0, y0, x1, y1] = [rest[i], ...rest.slice(i + 1, i + 5).map(Number)]
    const viewBox = [x0 * perMil, t - y1 * perMil, (x1 - x0) * perMil, (y1 - y0) * perMil].join(' ')
    const tag = rootTag
      .replace(/ width="[^"]*"/, '')
      .replace(/ height="[^"]*"/, '')
      .replace(/ viewBox="[^"]*"/, '')
      .replace(/ preserveAspectRatio="[^"]*"/, '')
    fs.writeFileSync(out, tag + ' viewBox="' + viewBox + '" preserveAspectRatio="none"' + body)
  }
})
converter.on('warning', () => {})
