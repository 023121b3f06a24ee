// The board mode's files as opened: each File or { name, bytes } as it is,
// a .zip unpacked into the layers it holds (by fflate, loaded the first
// time a .zip is opened).
"use strict";

const BOARD_ZIP_LIMIT = 256 << 20;   // the most a .zip may unpack to

function boardLoadScript(src) {
  return new Promise((resolve, reject) => {
    const el = document.createElement("script");
    el.src = src;
    el.onload = resolve;
    el.onerror = () => reject(new Error(`${src} did not load`));
    document.head.append(el);
  });
}

// The layers a .zip holds: every file in it but folders and the hidden
// files archivers add, named without their folders; no more than
// BOARD_ZIP_LIMIT bytes in all, whatever the archive claims.
async function boardUnzip(name, bytes) {
  if (typeof fflate === "undefined") await boardLoadScript("fflate.js");
  let total = 0;
  const out = fflate.unzipSync(bytes, {
    filter: (f) => {
      const leaf = f.name.replace(/^.*\//, "");
      if (f.name.endsWith("/") || leaf.startsWith(".") || /(^|\/)__MACOSX\//.test(f.name)) return false;
      total += f.originalSize;
      if (total > BOARD_ZIP_LIMIT) throw new Error(`${name} unpacks to more than ${BOARD_ZIP_LIMIT >> 20} MB`);
      return true;
    },
  });
  // Named by their leaves, but by their paths where two leaves are alike.
  const leaf = (path) => path.replace(/^.*\//, "");
  const seen = new Map();
  for (const path of Object.keys(out)) seen.set(leaf(path), (seen.get(leaf(path)) ?? 0) + 1);
  return Object.entries(out).map(([path, data]) => ({ name: seen.get(leaf(path)) > 1 ? path : leaf(path), bytes: data }));
}

// Each file of `list` as { name, bytes }, a .zip as the files it holds.
async function boardFilesOf(list) {
  const files = [];
  for (const f of list) {
    // A File or Blob (whose own bytes() is a method), or { name, bytes }.
    const bytes = f instanceof Blob ? new Uint8Array(await f.arrayBuffer()) : f.bytes;
    if (/\.zip$/i.test(f.name) || (bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 3 && bytes[3] === 4)) {
      files.push(...(await boardUnzip(f.name, bytes)));
    } else {
      files.push({ name: f.name, bytes });
    }
  }
  return files;
}
