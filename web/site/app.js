// The playground: an editor for call scripts, a worker that plays them on
// the web module, and the 1024 x 768 screen they draw.
"use strict";

const WIDTH = 1024;
const HEIGHT = 768;
const LIVE_DELAY_MS = 350;
const RESULT_LINES_SHOWN = 5000;
const ERRORS_SHOWN = 1000;
const COLOR_NAMES = [
  "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
  "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white",
];

const $ = (id) => document.getElementById(id);
const ui = {
  script: $("script"), gutter: $("gutter-lines"), marks: $("marks"), name: $("name"),
  run: $("run"), stop: $("stop"), live: $("live"), status: $("status"),
  errors: $("errors"), files: $("files"), results: $("results"), canvas: $("screen"), pointer: $("pointer"),
  examples: $("examples"), file: $("file"), drop: $("drop"),
};

// ---- the worker -------------------------------------------------------

const runner = {
  worker: null,
  ready: false,
  palette: null,   // Uint32Array of 16 canvas colours
  running: null,   // { id, started, timer, name } while a script plays
  nextId: 1,
};

function startWorker() {
  runner.ready = false;
  try {
    runner.worker = new Worker("worker.js");
  } catch (e) {
    // Browsers start no worker for a page opened from a file.
    runner.worker = { postMessage() {}, terminate() {} };
    showStatus("the runner cannot start here: serve this folder over http (see the README)", true);
    ui.run.disabled = true;
    return;
  }
  runner.worker.onmessage = (e) => onWorkerMessage(e.data);
  runner.worker.onerror = (e) => {
    e.preventDefault();
    failRunner("the runner failed: " + (e.message || "its script did not load"));
  };
}

// A runner that fails after it was ready is replaced (a run may have left
// the module unusable); one that never got ready would only fail again.
function failRunner(message) {
  const wasReady = runner.ready;
  finishRun();
  showStatus(message, true);
  if (wasReady) restartWorker();
  else ui.run.disabled = true;
}

function restartWorker() {
  if (runner.worker) runner.worker.terminate();
  startWorker();
}

function onWorkerMessage(msg) {
  switch (msg.type) {
    case "ready":
      runner.ready = true;
      runner.palette = paletteColors(msg.palette);
      document.body.dataset.ready = "true";
      document.body.dataset.readyAt = performance.now().toFixed(1);
      if (!runner.running) showStatus("ready");
      break;
    case "done": {
      if (!runner.running || msg.id !== runner.running.id) return;
      const { name } = runner.running;
      finishRun();
      showResult(msg, name);
      break;
    }
    case "crash":
      if (runner.running && msg.id !== runner.running.id && msg.id !== -1) return;
      failRunner(msg.message);
      break;
  }
}

// Canvas colours as little-endian RGBA words.
function paletteColors(rgb) {
  const colors = new Uint32Array(16);
  for (let i = 0; i < 16; ++i) {
    colors[i] = (0xff << 24) | (rgb[3 * i + 2] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i];
  }
  return colors;
}

function run() {
  if (runner.running) stop(false);
  const id = runner.nextId++;
  const started = performance.now();
  const timer = setInterval(() => {
    showStatus(`running… ${((performance.now() - started) / 1000).toFixed(1)} s`);
  }, 100);
  runner.running = { id, started, timer, name: scriptName() };
  document.body.dataset.state = "running";
  ui.stop.disabled = false;
  showStatus(runner.ready ? "running…" : "loading the runner…");
  runner.worker.postMessage({ id, text: ui.script.value, name: scriptName() });
}

function finishRun() {
  if (!runner.running) return;
  clearInterval(runner.running.timer);
  runner.running = null;
  ui.stop.disabled = true;
  document.body.dataset.state = "idle";
}

// Ends the running script by ending its worker; the screen keeps what the
// last finished run drew.
function stop(report = true) {
  if (!runner.running) return;
  const seconds = (performance.now() - runner.running.started) / 1000;
  finishRun();
  restartWorker();
  if (report) {
    document.body.dataset.state = "stopped";
    showStatus(`stopped after ${seconds.toFixed(1)} s`);
  }
}

// ---- results ----------------------------------------------------------

let screenPixels = new Uint8Array(WIDTH * HEIGHT);
let errorLines = new Set();
let finishedRuns = 0;

function showStatus(text, failed = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle("failed", failed);
}

// `name` is the name the script ran under, which its error lines start with.
function showResult({ status, stdout, stderr, screen, ms, runMs, files }, name) {
  // A script with errors made no call and so no screen: the last one stays,
  // which keeps live mode calm while a line is half typed.
  if (status !== 2) {
    screenPixels = screen;
    drawScreen();
  }

  const lines = stdout.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  const shown = lines.length > RESULT_LINES_SHOWN ? lines.slice(0, RESULT_LINES_SHOWN) : lines;
  let text = shown.join("\n");
  if (shown.length < lines.length) text += `\n… and ${lines.length - shown.length} more result lines`;
  ui.results.textContent = text;

  showFiles(files);
  ui.errors.replaceChildren();
  errorLines = new Set();
  const messages = stderr.split("\n").filter((l) => l !== "");
  for (const message of messages.slice(0, ERRORS_SHOWN)) {
    const li = document.createElement("li");
    li.textContent = message;
    // SCRIPT:LINE: error: MESSAGE, where SCRIPT is the name the run was given.
    if (message.startsWith(name + ":")) {
      const m = /^:(\d+): /.exec(message.slice(name.length));
      if (m) {
        const line = Number(m[1]);
        errorLines.add(line);
        li.dataset.line = String(line);
        li.addEventListener("click", () => goToLine(line));
      }
    }
    ui.errors.append(li);
  }
  for (const message of messages.slice(ERRORS_SHOWN)) {
    const m = message.startsWith(name + ":") && /^:(\d+): /.exec(message.slice(name.length));
    if (m) errorLines.add(Number(m[1]));
  }
  if (messages.length > ERRORS_SHOWN) {
    const li = document.createElement("li");
    li.className = "note";
    li.textContent = `… and ${messages.length - ERRORS_SHOWN} more errors, all marked in the editor`;
    ui.errors.append(li);
  }
  if (status === 1) {
    const li = document.createElement("li");
    li.className = "note";
    li.textContent = "The screen shows what the script drew up to the call that failed.";
    ui.errors.append(li);
  }
  renderGutter();

  const timing = `${ms < 10 ? ms.toFixed(1) : Math.round(ms)} ms`;
  const summary = {
    0: `done · exit 0 · ${timing}`,
    1: `a call failed · exit 1 · ${timing}`,
    2: `not run: ${messages.length === 1 ? "an error" : `${messages.length} errors`} · exit 2`,
  }[status] ?? `exit ${status}`;
  document.body.dataset.state = "done";
  document.body.dataset.exit = String(status);
  document.body.dataset.runs = String(++finishedRuns);
  document.body.dataset.runMs = runMs.toFixed(3);
  document.body.dataset.workerMs = ms.toFixed(3);
  showStatus(summary, status !== 0);
}

// What `!dump FILE` and the like wrote, offered as downloads.
let fileLinks = [];
function showFiles(files = []) {
  for (const url of fileLinks) URL.revokeObjectURL(url);
  fileLinks = [];
  ui.files.querySelectorAll("a").forEach((a) => a.remove());
  ui.files.hidden = files.length === 0;
  for (const f of files) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([f.data]));
    a.download = f.name;
    a.textContent = `${f.name} (${f.data.length} bytes)`;
    fileLinks.push(a.href);
    ui.files.append(a);
  }
}

const image = new ImageData(WIDTH, HEIGHT);
const imageWords = new Uint32Array(image.data.buffer);
const context = ui.canvas.getContext("2d", { alpha: false });

function drawScreen() {
  if (!runner.palette) return;
  const colors = runner.palette;
  for (let i = 0; i < screenPixels.length; ++i) imageWords[i] = colors[screenPixels[i] & 15];
  context.putImageData(image, 0, 0);
}

// ---- the editor -------------------------------------------------------

const codeLine = () => parseFloat(getComputedStyle(ui.script).lineHeight) || 18;
const codePad = () => parseFloat(getComputedStyle(ui.script).paddingTop) || 0;
let lineCount = 1;

function countLines() {
  const text = ui.script.value;
  let n = 1;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) ++n;
  lineCount = n;
}

// Numbers only the lines in view, and marks the error lines among them.
function renderGutter() {
  const lh = codeLine();
  const top = ui.script.scrollTop;
  const first = Math.max(1, Math.floor((top - codePad()) / lh) + 1);
  const last = Math.min(lineCount, first + Math.ceil(ui.script.clientHeight / lh) + 1);
  const numbers = [];
  const marks = [];
  for (let line = first; line <= last; ++line) {
    const error = errorLines.has(line);
    numbers.push(`<div${error ? ' class="error"' : ""}>${line}</div>`);
    if (error) marks.push(`<div data-line="${line}" style="top:${codePad() + (line - 1) * lh - top}px"></div>`);
  }
  ui.gutter.innerHTML = numbers.join("");
  ui.gutter.style.transform = `translateY(${codePad() + (first - 1) * lh - top}px)`;
  ui.marks.innerHTML = marks.join("");
}

function goToLine(line) {
  const text = ui.script.value;
  let start = 0;
  for (let n = 1; n < line && start !== -1; ++n) start = text.indexOf("\n", start) + 1 || -1;
  if (start === -1) return;
  let end = text.indexOf("\n", start);
  if (end === -1) end = text.length;
  ui.script.focus();
  ui.script.setSelectionRange(start, end);
  const lh = codeLine();
  ui.script.scrollTop = Math.max(0, (line - 1) * lh - ui.script.clientHeight / 3);
  renderGutter();
}

function setScript(text, name) {
  ui.script.value = text;
  ui.name.value = name;
  ui.script.scrollTop = 0;
  errorLines = new Set();
  ui.errors.replaceChildren();
  ui.results.textContent = "";
  showFiles();
  countLines();
  renderGutter();
}

function scriptName() {
  return ui.name.value.trim() || "untitled.calls";
}

let liveTimer = 0;
ui.script.addEventListener("input", () => {
  countLines();
  // Marks belong to the text they were found in.
  if (errorLines.size) errorLines = new Set();
  renderGutter();
  if (ui.live.checked) {
    clearTimeout(liveTimer);
    liveTimer = setTimeout(run, LIVE_DELAY_MS);
  }
});
ui.script.addEventListener("scroll", renderGutter);
new ResizeObserver(renderGutter).observe(ui.script);
ui.script.addEventListener("keydown", (e) => {
  if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    run();
  }
});
ui.live.addEventListener("change", () => {
  if (ui.live.checked) run();
});

// ---- the screen -------------------------------------------------------

function setScale(scale) {
  ui.canvas.classList.toggle("scale-2", scale === 2);
  $("scale-1").setAttribute("aria-pressed", String(scale === 1));
  $("scale-2").setAttribute("aria-pressed", String(scale === 2));
}
$("scale-1").addEventListener("click", () => setScale(1));
$("scale-2").addEventListener("click", () => setScale(2));

ui.canvas.addEventListener("mousemove", (e) => {
  const r = ui.canvas.getBoundingClientRect();
  const x = Math.min(WIDTH - 1, Math.max(0, Math.floor(((e.clientX - r.left) * WIDTH) / r.width)));
  const y = Math.min(HEIGHT - 1, Math.max(0, Math.floor(((e.clientY - r.top) * HEIGHT) / r.height)));
  const value = screenPixels[y * WIDTH + x];
  ui.pointer.textContent = `x ${String(x).padStart(4)} y ${String(y).padStart(3)} value ${String(value).padStart(2)} (${COLOR_NAMES[value]})`;
});
ui.canvas.addEventListener("mouseleave", () => {
  ui.pointer.textContent = "x – y – value –";
});

// ---- files ------------------------------------------------------------

function download(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function baseName() {
  return scriptName().replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, "") || "screen";
}

$("save-png").addEventListener("click", () => {
  ui.canvas.toBlob((blob) => download(blob, baseName() + ".png"), "image/png");
});
$("save-script").addEventListener("click", () => {
  download(new Blob([ui.script.value], { type: "text/plain" }), baseName() + ".calls");
});

async function openFile(file) {
  if (!file) return;
  setScript(await file.text(), file.name);
  run();
}
$("open").addEventListener("click", () => ui.file.click());
ui.file.addEventListener("change", () => {
  openFile(ui.file.files[0]);
  ui.file.value = "";
});

let dragDepth = 0;
const hasFiles = (e) => e.dataTransfer && Array.from(e.dataTransfer.types).includes("Files");
document.addEventListener("dragenter", (e) => {
  if (!hasFiles(e)) return;
  ++dragDepth;
  ui.drop.hidden = false;
});
document.addEventListener("dragleave", () => {
  if (dragDepth > 0 && --dragDepth === 0) ui.drop.hidden = true;
});
document.addEventListener("dragover", (e) => {
  if (hasFiles(e)) e.preventDefault();
});
document.addEventListener("drop", (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  dragDepth = 0;
  ui.drop.hidden = true;
  openFile(e.dataTransfer.files[0]);
});

// ---- examples ---------------------------------------------------------

async function loadExample(name) {
  const response = await fetch("examples/" + encodeURIComponent(name));
  if (!response.ok) {
    showStatus(`cannot load the example ${name}: ${response.status}`, true);
    return;
  }
  setScript(await response.text(), "examples/" + name);
  run();
}

async function listExamples() {
  let names = [];
  try {
    const response = await fetch("examples/index.json");
    if (response.ok) names = await response.json();
  } catch (e) {
    showStatus("the example list did not load", true);
  }
  for (const name of names) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = name.replace(/\.calls$/, "");
    b.dataset.example = name;
    b.title = `Load examples/${name}`;
    b.addEventListener("click", () => loadExample(name));
    ui.examples.append(b);
  }
  return names;
}

// ---- start ------------------------------------------------------------

ui.run.addEventListener("click", run);
ui.stop.addEventListener("click", () => stop());
startWorker();
countLines();
renderGutter();
listExamples().then((names) => {
  if (ui.script.value === "" && names.includes("demo.calls")) loadExample("demo.calls");
});
