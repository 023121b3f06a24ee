// The page's side of the worker that plays jobs on the web module: starts
// it (from a blob when the server's type for worker.js keeps the browser
// from starting it), sends one job at a time, and ends and replaces it to
// stop a job. Every way the worker can fail to start ends in onFail with a
// message for the page: a job is never left waiting on a worker that will
// not answer.
"use strict";

// `first` names the module the worker loads at once ("script" or "board").
function createRunner({ onReady, onFail, first = "script" }) {
  const state = {
    worker: null,
    started: false,   // the worker's script runs
    ready: false,     // the module is up
    failed: null,     // why the runner cannot start, once that is known
    fromBlob: false,
    job: null,        // { message, done, failed } while a job plays
    outbox: [],       // what was sent while the worker was being fetched
    generation: 0,    // a fetch of worker.js that a restart overtook is dropped
    nextId: 1,
  };

  function start() {
    ++state.generation;
    state.started = false;
    state.ready = false;
    try {
      attach(new Worker("worker.js", { name: first }));
    } catch (e) {
      // Browsers start no worker for a page opened from a file.
      fail(location.protocol === "file:"
        ? "the runner cannot start here: serve this folder over http (see the README)"
        : "the runner cannot start: " + (e && e.message ? e.message : e));
    }
  }

  function attach(worker) {
    state.worker = worker;
    for (const message of state.outbox.splice(0)) worker.postMessage(message);
    worker.onmessage = (e) => onMessage(worker, e.data);
    worker.onerror = (e) => {
      e.preventDefault();
      if (worker !== state.worker) return;
      if (!state.started && !state.fromBlob) startFromBlob();
      else lost(e.message || "its script did not load");
    };
  }

  // The browser refused worker.js as it was served (a server may send
  // scripts as text/plain): fetch it and start it from a blob, telling it
  // where the site is.
  async function startFromBlob() {
    const generation = ++state.generation;
    state.fromBlob = true;
    if (state.worker) state.worker.terminate();
    state.worker = null;
    // The job sent to the worker that did not start goes to the next one.
    state.outbox = state.job ? [state.job.message] : [];
    let text;
    try {
      const response = await fetch("worker.js", { cache: "no-store" });
      if (!response.ok) throw new Error(`worker.js did not load: the server answered ${response.status}`);
      text = await response.text();
    } catch (e) {
      if (generation === state.generation) fail("the runner did not start: " + (e && e.message ? e.message : e));
      return;
    }
    if (generation !== state.generation) return;
    const site = new URL("worker.js", location.href).href;
    const url = URL.createObjectURL(new Blob([`self.svgaSite = ${JSON.stringify(site)};\n`, text], { type: "text/javascript" }));
    try {
      attach(new Worker(url, { name: first }));
    } catch (e) {
      fail("the runner did not start: " + (e && e.message ? e.message : e));
    } finally {
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    }
  }

  function onMessage(worker, msg) {
    if (worker !== state.worker) return;
    switch (msg.type) {
      case "started":
        state.started = true;
        break;
      case "ready":
        state.ready = true;
        onReady(msg);
        break;
      case "done": {
        const job = state.job;
        if (!job || msg.id !== job.message.id) return;
        state.job = null;
        job.done(msg);
        break;
      }
      case "crash":
        if (msg.id === -1) fail("the runner did not start: " + msg.message);
        else if (state.job && msg.id === state.job.message.id) lost(msg.message);
        break;
    }
  }

  // A runner that fails after it was ready is replaced (a job may have left
  // the module unusable); one that never got ready would only fail again.
  function lost(message) {
    if (!state.ready) {
      fail("the runner did not start: " + message);
      return;
    }
    const job = state.job;
    state.job = null;
    restart();
    if (job) job.failed("the runner failed: " + message);
  }

  function fail(message) {
    ++state.generation;
    state.failed = message;
    if (state.worker) state.worker.terminate();
    state.worker = null;
    state.outbox = [];
    const job = state.job;
    state.job = null;
    onFail(message);
    if (job) job.failed(message);
  }

  function restart() {
    if (state.worker) state.worker.terminate();
    state.worker = null;
    state.outbox = [];
    if (state.fromBlob) {
      state.fromBlob = false;
      state.started = false;
      state.ready = false;
      startFromBlob();
    } else {
      start();
    }
  }

  return {
    get ready() { return state.ready; },
    get failed() { return state.failed; },
    get busy() { return state.job !== null; },

    // Sends `message` ({ kind, ... }) as a job; `done(result)` or
    // `failed(text)` follows, unless the job is stopped first. Returns
    // false, calling neither, when the runner cannot start. The message is
    // copied, not handed over: it may have to go to a second worker.
    run(message, { done, failed }) {
      if (state.failed) return false;
      if (state.job) this.stop();
      const sent = { ...message, id: state.nextId++ };
      state.job = { message: sent, done, failed };
      if (state.worker) state.worker.postMessage(sent);
      else state.outbox.push(sent);
      return true;
    },

    // Ends the job by ending its worker, and starts a fresh one.
    stop() {
      if (!state.job) return;
      state.job = null;
      restart();
    },

    start,
  };
}
