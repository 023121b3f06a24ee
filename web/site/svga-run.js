// Plays a call script on an instance of the svga1024 web module, as
// `svga1024 run` does: the script (its bytes as they are, or a string,
// which goes in as UTF-8) and its name are copied into buffers on
// the module's heap (a long script would overflow the wasm stack), and the
// result comes back as the exit status, standard output, standard error and
// the screen's 768 x 1024 pixel values. Shared by the page's worker and the
// node tests.
"use strict";

const SVGA_WIDTH = 1024;
const SVGA_HEIGHT = 768;

let svgaRunCount = 0;

// The files a script writes with `!dump FILE` land in a
// fresh folder of the module's in-memory file system, the run's working
// folder; they come back as { name, data } and the folder is removed.
function svgaRunScript(mod, script, name) {
  const folder = "/runs/" + ++svgaRunCount;
  mod.FS.mkdirTree(folder);
  mod.FS.chdir(folder);
  try {
    const result = svgaRunIn(mod, script, name);
    result.files = [];
    for (const entry of mod.FS.readdir(folder)) {
      if (entry === "." || entry === "..") continue;
      const file = folder + "/" + entry;
      if (!mod.FS.isFile(mod.FS.stat(file).mode)) continue;
      result.files.push({ name: entry, data: mod.FS.readFile(file) });
      mod.FS.unlink(file);
    }
    return result;
  } finally {
    mod.FS.chdir("/");
    try { mod.FS.rmdir(folder); } catch (e) { /* a folder the script made itself stays */ }
  }
}

function svgaRunIn(mod, source, name) {
  const encoder = new TextEncoder();
  const script = typeof source === "string" ? encoder.encode(source) : source;
  const label = encoder.encode(name);
  const scriptAt = mod._malloc(script.length + 1);
  const labelAt = mod._malloc(label.length + 1);
  if (!scriptAt || !labelAt) {
    mod._free(scriptAt);
    mod._free(labelAt);
    throw new Error("the web module has no memory for a script of " + script.length + " bytes");
  }
  let status;
  let runMs;
  try {
    mod.HEAPU8.set(script, scriptAt);
    mod.HEAPU8.set(label, labelAt);
    const started = performance.now();
    status = mod._svga_run(scriptAt, script.length, labelAt, label.length);
    runMs = performance.now() - started;
  } finally {
    mod._free(scriptAt);
    mod._free(labelAt);
  }
  // Read the heap view only now: the run may have grown the memory.
  const heap = mod.HEAPU8;
  const decoder = new TextDecoder();
  const text8 = (at, size) => decoder.decode(heap.subarray(at, at + size));
  const screenAt = mod._svga_screen();
  return {
    status,
    runMs,  // the module's own time for the whole run
    stdout: text8(mod._svga_stdout(), mod._svga_stdout_size()),
    stderr: text8(mod._svga_stderr(), mod._svga_stderr_size()),
    screen: heap.slice(screenAt, screenAt + SVGA_WIDTH * SVGA_HEIGHT),
  };
}

// The mode's 16 colours, 48 bytes of r, g, b.
function svgaPalette(mod) {
  const at = mod._svga_palette();
  return mod.HEAPU8.slice(at, at + 48);
}

if (typeof module === "object" && module.exports) {
  module.exports = { svgaRunScript, svgaPalette, SVGA_WIDTH, SVGA_HEIGHT };
}
