// Boards on an instance of the svga1024-board web module: files read from
// their bytes, views drawn as `svga1024 board --window` draws them, and
// further calls (the cursor, the measuring line) played on the drawn
// screen. Inputs go in buffers on the module's heap; results come back as
// the module's JSON and the screen's 768 x 1024 pixel values. Shared by
// the page's worker and the node tests.
"use strict";

const SVGA_BOARD_WIDTH = 1024;
const SVGA_BOARD_HEIGHT = 768;
// The flags word of a draw.
const SVGA_BOARD_BOTTOM = 1;
const SVGA_BOARD_DRAFT = 2;
const SVGA_BOARD_FIT = 4;

function svgaBoardText(mod) {
  const at = mod._svga_text();
  return new TextDecoder().decode(mod.HEAPU8.subarray(at, at + mod._svga_text_size()));
}

// Copies `bytes` into a fresh heap buffer, calls `use(address)` and frees it.
function svgaBoardWithBuffer(mod, bytes, use) {
  const at = mod._malloc(Math.max(1, bytes.length));
  if (!at) throw new Error(`the web module has no memory for ${bytes.length} bytes`);
  try {
    mod.HEAPU8.set(bytes, at);
    return use(at);
  } finally {
    mod._free(at);
  }
}

// The names of the calls the module plays, by index.
function svgaBoardOps(mod) {
  mod._svga_board_ops();
  return JSON.parse(svgaBoardText(mod));
}

// Reads `files` ([{ name, bytes }]): { files: [{ name, layer, role, side,
// rank, extent, empty } or { name, error, notBoard }], order, readMs }.
function svgaBoardOpen(mod, files) {
  const encoder = new TextEncoder();
  const parts = [];
  let size = 0;
  const add = (bytes) => {
    const length = new Uint8Array(4);
    new DataView(length.buffer).setUint32(0, bytes.length, true);
    parts.push(length, bytes);
    size += 4 + bytes.length;
  };
  for (const f of files) {
    add(encoder.encode(f.name));
    add(f.bytes);
  }
  const pack = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    pack.set(p, at);
    at += p.length;
  }
  svgaBoardWithBuffer(mod, pack, (address) => mod._svga_board_open(address, pack.length));
  const opened = JSON.parse(svgaBoardText(mod));
  opened.readMs = opened.readUs / 1000;
  const n = mod._svga_board_extents();
  const base = mod._svga_board_flash_data() / 8;
  const extents = mod.HEAPF64.slice(base, base + 4 * n);
  for (const f of opened.files) {
    if (f.layer !== undefined) f.extent = Array.from(extents.subarray(4 * f.layer, 4 * f.layer + 4));
  }
  return opened;
}

function svgaBoardScreen(mod) {
  const at = mod._svga_board_screen();
  return mod.HEAPU8.slice(at, at + SVGA_BOARD_WIDTH * SVGA_BOARD_HEIGHT);
}

// Draws `layers` (indices, in the list's order) at the view { x0, y0,
// scale } or fitted to them, seen from below or not, drafted or not, with
// a dot grid of `grid` mils (0: none): { status, lines, colors, view, area,
// clip, origin, calls, planMs, drawMs, error, screen }.
function svgaBoardDraw(mod, { x0 = 0, y0 = 0, scale = 1, fit = false, bottom = false, draft = false, grid = 0, layers }) {
  const flags = (bottom ? SVGA_BOARD_BOTTOM : 0) | (draft ? SVGA_BOARD_DRAFT : 0) | (fit ? SVGA_BOARD_FIT : 0);
  const words = Int32Array.from([x0, y0, scale, flags, grid, ...layers]);
  const status = svgaBoardWithBuffer(mod, new Uint8Array(words.buffer),
    (address) => mod._svga_board_draw(address, words.length));
  const drawn = JSON.parse(svgaBoardText(mod));
  if (status === 0) {
    drawn.planMs = drawn.planUs / 1000;
    drawn.drawMs = drawn.drawUs / 1000;
  }
  return { status, ...drawn, screen: svgaBoardScreen(mod) };
}

// Plays `calls` ([[index, word...]], up to eight words each) on the drawn
// screen: { status, error, screen }.
function svgaBoardPlay(mod, calls) {
  const words = new Int16Array(9 * calls.length);
  calls.forEach((call, k) => words.set(call.slice(0, 9), 9 * k));
  const status = svgaBoardWithBuffer(mod, new Uint8Array(words.buffer),
    (address) => mod._svga_board_play(address, calls.length));
  return { status, error: status ? svgaBoardText(mod) : "", screen: svgaBoardScreen(mod) };
}

// Every call made on the drawn screen, as a call script.
function svgaBoardScript(mod) {
  mod._svga_board_script();
  return svgaBoardText(mod);
}

// The flash and hole centres of a layer, x y pairs of mils in the view's
// coordinates (mirrored when seen from below).
function svgaBoardFlashes(mod, layer, bottom) {
  const n = mod._svga_board_flashes(layer, bottom ? 1 : 0);
  const at = mod._svga_board_flash_data() / 8;
  return mod.HEAPF64.slice(at, at + 2 * n);
}

// The mode's 16 colours, 48 bytes of r, g, b.
function svgaBoardPalette(mod) {
  const at = mod._svga_palette();
  return mod.HEAPU8.slice(at, at + 48);
}

if (typeof module === "object" && module.exports) {
  module.exports = {
    svgaBoardPalette, svgaBoardOps, svgaBoardOpen, svgaBoardDraw, svgaBoardPlay, svgaBoardScript, svgaBoardFlashes,
    SVGA_BOARD_WIDTH, SVGA_BOARD_HEIGHT,
  };
}
