// Runs the page's jobs on the web modules off the page's thread, so a long
// one never freezes the page; the page stops a job by ending this worker.
// Two modules, each loaded when a job first needs it: svga1024 plays call
// scripts, svga1024-board reads and draws boards. The one the page starts
// in (the worker's name: "script" or "board") loads at once.
//
// Messages in: { id, kind, ... } where `kind` names a job below. Out:
// "started" at once, "ready" with the palette once the first module is
// up, "done" with a job's result, "crash" when a job or the start failed
// (id -1 for the start).
"use strict";

// A page that had to start this worker from a blob says where the site is.
const SITE = self.svgaSite || self.location.href;

// ---- the modules ------------------------------------------------------------

const MODULES = {
  script: { file: "svga1024.wasm", scripts: ["svga1024.js", "svga-run.js"], create: () => createSvga1024 },
  board: { file: "svga1024-board.wasm", scripts: ["svga1024-board.js", "svga-board.js"], create: () => createSvga1024Board },
};
const loaded = {};  // kind: promise of the module
let via = "importScripts";

// The module's file is asked for at once, while its scripts load. The
// promise fails when either cannot be had.
function loadModule(kind) {
  if (!loaded[kind]) {
    const m = MODULES[kind];
    const response = fetch(new URL(m.file, SITE).href, { credentials: "same-origin" });
    loaded[kind] = new Promise((resolve, reject) => {
      loadScripts(m.scripts)
        .then(() => m.create()({ instantiateWasm: instantiateFrom(response, m.file, reject) }))
        .then(resolve, reject);
    });
  }
  return loaded[kind];
}

// importScripts takes only scripts served with a JavaScript type; one that a
// server sends as text/plain or application/octet-stream is fetched and
// imported from a blob instead.
async function loadScripts(names) {
  const urls = names.map((name) => new URL(name, SITE).href);
  try {
    importScripts(...urls);
    return;
  } catch (e) {
    // Refused or missing: each again, and a fetch says which.
  }
  via = "fetch";
  for (const [i, name] of names.entries()) {
    const response = await fetch(urls[i], { credentials: "same-origin" });
    if (!response.ok) throw new Error(`${name} did not load: the server answered ${response.status}`);
    const blob = URL.createObjectURL(new Blob([await response.text()], { type: "text/javascript" }));
    try {
      importScripts(blob);
    } finally {
      URL.revokeObjectURL(blob);
    }
  }
}

// The module's code, compiled while it streams in when the server gives it
// the WebAssembly type (streaming needs it), else from the whole file.
function instantiateFrom(responsePromise, file, fail) {
  return (imports, receive) => {
    responsePromise
      .then(async (response) => {
        if (!response.ok) throw new Error(`${file} did not load: the server answered ${response.status}`);
        const wasmType = /^application\/wasm\b/i.test(response.headers.get("content-type") || "");
        if (wasmType && typeof WebAssembly.instantiateStreaming === "function") {
          return WebAssembly.instantiateStreaming(response, imports);
        }
        return WebAssembly.instantiate(await response.arrayBuffer(), imports);
      })
      .then(({ instance, module }) => receive(instance, module), fail);
    return {};
  };
}

// ---- the board --------------------------------------------------------------

// What the board module holds for the page: the files it read (by the
// page's id for them), the view drawn, and what the page drew over it.
const board = {
  id: null,
  ops: null,       // call names to indices
  drawnKey: null,  // the draw the screen shows
  drawn: null,     // its mapping: { clip, origin, scale, bottom }
  cursor: null,    // { kind, size, x, y } as shown, or null
  segment: null,   // [x0, y0, x1, y1] in world words as drawn (XOR), or null
};

const word = (v) => Math.max(-32768, Math.min(32767, v));
// Half away from zero, as the planner rounds.
const round = (v) => Math.sign(v) * Math.round(Math.abs(v));

// The world point that the view's mapping (its clip window's corner, its
// origin, its scale) takes to device pixel (c, r).
function worldOfPixel(c, r) {
  const { clip, origin, scale } = board.drawn;
  return {
    x: word(Math.min(clip[0] + (c - origin[0]) * scale, clip[2])),
    y: word(Math.min(clip[1] + (r - origin[1]) * scale, clip[3])),
  };
}

// A board point's world words: the view's x is the board's, or its mirror
// from below; world y runs down.
function worldOfBoard(x, y) {
  return [word(round(board.drawn.bottom ? -x : x)), word(-round(y))];
}

// A crosshair's arms reach across the whole screen, but never so far that
// their ends wrap around the 16-bit world.
function crosshairSize(at) {
  return Math.max(1, Math.min(1024 * board.drawn.scale, 32767 - Math.max(Math.abs(at.x), Math.abs(at.y))));
}

const sameSegment = (a, b) => (a === null || b === null ? a === b : a.every((v, i) => v === b[i]));

// Brings the module to the page's wish: { boardId, files?, draw, cursor:
// { kind, c, r } or null, segment: board points [x0, y0, x1, y1] or null }.
// Reads the files when given, draws the view when it changed, then hides
// the cursor, erases and draws the measuring segment and shows the cursor
// as asked, through the driver's own calls.
function boardJob(mod, { boardId, files, draw, cursor, segment }) {
  const result = {};
  const transfer = [];
  if (!board.ops) board.ops = Object.fromEntries(svgaBoardOps(mod).map((name, i) => [name, i]));
  const op = (name, ...words) => [board.ops[name], ...words];
  if (files) {
    result.opened = svgaBoardOpen(mod, files);
    result.flashes = result.opened.files.filter((f) => f.layer !== undefined)
      .map((f) => svgaBoardFlashes(mod, f.layer, false));
    transfer.push(...result.flashes.map((a) => a.buffer));
    board.id = boardId;
    board.drawnKey = null;
  } else if (board.id !== boardId) {
    return { result: { needFiles: true }, transfer };
  }
  if (!draw) return { result, transfer };
  const key = JSON.stringify(draw);
  if (key !== board.drawnKey) {
    const drawn = svgaBoardDraw(mod, draw);
    board.drawnKey = drawn.status === 0 ? key : null;
    board.drawn = drawn.status === 0
      ? { clip: drawn.clip, origin: drawn.origin, scale: drawn.view[2], bottom: Boolean(draw.bottom) } : null;
    board.cursor = null;
    board.segment = null;
    result.drawn = drawn;
    transfer.push(drawn.screen.buffer);
    if (drawn.status !== 0) return { result, transfer };
  }
  const calls = [];
  let want = null;
  if (cursor) {
    const at = worldOfPixel(cursor.c, cursor.r);
    want = { kind: cursor.kind, size: cursor.kind === "arrow" ? 0 : crosshairSize(at), ...at };
  }
  const line = segment ? [...worldOfBoard(segment[0], segment[1]), ...worldOfBoard(segment[2], segment[3])] : null;
  const segmentChanges = !sameSegment(board.segment, line);
  const cursorChanges = JSON.stringify(board.cursor) !== JSON.stringify(want);
  if (board.cursor && (segmentChanges || !want)) {
    calls.push(op("SetCursor", 0, 0, 0));
    board.cursor = null;
  }
  if (segmentChanges) {
    const xorLine = (s) => calls.push(op("SetXorMode"), op("SetColor", 15), op("DrawLine", ...s), op("SetNormalMode"));
    if (board.segment) xorLine(board.segment);
    if (line) xorLine(line);
    board.segment = line;
  }
  if (want && (cursorChanges || !board.cursor)) {
    if (!board.cursor || board.cursor.kind !== want.kind || board.cursor.size !== want.size) {
      calls.push(op("SetCursorStyle", want.kind === "arrow" ? 0 : 1, want.size));
    }
    calls.push(op("SetCursor", 1, want.x, want.y));
    board.cursor = want;
  }
  if (calls.length || result.drawn) {
    const played = calls.length ? svgaBoardPlay(mod, calls) : { status: 0, error: "", screen: result.drawn.screen.slice() };
    result.screen = played.screen;
    result.playError = played.error;
    transfer.push(played.screen.buffer);
  }
  return { result, transfer };
}

// ---- the jobs ---------------------------------------------------------------

const jobs = {
  // A call script's bytes under a name, as `svga1024 run` plays it.
  script: {
    module: "script",
    run: (mod, { bytes, name }) => {
      const result = svgaRunScript(mod, bytes, name);
      return { result, transfer: [result.screen.buffer, ...result.files.map((f) => f.data.buffer)] };
    },
  },
  board: { module: "board", run: boardJob },
  // The calls that made the board's screen, as a call script.
  boardScript: { module: "board", run: (mod) => ({ result: { script: svgaBoardScript(mod) }, transfer: [] }) },
};

postMessage({ type: "started" });

// Jobs run one after the other, each once its module is up.
let queue = Promise.resolve();

function play(message) {
  queue = queue.then(async () => {
    const started = performance.now();
    let done;
    try {
      const job = jobs[message.kind];
      if (!job) throw new Error(`no job of the kind "${message.kind}"`);
      const mod = await loadModule(job.module);
      done = job.run(mod, message);
    } catch (e) {
      postMessage({ type: "crash", id: message.id, message: String(e && e.message ? e.message : e) });
      return;
    }
    const ms = performance.now() - started;
    postMessage({ type: "done", id: message.id, ms, ...done.result }, done.transfer);
  });
}

onmessage = (e) => play(e.data);

// The module of the page's first mode, loaded at once; "ready" once it is
// up. A job's own module failing to load fails that job.
const first = MODULES[self.name] ? self.name : "script";
loadModule(first)
  .then((mod) => {
    postMessage({ type: "ready", palette: first === "board" ? svgaBoardPalette(mod) : svgaPalette(mod), via, first });
  })
  .catch((e) => {
    postMessage({ type: "crash", id: -1, message: "the web module did not load: " + (e && e.message ? e.message : e) });
  });
