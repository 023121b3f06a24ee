// The page's script mode: an editor for call scripts, played on the web
// module as `svga1024 run` plays them, with their result lines and errors.
//
// The script is bytes (bytes.js): opened, run, saved, kept and linked as
// bytes. It is kept across reloads in local storage and in the page's
// address (a compressed #fragment, so that a link shares it). A file above
// BIG_FILE_BYTES stays out of the editor, which would take seconds to fill:
// its first lines are shown and it runs from its bytes.
"use strict";

const LIVE_DELAY_MS = 350;
const KEEP_DELAY_MS = 400;
const RESULT_LINES_SHOWN = 5000;
const ERRORS_SHOWN = 1000;
const BIG_FILE_BYTES = 1 << 20;
const BIG_FILE_LINES_SHOWN = 1000;
// The longest address the page writes; browsers keep about 2 MB.
const LINK_LONGEST = 1 << 20;
const STORED_SCRIPT = "svga1024.script";
const STORED_LINK = "svga1024.script.link";
const STORED_LIVE = "svga1024.live";

const megabytes = (n) => `${(n / (1 << 20)).toFixed(1)} MB`;

function createScriptMode(shell) {
  const $ = (id) => document.getElementById(id);
  const ui = {
    script: $("script"), gutter: $("gutter-lines"), marks: $("marks"), name: $("name"), changed: $("changed"),
    run: $("run"), live: $("live"), errors: $("errors"), files: $("files"), results: $("results"),
    moreResults: $("more-results"), examples: $("examples"), keepNote: $("keep-note"),
    bigNote: $("big-note"), bigText: $("big-text"), editAll: $("edit-all"),
  };

  // What the editor holds. `big` holds the bytes of a file too big for the
  // editor, whose first lines it shows read-only.
  const doc = { crlf: false, big: null, changed: false };

  // ---- the document -----------------------------------------------------

  function scriptName() {
    return ui.name.value.trim() || "untitled.calls";
  }

  function baseName() {
    return scriptName().replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, "") || "screen";
  }

  function scriptBytes() {
    return doc.big ? doc.big.bytes : svgaBytesOfText(ui.script.value, doc.crlf);
  }

  function setChanged(changed) {
    doc.changed = changed;
    ui.changed.hidden = !changed;
    ui.name.classList.toggle("changed", changed);
    document.body.dataset.changed = String(changed);
    document.title = `${changed ? "● " : ""}${scriptName()} · svga1024 playground`;
  }

  // Nothing is lost without asking: true when the editor holds nothing
  // unsaved, or the user agrees to lose it.
  function mayReplace() {
    if (!doc.changed || (!doc.big && ui.script.value === "")) return true;
    return shell.confirm(`Replace "${scriptName()}"? Its changes since it was opened or saved will be lost.`);
  }

  // Puts a script in the editor: `bytes` as a file holds them, all of them
  // when `whole` (a big file otherwise shows only its first lines).
  function openBytes(bytes, name, { whole = false, changed = false } = {}) {
    if (bytes.length > BIG_FILE_BYTES && !whole) {
      const { head, total } = svgaFirstLines(bytes, BIG_FILE_LINES_SHOWN);
      doc.big = { bytes };
      doc.crlf = false;
      setEditor(svgaTextOfBytes(head).text, true);
      ui.bigText.textContent = `${name} is ${megabytes(bytes.length)} (${total.toLocaleString("en")} lines): ` +
        `the editor shows its first ${Math.min(total, BIG_FILE_LINES_SHOWN).toLocaleString("en")} lines, read-only; ` +
        "Run plays the whole file and Save script saves it.";
    } else {
      const { text, crlf } = svgaTextOfBytes(bytes);
      doc.big = null;
      doc.crlf = crlf;
      setEditor(text, false);
    }
    ui.bigNote.hidden = !doc.big;
    document.body.dataset.big = String(Boolean(doc.big));
    notKept.note = "";
    ui.name.value = name;
    setChanged(changed);
    keepNow();
  }

  function setEditor(text, readOnly) {
    ui.script.value = text;
    ui.script.readOnly = readOnly;
    ui.script.scrollTop = 0;
    errorLines = new Set();
    revokeRunLinks();
    ui.errors.replaceChildren();
    ui.results.textContent = "";
    showMoreResults();
    showFiles();
    countLines();
    renderGutter();
  }

  // The whole of a big file into the editor, when asked for.
  ui.editAll.addEventListener("click", () => {
    if (!doc.big) return;
    shell.status("putting the whole file into the editor…");
    // A moment for the status to show before the editor fills.
    setTimeout(() => {
      if (!doc.big) return;
      openBytes(doc.big.bytes, scriptName(), { whole: true, changed: doc.changed });
      shell.status("the whole file is in the editor");
    }, 20);
  });

  // ---- keeping it: local storage and the link ---------------------------

  let keepTimer = 0;
  let linkGeneration = 0;
  let writtenLink = "";
  const notKept = { storage: "", link: "", note: "" };

  function showKeepNote() {
    const parts = notKept.note ? [notKept.note] : [];
    if (notKept.storage) parts.push(`not kept across reloads: ${notKept.storage}`);
    if (notKept.link) parts.push(`not kept in the link: ${notKept.link}`);
    ui.keepNote.hidden = parts.length === 0;
    ui.keepNote.textContent = parts.join("; ");
  }

  function scheduleKeep() {
    clearTimeout(keepTimer);
    keepTimer = setTimeout(keepNow, KEEP_DELAY_MS);
  }

  function keepNow() {
    clearTimeout(keepTimer);
    keepTimer = 0;
    keepStored();
    keepLink();
  }

  function keepStored() {
    if (doc.big) {
      storageSet(STORED_SCRIPT, JSON.stringify({ name: scriptName(), big: doc.big.bytes.length }));
      notKept.storage = `the file is over ${megabytes(BIG_FILE_BYTES)}`;
    } else {
      const record = { name: scriptName(), text: ui.script.value, crlf: doc.crlf, changed: doc.changed };
      notKept.storage = storageSet(STORED_SCRIPT, JSON.stringify(record));
      // What is stored from before would come back on a reload in place of
      // the newer text: better nothing, and the link.
      if (notKept.storage) storageRemove(STORED_SCRIPT, STORED_LINK);
    }
    showKeepNote();
  }

  // The address's fragment holds the script, replaced in place (no history
  // entry for each edit). The fragment written last is stored too, so that
  // a reload with the address a step behind the editor keeps the newer text.
  async function keepLink() {
    const generation = ++linkGeneration;
    let hash = "";
    notKept.link = "";
    if (doc.big) {
      notKept.link = "the file is too big";
    } else if (!svgaLinkSupported()) {
      notKept.link = "this browser cannot compress it";
    } else if (ui.script.value !== "") {
      const link = await svgaLinkOfBytes(scriptBytes());
      if (generation !== linkGeneration) return;
      hash = "#" + new URLSearchParams({ name: scriptName(), z: link }).toString();
      if (hash.length > LINK_LONGEST) {
        notKept.link = "too long for an address";
        hash = "";
      }
    }
    writtenLink = hash;
    try {
      history.replaceState(history.state, "", location.pathname + location.search + hash);
    } catch {
      notKept.link = "the browser refused the address";
    }
    storageSet(STORED_LINK, hash);
    showKeepNote();
    document.body.dataset.link = hash ? "kept" : "none";
  }

  function readStored() {
    try {
      const record = JSON.parse(storageGet(STORED_SCRIPT) || "null");
      if (record && typeof record.name === "string" && (typeof record.text === "string" || typeof record.big === "number")) {
        return record;
      }
    } catch {
      // Not ours, or damaged: start as if there were none.
    }
    return null;
  }

  function restoreStored(record) {
    if (typeof record.text !== "string") {
      // A big file was open: only its name was kept.
      openBytes(new Uint8Array(0), record.name);
      showProblem(`${record.name} (${megabytes(record.big)}) was open; a file that big is not kept across reloads: open it again`);
      return false;
    }
    doc.big = null;
    doc.crlf = Boolean(record.crlf);
    ui.bigNote.hidden = true;
    document.body.dataset.big = "false";
    notKept.note = "";
    setEditor(record.text, false);
    ui.name.value = record.name;
    setChanged(Boolean(record.changed));
    return true;
  }

  // Opens the script a link holds. False when the link holds none, or the
  // user kept what the editor had; throws when it cannot be read.
  async function openLink(hash) {
    let linked;
    try {
      linked = await scriptReadLink(hash);
    } catch (e) {
      throw new Error(`the link's script could not be read: ${e.message}`);
    }
    if (!linked) return false;
    if (!mayReplace()) {
      keepNow();
      return false;
    }
    openBytes(linked.bytes, linked.name);
    return true;
  }

  function showProblem(text) {
    notKept.note = text;
    showKeepNote();
  }

  // At load: the link's script when the address holds one that this page
  // did not write itself, else the one kept from before, else the demo.
  async function restore(examples) {
    const hash = location.hash;
    const stored = readStored();
    if (stored) restoreStored(stored);
    const ownLink = stored !== null && hash === (storageGet(STORED_LINK) || "");
    let problem = "";
    if (hash.length > 1 && !ownLink) {
      try {
        if (await openLink(hash)) {
          run();
          return;
        }
      } catch (e) {
        problem = e.message;
      }
    }
    if (stored) {
      keepNow();
      if (ui.script.value !== "") run();
    } else if (examples.includes("demo.calls")) {
      await loadExample("demo.calls", { ask: false });
    }
    if (problem) showProblem(problem);
  }

  // A link pasted into the address bar of the open page.
  window.addEventListener("hashchange", async () => {
    if (location.hash === writtenLink) return;
    try {
      if (await openLink(location.hash)) run();
    } catch (e) {
      showProblem(e.message);
    }
  });
  window.addEventListener("pagehide", () => {
    if (keepTimer) keepNow();
  });

  // ---- running ------------------------------------------------------------

  function run() {
    const name = scriptName();
    shell.runJob({ kind: "script", bytes: scriptBytes(), name }, {
      done: (result) => showResult(result, name),
      failed: () => {
        if (shell.screen.drawn) shell.screen.markStale("the last run did not finish, so this is the screen from before");
      },
    });
  }

  let errorLines = new Set();
  let finishedRuns = 0;
  let lastShown = null;  // { screen, what } of the last run that drew

  // `name` is the name the script ran under, which its error lines start with.
  function showResult({ status, stdout, stderr, screen, ms, runMs, files }, name) {
    // A script with errors made no call and so no screen: the last one stays,
    // which keeps live mode calm while a line is half typed.
    if (status !== 2) {
      lastShown = { screen, what: `as ${name} left it (exit ${status})` };
      shell.screen.show(screen, lastShown.what);
    }
    else if (shell.screen.drawn) shell.screen.markStale(`${name} has errors and was not run, so this is the screen from before`);
    revokeRunLinks();

    const lines = stdout.split("\n");
    if (lines[lines.length - 1] === "") lines.pop();
    ui.results.textContent = lines.slice(0, RESULT_LINES_SHOWN).join("\n");
    showMoreResults(lines.length > RESULT_LINES_SHOWN && {
      text: stdout, count: lines.length, name: `${baseName()}.results.txt`,
      label: `… and ${(lines.length - RESULT_LINES_SHOWN).toLocaleString("en")} more result lines: `,
    });

    showFiles(files);
    const errorCount = showErrors(stderr, name);
    if (status === 1) addNote("The screen shows what the script drew up to the call that failed.");
    renderGutter();

    const timing = `${ms < 10 ? ms.toFixed(1) : Math.round(ms)} ms`;
    const summary = {
      0: `done · exit 0 · ${timing}`,
      1: `a call failed · exit 1 · ${timing}`,
      2: `not run: ${errorCount === 1 ? "an error" : `${errorCount} errors`} · exit 2`,
    }[status] ?? `exit ${status}`;
    document.body.dataset.state = "done";
    document.body.dataset.exit = String(status);
    document.body.dataset.runs = String(++finishedRuns);
    document.body.dataset.runMs = runMs.toFixed(3);
    document.body.dataset.workerMs = ms.toFixed(3);
    shell.status(summary, status !== 0);
  }

  function showErrors(stderr, name) {
    ui.errors.replaceChildren();
    errorLines = new Set();
    const messages = stderr.split("\n").filter((l) => l !== "");
    // SCRIPT:LINE: error: MESSAGE, where SCRIPT is the name the run was given.
    const lineOf = (message) => {
      const m = message.startsWith(name + ":") && /^:(\d+): /.exec(message.slice(name.length));
      return m ? Number(m[1]) : 0;
    };
    const items = [];
    for (const message of messages.slice(0, ERRORS_SHOWN)) {
      const li = document.createElement("li");
      li.textContent = message;
      const line = lineOf(message);
      if (line) {
        errorLines.add(line);
        li.dataset.line = String(line);
        li.addEventListener("click", () => goToLine(line));
      }
      items.push(li);
    }
    ui.errors.append(...items);
    for (const message of messages.slice(ERRORS_SHOWN)) {
      const line = lineOf(message);
      if (line) errorLines.add(line);
    }
    const errorsLeftOut = messages.length - ERRORS_SHOWN;
    if (errorsLeftOut > 0) {
      const marked = doc.big ? "marked on the lines the editor shows" : "all marked in the editor";
      const li = addNote(`… and ${errorsLeftOut.toLocaleString("en")} more errors, ${marked}: `);
      li.append(fileLink(new Blob([stderr]), `${baseName()}.errors.txt`, `all ${messages.length.toLocaleString("en")} errors`));
    }
    return messages.length;
  }

  function addNote(text) {
    const li = document.createElement("li");
    li.className = "note";
    li.textContent = text;
    ui.errors.append(li);
    return li;
  }

  // Download links for what a run gave, revoked when the next run's come.
  let runLinks = [];
  function fileLink(blob, name, label) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.textContent = label;
    runLinks.push(a.href);
    return a;
  }

  function showMoreResults(more) {
    ui.moreResults.replaceChildren();
    ui.moreResults.hidden = !more;
    if (!more) return;
    ui.moreResults.append(more.label,
      fileLink(new Blob([more.text], { type: "text/plain" }), more.name, `download all ${more.count.toLocaleString("en")}`));
  }

  function revokeRunLinks() {
    for (const url of runLinks) URL.revokeObjectURL(url);
    runLinks = [];
  }

  // What `!dump FILE` and the like wrote, offered as downloads.
  function showFiles(files = []) {
    ui.files.querySelectorAll("a").forEach((a) => a.remove());
    ui.files.hidden = files.length === 0;
    for (const f of files) ui.files.append(fileLink(new Blob([f.data]), f.name, `${f.name} (${f.data.length} bytes)`));
  }

  // ---- the editor ---------------------------------------------------------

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

  let liveTimer = 0;
  ui.script.addEventListener("input", () => {
    countLines();
    // Marks belong to the text they were found in.
    if (errorLines.size) errorLines = new Set();
    renderGutter();
    if (!doc.changed) setChanged(true);
    scheduleKeep();
    if (ui.live.checked) {
      clearTimeout(liveTimer);
      liveTimer = setTimeout(run, LIVE_DELAY_MS);
    }
  });
  ui.name.addEventListener("input", () => {
    setChanged(doc.changed);
    scheduleKeep();
  });
  ui.script.addEventListener("scroll", renderGutter);
  new ResizeObserver(renderGutter).observe(ui.script);
  ui.script.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      run();
    }
  });
  ui.live.checked = storageGet(STORED_LIVE) === "true";
  ui.live.addEventListener("change", () => {
    storageSet(STORED_LIVE, String(ui.live.checked));
    if (ui.live.checked) run();
  });
  ui.run.addEventListener("click", run);

  // ---- examples -----------------------------------------------------------

  async function loadExample(name, { ask = true } = {}) {
    if (ask && !mayReplace()) return;
    let bytes;
    try {
      const response = await fetch("examples/" + encodeURIComponent(name));
      if (!response.ok) throw new Error(`the server answered ${response.status}`);
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      shell.status(`cannot load the example ${name}: ${e.message}`, true);
      return;
    }
    openBytes(bytes, "examples/" + name);
    run();
  }

  async function listExamples() {
    let names = [];
    try {
      const response = await fetch("examples/index.json");
      if (response.ok) names = await response.json();
    } catch (e) {
      shell.status("the example list did not load", true);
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

  // ---- the mode's face to the page ------------------------------------------

  setChanged(false);
  countLines();
  renderGutter();

  return {
    name: "script",
    baseName,

    async openFiles([file]) {
      if (!mayReplace()) return;
      openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
      run();
    },

    // Back from the other mode: the screen of the last run.
    activate() {
      shell.screen.setPixelSource(null);
      if (lastShown) shell.screen.show(lastShown.screen, lastShown.what);
    },

    save() {
      shell.download(new Blob([scriptBytes()], { type: "application/octet-stream" }), baseName() + ".calls");
      setChanged(false);
      keepNow();
    },

    stopped() {
      if (shell.screen.drawn) shell.screen.markStale("the last run was stopped, so this is the screen from before");
    },

    async start() {
      await restore(await listExamples());
    },
  };
}
