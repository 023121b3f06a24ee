// Runs call scripts off the page's thread, so a long script never freezes
// the page; the page stops a run by ending this worker.
"use strict";

importScripts("svga1024.js", "svga-run.js");

let mod = null;
const waiting = [];

function play({ id, text, name }) {
  const started = performance.now();
  let result;
  try {
    result = svgaRunScript(mod, text, name);
  } catch (e) {
    postMessage({ type: "crash", id, message: String(e && e.message ? e.message : e) });
    return;
  }
  const ms = performance.now() - started;
  postMessage({ type: "done", id, ms, ...result }, [result.screen.buffer, ...result.files.map((f) => f.data.buffer)]);
}

onmessage = (e) => {
  if (mod) play(e.data);
  else waiting.push(e.data);
};

createSvga1024().then(
  (m) => {
    mod = m;
    postMessage({ type: "ready", palette: svgaPalette(mod) });
    while (waiting.length) play(waiting.shift());
  },
  (e) => postMessage({ type: "crash", id: -1, message: "the web module did not load: " + e }),
);
