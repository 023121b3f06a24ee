// The 1024 x 768 canvas that shows the driver's screen: its colours, its
// zoom (fitted to the pane, 1x or 2x, by CSS alone: the canvas keeps its
// size), the pointer readout, the stale mark, and the text alternative that
// sums the picture up for those who cannot see it.
"use strict";

const SCREEN_WIDTH = 1024;
const SCREEN_HEIGHT = 768;
const COLOR_NAMES = [
  "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
  "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white",
];
const SCREEN_ZOOMS = ["fit", "1", "2"];

function createScreenView({ canvas, wrap, readout, summary, staleNote, zoomButtons, onZoom }) {
  const image = new ImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  const imageWords = new Uint32Array(image.data.buffer);
  const context = canvas.getContext("2d", { alpha: false });
  let colors = null;   // Uint32Array of the 16 canvas colours
  let paletteRgb = null;  // the same as CSS colours
  let pixels = new Uint8Array(SCREEN_WIDTH * SCREEN_HEIGHT);
  let zoom = "1";
  let caption = "nothing drawn yet";
  let colorsUsed = "";
  let drawn = false;
  let stale = null;

  // Canvas colours as little-endian RGBA words.
  function setPalette(rgb) {
    paletteRgb = Array.from({ length: 16 }, (_, i) => `rgb(${rgb[3 * i]}, ${rgb[3 * i + 1]}, ${rgb[3 * i + 2]})`);
    colors = new Uint32Array(16);
    for (let i = 0; i < 16; ++i) {
      colors[i] = (0xff << 24) | (rgb[3 * i + 2] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i];
    }
    paint();
  }

  function paint() {
    if (!colors) return;
    for (let i = 0; i < pixels.length; ++i) imageWords[i] = colors[pixels[i] & 15];
    context.putImageData(image, 0, 0);
  }

  // Shows `screen` (768 rows of 1024 values), described by `what`.
  function show(screen, what) {
    pixels = screen;
    caption = what;
    drawn = true;
    stale = null;
    paint();
    countColors();
    describe();
  }

  // Shows `screen` in place of the one shown, when they differ in a few
  // places (a cursor moved): only the rows that changed are painted.
  function update(screen) {
    if (!colors || screen.length !== pixels.length) {
      pixels = screen;
      paint();
      return;
    }
    const before = new Uint32Array(pixels.buffer, pixels.byteOffset, pixels.length / 4);
    const after = new Uint32Array(screen.buffer, screen.byteOffset, screen.length / 4);
    const rowWords = SCREEN_WIDTH / 4;
    let top = SCREEN_HEIGHT, bottom = -1;
    for (let y = 0; y < SCREEN_HEIGHT; ++y) {
      for (let w = y * rowWords, end = w + rowWords; w < end; ++w) {
        if (before[w] !== after[w]) {
          if (y < top) top = y;
          bottom = y;
          break;
        }
      }
    }
    pixels = screen;
    if (bottom < 0) return;
    for (let i = top * SCREEN_WIDTH, end = (bottom + 1) * SCREEN_WIDTH; i < end; ++i) imageWords[i] = colors[pixels[i] & 15];
    context.putImageData(image, 0, 0, 0, top, SCREEN_WIDTH, bottom - top + 1);
  }

  // The device position (fractional columns and rows) under a point of the
  // page, and whether it lies on the screen.
  function deviceAt(clientX, clientY) {
    const r = canvas.getBoundingClientRect();
    const x = ((clientX - r.left) * SCREEN_WIDTH) / r.width;
    const y = ((clientY - r.top) * SCREEN_HEIGHT) / r.height;
    return { x, y, inside: x >= 0 && y >= 0 && x < SCREEN_WIDTH && y < SCREEN_HEIGHT };
  }

  // The picture stays, marked as not what the last job gave.
  function markStale(why) {
    stale = why;
    describe();
  }

  function countColors() {
    const counts = new Array(16).fill(0);
    for (let i = 0; i < pixels.length; ++i) ++counts[pixels[i] & 15];
    const used = counts.map((n, v) => [n, v]).filter(([n]) => n > 0).sort((a, b) => b[0] - a[0]);
    const share = (n) => {
      const p = (100 * n) / pixels.length;
      return p >= 1 ? `${Math.round(p)}%` : "under 1%";
    };
    const listed = used.slice(0, 5).map(([n, v]) => `${COLOR_NAMES[v]} ${share(n)}`);
    if (used.length > 5) listed.push(`${used.length - 5} more colours`);
    colorsUsed = listed.join(", ");
  }

  function describe() {
    let text = `The driver's ${SCREEN_WIDTH} by ${SCREEN_HEIGHT} screen, ${caption}: ${colorsUsed}.`;
    if (stale) text += ` Stale: ${stale}.`;
    summary.textContent = text;
    staleNote.hidden = !stale;
    staleNote.textContent = stale ? `stale: ${stale}` : "";
    staleNote.title = stale ? `This picture is from before: ${stale}` : "";
    wrap.classList.toggle("stale", Boolean(stale));
    document.body.dataset.stale = String(Boolean(stale));
  }

  // ---- zoom -----------------------------------------------------------

  // The largest scale at which the whole screen shows in the pane; in the
  // narrow layout, where the page scrolls, the pane's width alone.
  function fitScale() {
    const style = getComputedStyle(wrap);
    const w = wrap.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const h = wrap.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const narrow = getComputedStyle(document.body).getPropertyValue("--layout").trim() === "narrow";
    const scale = narrow ? w / SCREEN_WIDTH : Math.min(w / SCREEN_WIDTH, h / SCREEN_HEIGHT);
    return Math.max(0.05, scale);
  }

  function layout() {
    const scale = zoom === "fit" ? fitScale() : Number(zoom);
    canvas.style.width = `${SCREEN_WIDTH * scale}px`;
    canvas.style.height = `${SCREEN_HEIGHT * scale}px`;
    // Below 1x, nearest-pixel scaling would drop whole lines.
    canvas.classList.toggle("smooth", scale < 1);
    wrap.classList.toggle("fitted", zoom === "fit");
  }

  function setZoom(value) {
    if (!SCREEN_ZOOMS.includes(value)) return;
    zoom = value;
    for (const [z, button] of Object.entries(zoomButtons)) button.setAttribute("aria-pressed", String(z === value));
    layout();
    onZoom?.(value);
  }

  // Whether the screen shows whole at 1x in the pane as it is now.
  function fitsAtOne() {
    const saved = zoom;
    zoom = "fit";
    const scale = fitScale();
    zoom = saved;
    return scale >= 1;
  }

  for (const [z, button] of Object.entries(zoomButtons)) button.addEventListener("click", () => setZoom(z));
  new ResizeObserver(() => { if (zoom === "fit") layout(); }).observe(wrap);

  // ---- the pointer ----------------------------------------------------

  // A mode may read its own values under the pointer (the board's pixels
  // without the cursor drawn over them): pixelAt(x, y) gives them.
  let pixelAt = null;
  canvas.addEventListener("mousemove", (e) => {
    const r = canvas.getBoundingClientRect();
    const x = Math.min(SCREEN_WIDTH - 1, Math.max(0, Math.floor(((e.clientX - r.left) * SCREEN_WIDTH) / r.width)));
    const y = Math.min(SCREEN_HEIGHT - 1, Math.max(0, Math.floor(((e.clientY - r.top) * SCREEN_HEIGHT) / r.height)));
    const value = pixelAt ? pixelAt(x, y) : pixels[y * SCREEN_WIDTH + x];
    readout.textContent = `x ${String(x).padStart(4)} y ${String(y).padStart(3)} value ${String(value).padStart(2)} (${COLOR_NAMES[value]})`;
  });
  canvas.addEventListener("mouseleave", () => {
    readout.textContent = "x – y – value –";
  });

  countColors();
  describe();
  return {
    setPalette, show, update, deviceAt, markStale, setZoom, fitsAtOne,
    setPixelSource: (source) => { pixelAt = source; },
    get cssColors() { return paletteRgb; },
    canvas,
    get zoom() { return zoom; },
    // Whether a job has shown a screen yet.
    get drawn() { return drawn; },
    get ready() { return colors !== null; },
    toBlob: (done) => canvas.toBlob(done, "image/png"),
  };
}
