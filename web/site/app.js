// The playground's shell: the runner (a worker that plays jobs on the web
// modules), the screen, the status line, and what the header and the keys
// do, shared by the page's modes. A mode (script-mode.js, board-mode.js)
// owns its pane and its jobs; it gets the shell below and gives the shell
// { name, baseName(), openFiles(files), save(), stopped(), start(),
// activate(), key(event) }. The address's ?board=example starts the page in
// the board mode with the example board open.
"use strict";

const STORED_ZOOM = "svga1024.zoom";

const $ = (id) => document.getElementById(id);
const page = {
  status: $("status"), file: $("file"), drop: $("drop"), run: $("run"),
  stops: [$("stop"), $("board-stop")],
};
const enableStop = (on) => page.stops.forEach((b) => { b.disabled = !on; });
const startBoard = new URLSearchParams(location.search).get("board");

function showStatus(text, failed = false) {
  page.status.textContent = text;
  page.status.classList.toggle("failed", failed);
}

function storedZoom() {
  try {
    return localStorage.getItem(STORED_ZOOM);
  } catch {
    return null;
  }
}

// ---- jobs ---------------------------------------------------------------

let job = null;   // { started, timer } while one plays

const runner = createRunner({
  onReady: ({ palette, via }) => {
    screenView.setPalette(palette);
    document.body.dataset.ready = "true";
    document.body.dataset.readyAt = performance.now().toFixed(1);
    document.body.dataset.runnerVia = via;
    // A fresh runner after a stop keeps the stop's report in the status.
    if (!job && !page.status.classList.contains("failed") && document.body.dataset.state !== "stopped")
      showStatus("ready");
  },
  onFail: (message) => {
    showStatus(message, true);
    page.run.disabled = true;
    document.body.dataset.runner = "failed";
  },
  first: startBoard ? "board" : "script",
});
// First of all, so that the module loads while the page sets itself up.
runner.start();

const screenView = createScreenView({
  canvas: $("screen"),
  wrap: document.querySelector(".screen-wrap"),
  readout: $("pointer"),
  summary: $("screen-summary"),
  staleNote: $("stale"),
  zoomButtons: { fit: $("scale-fit"), 1: $("scale-1"), 2: $("scale-2") },
  onZoom: (zoom) => {
    try {
      localStorage.setItem(STORED_ZOOM, zoom);
    } catch {
      // The zoom is only a preference.
    }
  },
});

// Plays `message` on the runner with the status line counting the time;
// `handlers.done(result)` or `handlers.failed(text)` follows, unless the
// job is stopped. False when the runner cannot start (the status says why).
// A quiet job (a cursor move, a redraw) counts on the status line only
// once it has taken a while; the mode says what it gave.
function runJob(message, handlers, { quiet = false } = {}) {
  if (job) stopJob(false);
  const finish = () => {
    clearInterval(job.timer);
    job = null;
    enableStop(false);
  };
  const sent = runner.run(message, {
    done: (result) => {
      finish();
      handlers.done(result);
    },
    failed: (text) => {
      finish();
      document.body.dataset.state = "failed";
      handlers.failed(text);
      showStatus(text, true);
    },
  });
  if (!sent) {
    showStatus(runner.failed, true);
    return false;
  }
  const started = performance.now();
  job = {
    started,
    timer: setInterval(() => {
      const seconds = (performance.now() - started) / 1000;
      if (!quiet || seconds > 0.3) showStatus(`running… ${seconds.toFixed(1)} s`);
    }, 100),
  };
  document.body.dataset.state = "running";
  enableStop(true);
  if (!quiet || !runner.ready) showStatus(runner.ready ? "running…" : "loading the runner…");
  return true;
}

// Ends the running job by ending its worker; the screen keeps what the last
// finished job drew, marked stale.
function stopJob(report = true) {
  if (!job) return;
  const seconds = (performance.now() - job.started) / 1000;
  clearInterval(job.timer);
  job = null;
  enableStop(false);
  runner.stop();
  if (report) {
    document.body.dataset.state = "stopped";
    showStatus(`stopped after ${seconds.toFixed(1)} s`);
    mode?.stopped();
  }
}

// ---- files ----------------------------------------------------------------

function download(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

const shell = {
  screen: screenView,
  status: showStatus,
  runJob,
  download,
  confirm: (question) => window.confirm(question),
  get busy() { return job !== null; },
  setMode: (name) => setMode(name),
};

const modes = { script: createScriptMode(shell), board: createBoardMode(shell) };
let mode = null;
const started = new Set();

// The mode's pane, buttons and screen; a mode starts the first time it
// is shown.
async function setMode(name) {
  if (mode === modes[name]) return;
  if (job) stopJob(false);
  mode = modes[name];
  document.body.dataset.mode = name;
  document.querySelector(".script-pane").hidden = name !== "script";
  document.querySelector(".board-pane").hidden = name !== "board";
  $("examples").hidden = name !== "script";
  $("board-examples").hidden = name !== "board";
  $("save-script").hidden = name !== "script";
  $("save-calls").hidden = name !== "board";
  for (const m of ["script", "board"]) $(`mode-${m}`).setAttribute("aria-pressed", String(m === name));
  mode.activate();
  if (!started.has(name)) {
    started.add(name);
    await mode.start();
  }
}
$("mode-script").addEventListener("click", () => setMode("script"));
$("mode-board").addEventListener("click", () => setMode("board"));

// Which mode opens the files: a call script in the script mode; layers,
// several files or a .zip in the board mode. A single file of neither
// telling name goes by its first bytes.
async function modeFor(files) {
  if (files.length !== 1) return "board";
  const name = files[0].name.toLowerCase();
  if (name.endsWith(".calls")) return "script";
  if (!/\.txt$/.test(name) && name.includes(".")) return "board";
  const head = new TextDecoder("latin1").decode(await files[0].slice(0, 4096).arrayBuffer());
  return /^\s*(%FS|%MO|G04|G75|M48|;\s*(FILE_FORMAT|DRILL))/m.test(head) || /^T\d+C[\d.]/m.test(head) ? "board" : "script";
}

async function openFiles(files) {
  if (files.length === 0) return;
  await setMode(await modeFor(files));
  mode.openFiles(files);
}

$("save-png").addEventListener("click", () => screenView.toBlob((blob) => download(blob, mode.baseName() + ".png")));
$("save-script").addEventListener("click", () => mode.save());
$("save-calls").addEventListener("click", () => mode.save());
$("open").addEventListener("click", () => page.file.click());
page.file.addEventListener("change", () => {
  const files = Array.from(page.file.files);
  page.file.value = "";
  openFiles(files);
});

let dragDepth = 0;
const hasFiles = (e) => e.dataTransfer && Array.from(e.dataTransfer.types).includes("Files");
document.addEventListener("dragenter", (e) => {
  if (!hasFiles(e)) return;
  ++dragDepth;
  page.drop.hidden = false;
});
document.addEventListener("dragleave", () => {
  if (dragDepth > 0 && --dragDepth === 0) page.drop.hidden = true;
});
document.addEventListener("dragover", (e) => {
  if (hasFiles(e)) e.preventDefault();
});
document.addEventListener("drop", (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  dragDepth = 0;
  page.drop.hidden = true;
  openFiles(Array.from(e.dataTransfer.files));
});

// ---- keys -----------------------------------------------------------------

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape" && job) {
    e.preventDefault();
    stopJob();
    return;
  }
  mode?.key?.(e);
});
page.stops.forEach((b) => b.addEventListener("click", () => stopJob()));

// ---- start ----------------------------------------------------------------

// Until the user picks a zoom: 1x where the whole screen shows so, else fitted.
screenView.setZoom(storedZoom() ?? (screenView.fitsAtOne() ? "1" : "fit"));
setMode(startBoard ? "board" : "script");
