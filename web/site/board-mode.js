// The page's board mode: Gerber and Excellon files (several at once, or a
// .zip of them) read and drawn by the driver in the worker, exactly as
// `svga1024 board --window` draws them; panned, zoomed, flipped and
// drafted; the driver's own cursor following the pointer; measurements
// drawn with its XOR line.
//
// The page keeps what the screen should show (the view, the layers, the
// cursor, the measuring segment) and sends it to the worker whenever the
// worker is free; the worker brings its screen there with the driver's
// calls. So a burst of pointer moves costs one job, and a redraw is never
// queued behind stale ones.
"use strict";

const BOARD_WIDTH = 1024;
const BOARD_HEIGHT = 768;
const MM_PER_MIL = 0.0254;
// The plane each layer colour paints (colour 7 paints plane 3 alone).
const BOARD_PLANE_OF_COLOR = { 1: 1, 2: 2, 4: 4, 7: 8 };
const BOARD_PAN_STEP = 64;       // pixels an arrow key moves the view; Shift: four times that
const BOARD_SNAP_PIXELS = 16;    // how near a flash centre a click must be to snap to it
const BOARD_WHEEL_STEP = 100;    // wheel delta per zoom step
const BOARD_STORED = "svga1024.board";

function createBoardMode(shell) {
  const $ = (id) => document.getElementById(id);
  const ui = {
    pane: document.querySelector(".board-pane"), layers: $("layers"), errors: $("board-errors"), empty: $("board-empty"),
    fit: $("board-fit"), bottom: $("board-bottom"), draft: $("board-draft"), grid: $("board-grid"),
    gridPitch: $("board-grid-pitch"), cross: $("cursor-cross"), arrow: $("cursor-arrow"), mil: $("units-mil"),
    mm: $("units-mm"), measure: $("measure"), snap: $("snap"), cursorText: $("board-cursor"),
    measureText: $("board-measure"), viewText: $("board-view"), twin: $("board-twin"),
  };
  const canvas = shell.screen.canvas;

  const state = {
    id: 0,              // which open the worker's files belong to
    files: null,        // [{ name, bytes }] as opened, kept to send again to a fresh worker
    name: "board",      // for the files the page saves
    layers: [],         // [{ layer, name, role, side, extent, visible }], in drawing order
    errors: [],         // [{ name, error }] of the files not read
    flashes: [],        // by the module's layer index: Float64Array of x, y (board mils)
    view: null,         // { x0, y0, scale } of the view wanted
    fitScale: 1,
    bottom: false,
    draft: false,
    cursorKind: "cross",
    units: "mil",
    measuring: false,
    measure: { a: null, b: null },  // board points { x, y }
    pointer: null,      // { c, r } device pixel under the pointer, while it is over the screen
    drawn: null,        // the last view drawn, as the worker gave it
    boardPixels: null,  // its screen as the plan left it, without cursor or segment
    screen: null,       // the screen as shown, with them
  };
  const layerList = createBoardLayerList(ui, state, shell.screen, pump);
  const renderLayers = layerList.render;
  const renderErrors = layerList.renderErrors;
  const { fit, setView, zoomTo, zoomStep, pan, boardPointOf, windowOf } = createBoardView(state, pump);

  // ---- talking to the worker ----------------------------------------------

  const link = { busy: false, workerHas: false, shownKey: null, extra: [] };

  function gridMils() {
    if (!ui.grid.checked) return 0;
    const pitch = Number(ui.gridPitch.value);
    if (!(pitch > 0)) return 0;
    const mils = Math.round(state.units === "mm" ? pitch / MM_PER_MIL : pitch);
    return Math.min(32767, Math.max(1, mils));
  }

  // What the screen should show now, as the worker takes it.
  function wanted() {
    // With every layer hidden the view is drawn empty.
    const layers = state.layers.filter((l) => l.visible).map((l) => l.layer);
    if (!state.view) return null;
    const grid = gridMils();
    const draw = {
      x0: state.view.x0, y0: state.view.y0, scale: state.view.scale, bottom: state.bottom, draft: state.draft,
      grid: grid >= 2 * state.view.scale ? grid : 0, layers,
    };
    return { draw, cursor: cursorWanted(), segment: segmentWanted() };
  }

  // The cursor at the device pixel under the pointer, and the measuring
  // segment between board points (its end under the pointer while the
  // second point is not yet given); the worker places both in the world
  // of the view it draws.
  function cursorWanted() {
    return state.pointer ? { kind: state.cursorKind, c: state.pointer.c, r: state.pointer.r } : null;
  }

  function segmentWanted() {
    const { a, b } = state.measure;
    if (!a) return null;
    const end = b ?? (state.pointer ? boardPointOf(state.pointer.c + 0.5, state.pointer.r + 0.5) : null);
    return end ? [a.x, a.y, end.x, end.y] : null;
  }

  // Sends what is wanted when the worker is free and shows otherwise.
  function pump() {
    if (link.busy || !state.files) return;
    if (link.extra.length) {
      const { message, done } = link.extra.shift();
      send(message, done);
      return;
    }
    const want = wanted();
    const key = want && JSON.stringify(want);
    document.body.dataset.boardIdle = String(key === link.shownKey || !want);
    if (!want || key === link.shownKey) return;
    const message = { kind: "board", boardId: state.id, ...want };
    if (!link.workerHas) message.files = state.files;
    send(message, (result) => received(result, key));
  }

  function send(message, done) {
    link.busy = true;
    document.body.dataset.boardIdle = "false";
    const sent = shell.runJob(message, {
      done: (result) => {
        link.busy = false;
        document.body.dataset.state = "done";
        done(result);
        pump();
      },
      failed: (text) => {
        link.busy = false;
        link.workerHas = false;
        link.shownKey = null;
        if (shell.screen.drawn) shell.screen.markStale("the last drawing did not finish, so this is the screen from before");
        showViewText(`not drawn: ${text}`);
      },
    }, { quiet: true });
    if (!sent) link.busy = false;
  }

  function received(result, key) {
    if (result.needFiles) {
      link.workerHas = false;
      link.shownKey = null;
      return;
    }
    if (result.opened) {
      link.workerHas = true;
      if (!state.layers.length && !state.errors.length) takeOpened(result);
    }
    if (result.drawn) {
      if (result.drawn.status !== 0) {
        link.shownKey = null;
        state.drawn = null;
        if (shell.screen.drawn) shell.screen.markStale("the view could not be drawn, so this is the screen from before");
        showViewText(`not drawn: ${result.drawn.error}`);
        shell.status(`not drawn: ${result.drawn.error}`, true);
        // Nothing more is asked of that view.
        link.shownKey = key;
        return;
      }
      state.drawn = result.drawn;
      state.boardPixels = result.drawn.screen;
      document.body.dataset.boardDraws = String(Number(document.body.dataset.boardDraws || 0) + 1);
      showDrawn(result.ms);
    }
    if (result.playError) shell.status(`a cursor call failed: ${result.playError}`, true);
    if (result.screen) {
      state.screen = result.screen;
      if (result.drawn) shell.screen.show(result.screen, `the board ${state.name}, ${result.drawn.area}`);
      else shell.screen.update(result.screen);
    }
    link.shownKey = key;
    // A cursor wanted before the view was drawn is placed now.
    showPointerText();
  }

  // ---- opening ------------------------------------------------------------

  async function open(list, name) {
    let files;
    try {
      files = await boardFilesOf(list);
    } catch (e) {
      shell.status(`cannot open ${list.map((f) => f.name).join(", ")}: ${e.message}`, true);
      return;
    }
    if (files.length === 0) {
      shell.status("no files to open", true);
      return;
    }
    state.id += 1;
    state.files = files;
    state.name = name;
    state.layers = [];
    state.errors = [];
    state.flashes = [];
    state.view = null;
    state.drawn = null;
    state.measure = { a: null, b: null };
    link.workerHas = false;
    link.shownKey = null;
    showMeasure();
    renderLayers();
    showViewText("reading…");
    shell.status(`reading ${files.length === 1 ? files[0].name : `${files.length} files`}…`);
    // The files alone first: the view is fitted to what they hold.
    send({ kind: "board", boardId: state.id, files }, (result) => {
      received(result, null);
      if (state.view) shell.status(`${state.layers.length} layers read in ${Math.round(result.opened.readMs)} ms`);
    });
  }

  function takeOpened({ opened, flashes }) {
    const byLayer = new Map();
    let k = 0;
    for (const f of opened.files) {
      if (f.error) state.errors.push({ name: f.name, error: f.error, notBoard: f.notBoard });
      else {
        byLayer.set(f.layer, f);
        state.flashes[f.layer] = flashes[k++];
      }
    }
    state.layers = opened.order.map((i) => {
      const f = byLayer.get(i);
      return { layer: i, name: f.name, role: f.role, side: f.side, extent: f.extent, empty: f.empty, visible: true };
    });
    renderLayers();
    renderErrors();
    if (state.layers.length === 0) {
      showViewText("no layer to draw");
      shell.status("none of the files could be read as a layer", true);
      return;
    }
    fit();
  }

  // ---- what the pane shows --------------------------------------------------

  function showViewText(text) {
    ui.viewText.textContent = text;
  }

  const quoteArg = (a) => (/^[\w./,+-]+$/.test(a) ? a : `'${a.replace(/'/g, "'\\''")}'`);

  function showDrawn(workerMs) {
    const d = state.drawn;
    const ms = (v) => (v < 10 ? v.toFixed(1) : String(Math.round(v)));
    showViewText(`view: ${d.area}; ${d.calls.toLocaleString("en")} calls; plan ${ms(d.planMs)} ms, draw ` +
      `${ms(d.drawMs)} ms; redraw ${ms(workerMs)} ms in the worker`);
    const view = { x0: d.view[0], y0: d.view[1], scale: d.view[2] };
    const win = windowOf(view).join(",");
    const layers = state.layers.filter((l) => l.visible);
    const args = ["svga1024", "board", ...layers.map((l) => l.name), "--window", win];
    if (state.bottom) args.push("--bottom");
    if (state.draft) args.push("--draft");
    const grid = gridMils();
    if (grid && grid >= 2 * view.scale) args.push("--grid", String(grid));
    ui.twin.textContent = layers.length ? args.map(quoteArg).join(" ") : "(no layer shown)";
    const gridNote = grid && grid < 2 * view.scale ? ` · grid hidden: under 2 pixels at ${view.scale} mil/px` : "";
    document.body.dataset.boardWindow = win;
    document.body.dataset.boardMs = workerMs.toFixed(3);
    document.body.dataset.boardPlanMs = d.planMs.toFixed(3);
    document.body.dataset.boardDrawMs = d.drawMs.toFixed(3);
    shell.status(`drawn · ${ms(workerMs)} ms${gridNote}`);
    renderLayers();
  }

  function length(mils) {
    return state.units === "mm" ? `${(mils * MM_PER_MIL).toFixed(3)}` : `${mils.toFixed(1)}`;
  }

  // The layers whose planes a pixel value holds.
  function layersOfValue(value) {
    if (!state.drawn) return [];
    const visible = state.layers.filter((l) => l.visible);
    return visible.filter((l, k) => (value & (BOARD_PLANE_OF_COLOR[state.drawn.colors[k]] ?? 0)) !== 0).map((l) => l.name);
  }

  function boardPixel(c, r) {
    return state.boardPixels ? state.boardPixels[r * BOARD_WIDTH + c] : 0;
  }

  function showPointerText() {
    if (!state.pointer || !state.view) {
      ui.cursorText.textContent = "–";
      return;
    }
    const p = boardPointOf(state.pointer.c + 0.5, state.pointer.r + 0.5);
    const value = boardPixel(state.pointer.c, state.pointer.r);
    const on = layersOfValue(value);
    ui.cursorText.textContent = `x ${length(p.x)} y ${length(p.y)} ${state.units} · ` +
      `${on.length ? on.join(", ") : "no layer"} · value ${value}`;
  }

  function showMeasure() {
    const { a, b } = state.measure;
    document.body.dataset.measure = b ? "done" : a ? "started" : "none";
    if (!a) {
      ui.measureText.textContent = state.measuring ? "measure: click the first point" : "";
      return;
    }
    const point = (p) => `(${length(p.x)}, ${length(p.y)})`;
    if (!b) {
      ui.measureText.textContent = `measure: from ${point(a)}; click the second point`;
      return;
    }
    const dx = b.x - a.x, dy = b.y - a.y;
    ui.measureText.textContent = `distance ${length(Math.hypot(dx, dy))} ${state.units} (dx ${length(dx)}, dy ${length(dy)}) ` +
      `from ${point(a)} to ${point(b)}`;
    document.body.dataset.measureMils = String(Math.hypot(dx, dy));
  }

  // The nearest flash or hole centre of a visible layer within reach of
  // the board point, or the point itself.
  function snapped(p) {
    if (!ui.snap.checked || !state.view) return p;
    const reach = BOARD_SNAP_PIXELS * state.view.scale;
    let best = null, bestD = reach * reach;
    for (const l of state.layers) {
      if (!l.visible) continue;
      const f = state.flashes[l.layer];
      if (!f) continue;
      for (let i = 0; i < f.length; i += 2) {
        const d = (f[i] - p.x) ** 2 + (f[i + 1] - p.y) ** 2;
        if (d <= bestD) {
          bestD = d;
          best = { x: f[i], y: f[i + 1] };
        }
      }
    }
    return best ?? p;
  }

  function measureAt(c, r) {
    const p = snapped(boardPointOf(c + 0.5, r + 0.5));
    const m = state.measure;
    if (!m.a || m.b) state.measure = { a: p, b: null };
    else state.measure = { a: m.a, b: p };
    showMeasure();
    pump();
  }

  function setMeasuring(on) {
    state.measuring = on;
    ui.measure.setAttribute("aria-pressed", String(on));
    if (!on) state.measure = { a: null, b: null };
    showMeasure();
    pump();
  }

  // ---- the pointer, the wheel and the keys ---------------------------------

  const pointers = new Map();   // pointerId: { x, y } device positions, while pressed
  let drag = null;              // { x, y, view, moved } from the press
  let pinch = null;             // { distance, scale }
  let wheelSum = 0;

  function pointAt(e) {
    const d = shell.screen.deviceAt(e.clientX, e.clientY);
    return { x: d.x, y: d.y, inside: d.inside };
  }

  function followPointer(p) {
    state.pointer = p.inside ? { c: Math.floor(p.x), r: Math.floor(p.y) } : null;
    showPointerText();
    pump();
  }

  const active = () => document.body.dataset.mode === "board" && state.view;

  canvas.addEventListener("pointerdown", (e) => {
    if (!active() || (e.pointerType === "mouse" && e.button !== 0)) return;
    canvas.setPointerCapture(e.pointerId);
    const p = pointAt(e);
    pointers.set(e.pointerId, p);
    if (pointers.size === 2) {
      const [a, b] = pointers.values();
      pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y), scale: state.view.scale };
      drag = null;
    } else if (pointers.size === 1) {
      drag = { x: p.x, y: p.y, view: { ...state.view }, moved: false };
    }
  });

  canvas.addEventListener("pointermove", (e) => {
    if (!active()) return;
    const p = pointAt(e);
    if (pointers.has(e.pointerId)) pointers.set(e.pointerId, p);
    if (pinch && pointers.size === 2) {
      const [a, b] = pointers.values();
      const distance = Math.hypot(a.x - b.x, a.y - b.y);
      if (distance > 0 && pinch.distance > 0) {
        zoomTo(Math.round(pinch.scale * (pinch.distance / distance)), (a.x + b.x) / 2, (a.y + b.y) / 2);
      }
      return;
    }
    if (drag) {
      const dc = Math.round(p.x - drag.x), dr = Math.round(p.y - drag.y);
      if (!drag.moved && Math.abs(dc) + Math.abs(dr) >= 3) drag.moved = true;
      if (drag.moved) {
        const v = drag.view;
        setView({ x0: v.x0 - dc * v.scale, y0: v.y0 + dr * v.scale, scale: v.scale });
      }
    }
    followPointer(p);
  });

  function release(e) {
    if (!pointers.has(e.pointerId)) return;
    pointers.delete(e.pointerId);
    if (pointers.size < 2) pinch = null;
    if (drag && !drag.moved && e.type === "pointerup" && state.measuring) {
      const p = pointAt(e);
      if (p.inside) measureAt(Math.floor(p.x), Math.floor(p.y));
    }
    drag = null;
  }
  canvas.addEventListener("pointerup", release);
  canvas.addEventListener("pointercancel", release);
  canvas.addEventListener("pointerleave", () => {
    if (!active() || drag) return;
    state.pointer = null;
    showPointerText();
    pump();
  });

  canvas.addEventListener("wheel", (e) => {
    if (!active()) return;
    e.preventDefault();
    // Lines and pages of the wheel count as a step each; pixels add up.
    wheelSum += e.deltaMode === 0 ? e.deltaY : Math.sign(e.deltaY) * BOARD_WHEEL_STEP;
    const p = pointAt(e);
    while (Math.abs(wheelSum) >= BOARD_WHEEL_STEP) {
      const direction = wheelSum < 0 ? 1 : -1;
      wheelSum += direction * BOARD_WHEEL_STEP;
      zoomStep(direction, p);
    }
  }, { passive: false });

  function key(e) {
    if (!active() || e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target;
    if (t && (t.tagName === "TEXTAREA" || (t.tagName === "INPUT" && t.type !== "checkbox"))) return;
    const step = e.shiftKey ? 4 * BOARD_PAN_STEP : BOARD_PAN_STEP;
    const keys = {
      ArrowLeft: () => pan(-step, 0), ArrowRight: () => pan(step, 0), ArrowUp: () => pan(0, -step), ArrowDown: () => pan(0, step),
      "+": () => zoomStep(1), "=": () => zoomStep(1), "-": () => zoomStep(-1), _: () => zoomStep(-1),
      Home: () => fit(),
      b: () => { ui.bottom.checked = !ui.bottom.checked; setBottom(ui.bottom.checked); },
      d: () => { ui.draft.checked = !ui.draft.checked; state.draft = ui.draft.checked; pump(); },
      m: () => setMeasuring(!state.measuring),
      Escape: () => { if (state.measure.a) { state.measure = { a: null, b: null }; showMeasure(); pump(); } },
    };
    const action = keys[e.key];
    if (!action) return;
    e.preventDefault();
    action();
  }

  // ---- the controls ---------------------------------------------------------

  // The same board area, seen from the other side.
  function setBottom(bottom) {
    if (bottom === state.bottom) return;
    state.bottom = bottom;
    const v = state.view;
    if (v) setView({ x0: -(v.x0 + BOARD_WIDTH * v.scale), y0: v.y0, scale: v.scale });
  }

  function setCursorKind(kind) {
    state.cursorKind = kind;
    ui.cross.setAttribute("aria-pressed", String(kind === "cross"));
    ui.arrow.setAttribute("aria-pressed", String(kind === "arrow"));
    pump();
  }

  function setUnits(units) {
    state.units = units;
    ui.mil.setAttribute("aria-pressed", String(units === "mil"));
    ui.mm.setAttribute("aria-pressed", String(units === "mm"));
    showPointerText();
    showMeasure();
    if (ui.grid.checked) pump();
    try {
      localStorage.setItem(BOARD_STORED, JSON.stringify({ units }));
    } catch {
      // Only a preference.
    }
  }

  ui.fit.addEventListener("click", () => state.view && fit());
  ui.bottom.addEventListener("change", () => setBottom(ui.bottom.checked));
  ui.draft.addEventListener("change", () => {
    state.draft = ui.draft.checked;
    pump();
  });
  ui.grid.addEventListener("change", () => pump());
  ui.gridPitch.addEventListener("input", () => ui.grid.checked && pump());
  ui.cross.addEventListener("click", () => setCursorKind("cross"));
  ui.arrow.addEventListener("click", () => setCursorKind("arrow"));
  ui.mil.addEventListener("click", () => setUnits("mil"));
  ui.mm.addEventListener("click", () => setUnits("mm"));
  ui.measure.addEventListener("click", () => setMeasuring(!state.measuring));

  async function openExample() {
    try {
      const list = await (await fetch("examples/board/index.json")).json();
      const files = await Promise.all(list.map(async (name) => {
        const response = await fetch("examples/board/" + encodeURIComponent(name));
        if (!response.ok) throw new Error(`${name}: the server answered ${response.status}`);
        return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
      }));
      await open(files, "example-board");
    } catch (e) {
      shell.status(`cannot load the example board: ${e.message}`, true);
    }
  }
  $("board-example").addEventListener("click", openExample);
  $("board-example-inline").addEventListener("click", openExample);

  try {
    const stored = JSON.parse(localStorage.getItem(BOARD_STORED) || "null");
    if (stored && (stored.units === "mm" || stored.units === "mil")) setUnits(stored.units);
  } catch {
    // Not ours, or damaged.
  }
  renderLayers();

  // ---- the mode's face to the page -------------------------------------------

  return {
    name: "board",
    baseName: () => state.name,

    openFiles(list) {
      const name = list.length === 1 ? list[0].name.replace(/\.[^.]*$/, "") : "board";
      open(list, name || "board");
    },

    // The calls that drew the screen as it stands, as a call script.
    save() {
      // A fresh worker (after a stop) has not drawn the screen shown.
      if (!state.drawn || !link.workerHas || link.shownKey === null) {
        shell.status("nothing drawn to save yet: the view is drawn again once it changes", true);
        pump();
        return;
      }
      link.extra.push({
        message: { kind: "boardScript" },
        done: (result) => {
          const text = `# ${ui.twin.textContent}\n# then the cursor and measuring calls made on it\n${result.script}`;
          shell.download(new Blob([text], { type: "text/plain" }), `${state.name}.calls`);
        },
      });
      pump();
    },

    stopped() {
      link.busy = false;
      link.workerHas = false;
      link.shownKey = null;
      if (shell.screen.drawn) shell.screen.markStale("the drawing was stopped, so this is the screen from before");
    },

    // Back from the other mode: the screen as it was left, the values under
    // the pointer read from the board without the cursor over it.
    activate() {
      shell.screen.setPixelSource((x, y) => boardPixel(x, y));
      if (state.drawn && state.screen) shell.screen.show(state.screen, `the board ${state.name}, ${state.drawn.area}`);
      pump();
    },

    key,

    async start() {
      const asked = new URLSearchParams(location.search).get("board");
      if (asked === "example") await openExample();
    },
  };
}
