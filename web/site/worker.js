// Runs the page's jobs on the web module off the page's thread, so a long
// one never freezes the page; the page stops a job by ending this worker.
//
// Messages in: { id, kind, ... } where `kind` names a job below. Out:
// "started" at once, "ready" with the palette once the module is up,
// "done" with a job's result, "crash" when a job or the start failed
// (id -1 for the start).
"use strict";

// A page that had to start this worker from a blob says where the site is.
const SITE = self.svgaSite || self.location.href;

const jobs = {
  // A call script's bytes under a name, as `svga1024 run` plays it.
  script: ({ bytes, name }) => {
    const result = svgaRunScript(mod, bytes, name);
    return { result, transfer: [result.screen.buffer, ...result.files.map((f) => f.data.buffer)] };
  },
};

let mod = null;
const waiting = [];

postMessage({ type: "started" });

function play(message) {
  const started = performance.now();
  let done;
  try {
    const job = jobs[message.kind];
    if (!job) throw new Error(`no job of the kind "${message.kind}"`);
    done = job(message);
  } catch (e) {
    postMessage({ type: "crash", id: message.id, message: String(e && e.message ? e.message : e) });
    return;
  }
  const ms = performance.now() - started;
  postMessage({ type: "done", id: message.id, ms, ...done.result }, done.transfer);
}

onmessage = (e) => {
  if (mod) play(e.data);
  else waiting.push(e.data);
};

// The module's file is asked for at once, while the scripts load.
const wasmResponse = fetch(new URL("svga1024.wasm", SITE).href, { credentials: "same-origin" });

// importScripts takes only scripts served with a JavaScript type; one that a
// server sends as text/plain or application/octet-stream is fetched and
// imported from a blob instead. Gives how the scripts came.
async function loadScripts(names) {
  const urls = names.map((name) => new URL(name, SITE).href);
  try {
    importScripts(...urls);
    return "importScripts";
  } catch (e) {
    // Refused or missing: each again, and a fetch says which.
  }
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
  return "fetch";
}

// The module's code, compiled while it streams in when the server gives it
// the WebAssembly type (streaming needs it), else from the whole file.
function instantiateWasm(imports, receive) {
  wasmResponse
    .then(async (response) => {
      if (!response.ok) throw new Error(`svga1024.wasm did not load: the server answered ${response.status}`);
      const wasmType = /^application\/wasm\b/i.test(response.headers.get("content-type") || "");
      if (wasmType && typeof WebAssembly.instantiateStreaming === "function") {
        return WebAssembly.instantiateStreaming(response, imports);
      }
      return WebAssembly.instantiate(await response.arrayBuffer(), imports);
    })
    .then(({ instance, module }) => receive(instance, module), failStart);
  return {};
}

function failStart(e) {
  postMessage({ type: "crash", id: -1, message: "the web module did not load: " + (e && e.message ? e.message : e) });
}

loadScripts(["svga1024.js", "svga-run.js"])
  .then((via) => createSvga1024({ instantiateWasm }).then((m) => {
    mod = m;
    postMessage({ type: "ready", palette: svgaPalette(mod), via });
    while (waiting.length) play(waiting.shift());
  }))
  .catch(failStart);
