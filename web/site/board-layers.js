// The board mode's list of layers: each with its colour's swatch, a box
// that shows or hides it, its role and side, buttons and drag and drop that
// move it earlier or later in the drawing order, and the summary of what it
// drew; and the list of the files that were not read.
"use strict";

// `state` is the board mode's (its layers, errors, files and the view last
// drawn); `pump` asks for a redraw after a change.
function createBoardLayerList(ui, state, screen, pump) {
  // The colour of the pixels a layer alone paints: its colour's plane.
  function swatchColor(k) {
    const colors = screen.cssColors;
    const c = state.drawn?.colors?.[k];
    return colors && c !== undefined ? colors[BOARD_PLANE_OF_COLOR[c] ?? c] : "transparent";
  }

  function render() {
    ui.empty.hidden = state.files !== null;
    ui.layers.replaceChildren();
    let visibleIndex = 0;
    state.layers.forEach((l, i) => {
      const li = document.createElement("li");
      li.draggable = true;
      li.dataset.layer = l.name;
      li.dataset.index = String(i);
      const k = l.visible ? visibleIndex++ : -1;
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = k >= 0 ? swatchColor(k) : "transparent";
      if (k >= 0 && state.drawn?.colors?.[k] !== undefined) swatch.title = `colour ${state.drawn.colors[k]}`;
      const toggle = document.createElement("input");
      toggle.type = "checkbox";
      toggle.checked = l.visible;
      toggle.setAttribute("aria-label", `show ${l.name}`);
      toggle.addEventListener("change", () => {
        l.visible = toggle.checked;
        render();
        pump();
      });
      const name = document.createElement("span");
      name.className = "layer-name";
      name.textContent = l.name;
      const role = document.createElement("span");
      role.className = "role";
      role.textContent = [l.role, l.side].filter((t) => t && t !== "unknown").join(", ") || "role unknown";
      const moves = document.createElement("span");
      moves.className = "moves";
      for (const [label, by, title] of [["↑", -1, "Draw earlier"], ["↓", 1, "Draw later"]]) {
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = label;
        b.title = `${title} (${l.name})`;
        b.setAttribute("aria-label", `${title}: ${l.name}`);
        b.disabled = i + by < 0 || i + by >= state.layers.length;
        b.addEventListener("click", () => moveLayer(i, i + by));
        moves.append(b);
      }
      const head = document.createElement("div");
      head.className = "layer-head";
      head.append(swatch, toggle, name, role, moves);
      li.append(head);
      const summary = document.createElement("div");
      summary.className = "summary";
      summary.textContent = k >= 0 ? state.drawn?.lines?.[k] ?? "" : "hidden";
      li.append(summary);
      li.addEventListener("dragstart", (e) => {
        e.dataTransfer.setData("text/plain", String(i));
        e.dataTransfer.effectAllowed = "move";
      });
      li.addEventListener("dragover", (e) => {
        if (Array.from(e.dataTransfer.types).includes("Files")) return;
        e.preventDefault();
      });
      li.addEventListener("drop", (e) => {
        if (Array.from(e.dataTransfer.types).includes("Files")) return;
        e.preventDefault();
        const from = Number(e.dataTransfer.getData("text/plain"));
        if (Number.isInteger(from)) moveLayer(from, i);
      });
      ui.layers.append(li);
    });
  }

  function moveLayer(from, to) {
    if (from === to || from < 0 || to < 0 || from >= state.layers.length || to >= state.layers.length) return;
    const [l] = state.layers.splice(from, 1);
    state.layers.splice(to, 0, l);
    render();
    pump();
  }

  function renderErrors() {
    ui.errors.replaceChildren();
    for (const e of state.errors) {
      const li = document.createElement("li");
      li.textContent = e.notBoard ? `${e.name}: not a Gerber or Excellon file, left out` : e.error;
      if (e.notBoard) li.className = "note";
      ui.errors.append(li);
    }
  }

  return { render, renderErrors };
}
