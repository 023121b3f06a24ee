// The playground's shell: the runner (a worker that plays jobs on the web
// module), the screen, the status line, and what the header and the keys
// do, shared by the page's modes. A mode (script-mode.js) owns its panes
// and its jobs; it gets the shell below and gives the shell
// { name, baseName(), openFile(file), save(), stopped(), start() }.
"use strict";

const STORED_ZOOM = "svga1024.zoom";

const $ = (id) => document.getElementById(id);
const page = {
  status: $("status"), stop: $("stop"), file: $("file"), drop: $("drop"), run: $("run"),
};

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
    if (!job && !page.status.classList.contains("failed")) showStatus("ready");
  },
  onFail: (message) => {
    showStatus(message, true);
    page.run.disabled = true;
    document.body.dataset.runner = "failed";
  },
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
function runJob(message, handlers) {
  if (job) stopJob(false);
  const finish = () => {
    clearInterval(job.timer);
    job = null;
    page.stop.disabled = true;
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
    timer: setInterval(() => showStatus(`running… ${((performance.now() - started) / 1000).toFixed(1)} s`), 100),
  };
  document.body.dataset.state = "running";
  page.stop.disabled = false;
  showStatus(runner.ready ? "running…" : "loading the runner…");
  return true;
}

// Ends the running job by ending its worker; the screen keeps what the last
// finished job drew, marked stale.
function stopJob(report = true) {
  if (!job) return;
  const seconds = (performance.now() - job.started) / 1000;
  clearInterval(job.timer);
  job = null;
  page.stop.disabled = true;
  runner.stop();
  if (report) {
    document.body.dataset.state = "stopped";
    showStatus(`stopped after ${seconds.toFixed(1)} s`);
    mode.stopped();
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
};

const mode = createScriptMode(shell);

$("save-png").addEventListener("click", () => screenView.toBlob((blob) => download(blob, mode.baseName() + ".png")));
$("save-script").addEventListener("click", () => mode.save());
$("open").addEventListener("click", () => page.file.click());
page.file.addEventListener("change", () => {
  const file = page.file.files[0];
  page.file.value = "";
  if (file) mode.openFile(file);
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
  const file = e.dataTransfer.files[0];
  if (file) mode.openFile(file);
});

// ---- keys -----------------------------------------------------------------

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape" && job) {
    e.preventDefault();
    stopJob();
  }
});
page.stop.addEventListener("click", () => stopJob());

// ---- start ----------------------------------------------------------------

// Until the user picks a zoom: 1x where the whole screen shows so, else fitted.
screenView.setZoom(storedZoom() ?? (screenView.fitsAtOne() ? "1" : "fit"));
mode.start();
