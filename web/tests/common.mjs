// What the web tests share: where the site and the native program are, the
// web module loaded under node, native runs and screen dumps.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const site = path.resolve(process.env.SVGA_WEB_SITE || path.join(repo, "build/web/site"));
export const cli = path.resolve(process.env.SVGA_CLI || path.join(repo, "build/release/svga1024"));
export const WIDTH = 1024;
export const HEIGHT = 768;

// The mode's standard 16 colours that the PNG shows: black, blue, green,
// cyan, red, magenta, brown, light grey, then their bright forms.
export const STANDARD_PALETTE = Uint8Array.from([
  0x00, 0x00, 0x00, 0x00, 0x00, 0xaa, 0x00, 0xaa, 0x00, 0x00, 0xaa, 0xaa,
  0xaa, 0x00, 0x00, 0xaa, 0x00, 0xaa, 0xaa, 0x55, 0x00, 0xaa, 0xaa, 0xaa,
  0x55, 0x55, 0x55, 0x55, 0x55, 0xff, 0x55, 0xff, 0x55, 0x55, 0xff, 0xff,
  0xff, 0x55, 0x55, 0xff, 0x55, 0xff, 0xff, 0xff, 0x55, 0xff, 0xff, 0xff,
]);

const require = createRequire(import.meta.url);

export function requireBuilt() {
  for (const [what, file, how] of [
    ["the web build", path.join(site, "svga1024.wasm"), "cmake --preset web && cmake --build --preset web"],
    ["the native svga1024", cli, "cmake --preset release && cmake --build --preset release"],
  ]) {
    if (!fs.existsSync(file)) throw new Error(`${what} is missing (${file}): run '${how}' first`);
  }
}

// A fresh instance of the web module, and the page's runner around it.
export async function loadModule() {
  const create = require(path.join(site, "svga1024.js"));
  const mod = await create({ wasmBinary: fs.readFileSync(path.join(site, "svga1024.wasm")) });
  return mod;
}
// The site's own copy, loaded when first used so that a missing build is
// reported by requireBuilt.
const siteRunner = () => require(path.join(site, "svga-run.js"));
export const svgaRunScript = (...args) => siteRunner().svgaRunScript(...args);
export const svgaPalette = (...args) => siteRunner().svgaPalette(...args);

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A screen dump (768 lines of 1024 hex digits) as pixel values.
export function parseDump(text) {
  const rows = text.split("\n");
  if (rows.length !== HEIGHT + 1 || rows[HEIGHT] !== "") throw new Error(`a dump has ${HEIGHT} lines`);
  const pixels = new Uint8Array(WIDTH * HEIGHT);
  for (let y = 0; y < HEIGHT; ++y) {
    if (rows[y].length !== WIDTH) throw new Error(`dump row ${y} has ${rows[y].length} digits`);
    for (let x = 0; x < WIDTH; ++x) pixels[y * WIDTH + x] = parseInt(rows[y][x], 16);
  }
  return pixels;
}

// `svga1024 run SCRIPT --dump FILE`: the exit status, both streams, and the
// final screen (null when the run wrote no dump).
export function runNative(scriptPath, cwd) {
  const dump = path.join(tempDir("svga-native-"), "screen.dump");
  const r = spawnSync(cli, ["run", scriptPath, "--dump", dump], { cwd, encoding: "utf8", maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  const screen = fs.existsSync(dump) ? parseDump(fs.readFileSync(dump, "utf8")) : null;
  fs.rmSync(path.dirname(dump), { recursive: true, force: true });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, screen };
}

// The first pixel where two screens differ, as text; null when they agree.
export function firstDifference(a, b) {
  if (a.length !== b.length) return `sizes ${a.length} and ${b.length}`;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== b[i]) return `pixel (${i % WIDTH}, ${Math.floor(i / WIDTH)}): ${a[i]} against ${b[i]}`;
  }
  return null;
}

export function exampleScripts() {
  const dir = path.join(repo, "examples");
  return fs.readdirSync(dir).filter((f) => f.endsWith(".calls")).sort().map((f) => path.join(dir, f));
}

// A script of `lines` call lines that keeps drawing: lines, rectangles and
// text in every colour, plus comments and blank lines.
export function longScript(lines) {
  const out = ["# a long script", "OpenDisplay out 1 out", "SetClipWindow 0 0 1023 767"];
  for (let i = 0; out.length < lines; ++i) {
    const x = (i * 37) % 1024;
    const y = (i * 53) % 768;
    switch (i % 5) {
      case 0: out.push(`SetColor ${i % 16}`); break;
      case 1: out.push(`DrawLine ${x} ${y} ${(x * 7) % 1024} ${(y * 3) % 768}`); break;
      case 2: out.push(i % 2 ? "" : `# step ${i}`); break;
      case 3: out.push(`DrawLine ${y} ${x % 768} ${x} ${y}`); break;
      default: out.push(`GetColor`); break;
    }
  }
  return out.join("\n") + "\n";
}

// A script that holds every byte value and draws them: each string of
// DrawText carries 32 raw bytes (a quote and a backslash escaped, LF as
// \n), so CR, NUL and the bytes above 7Fh sit raw inside strings; its
// first line ends in CR LF, a comment carries the high bytes raw, and the
// last line ends in a lone CR.
export function everyByteScript() {
  const ascii = (s) => Buffer.from(s, "latin1");
  const parts = [ascii("# every byte value\r\nOpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetColor 15\n")];
  for (let row = 0; row < 8; ++row) {
    const bytes = [];
    for (let b = row * 32; b < row * 32 + 32; ++b) {
      if (b === 0x0a) bytes.push(0x5c, 0x6e);
      else if (b === 0x22 || b === 0x5c) bytes.push(0x5c, b);
      else bytes.push(b);
    }
    parts.push(ascii("DrawText \""), Buffer.from(bytes), ascii(`" 8 ${16 + 12 * row}\n`));
  }
  const high = [];
  for (let b = 0x80; b < 0x100; ++b) high.push(b);
  parts.push(ascii("# "), Buffer.from(high), ascii("\nDrawTextZ 4 \"\x80\xff\xd2\xc5\xd3\" 8 160\r"));
  return Buffer.concat(parts);
}

// `svga1024 board FILES ARGS --dump`: the status, the summary lines (the
// last one the view's, with its times) and the screen (null when it drew
// none).
export function nativeBoard(files, args = [], cwd = undefined) {
  const dir = tempDir("svga-native-board-");
  const dump = path.join(dir, "screen.dump");
  const r = spawnSync(cli, ["board", ...files, ...args, "--dump", dump], { cwd, encoding: "utf8", maxBuffer: 1 << 26 });
  if (r.error) throw r.error;
  const screen = fs.existsSync(dump) ? parseDump(fs.readFileSync(dump, "utf8")) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, lines: r.stderr.trim().split("\n"), stderr: r.stderr, screen };
}

// The screen `svga1024 run` leaves for a call script's text.
export function nativeRun(script) {
  const dir = tempDir("svga-native-run-");
  fs.writeFileSync(path.join(dir, "replay.calls"), script);
  const r = runNative("replay.calls", dir);
  fs.rmSync(dir, { recursive: true, force: true });
  if (r.status !== 0) throw new Error(`svga1024 run failed: ${r.stderr}`);
  return r.screen;
}

// The example board's layers, in the order svga1024 board draws them.
export const EXAMPLE_BOARD = ["bottom.gbr", "top.gbr", "silk.gbr", "drill.drl"];
export const exampleBoardDir = path.join(repo, "examples/board");
