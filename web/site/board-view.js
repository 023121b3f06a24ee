// The board mode's view: the window of the board the screen shows, as the
// origin of its bottom-left pixel and a whole scale in mils per pixel,
// fitted as the planner fits it, zoomed, panned and kept inside the
// driver's 16-bit world.
"use strict";

// The widest world span the screen shows at a scale: the driver's
// ScaleTable holds 1024 pixels up to scale 31, 32767 world units above.
function boardMaxSpan(scale) {
  return scale <= 31 ? 1024 * scale : Math.floor(32767 / scale) * scale;
}

// `state` is the board mode's (the view, its fit scale, the layers and the
// side seen from); `pump` asks for a redraw after a change.
function createBoardView(state, pump) {
  // The extent of the visible layers in the view's coordinates (mirrored
  // from below).
  function visibleExtent() {
    let e = null;
    for (const l of state.layers) {
      if (!l.visible || l.empty) continue;
      const [x0, y0, x1, y1] = state.bottom ? [-l.extent[2], l.extent[1], -l.extent[0], l.extent[3]] : l.extent;
      e = e ? [Math.min(e[0], x0), Math.min(e[1], y0), Math.max(e[2], x1), Math.max(e[3], y1)] : [x0, y0, x1, y1];
    }
    return e;
  }

  // The planner's fit: the smallest whole scale that holds the extent,
  // centred.
  function fit() {
    const e = visibleExtent() ?? [0, 0, 1, 1];
    const w = Math.max(1, e[2] - e[0]), h = Math.max(1, e[3] - e[1]);
    const scale = Math.max(1, Math.ceil(Math.max(w / BOARD_WIDTH, h / BOARD_HEIGHT)));
    const cx = (e[0] + e[2]) / 2, cy = (e[1] + e[3]) / 2;
    state.fitScale = scale;
    setView({ x0: Math.floor(cx - (BOARD_WIDTH * scale) / 2), y0: Math.floor(cy - (BOARD_HEIGHT * scale) / 2), scale });
  }

  const maxScale = () => Math.min(32767, Math.max(256, 4 * state.fitScale));

  // Keeps the view inside the driver's 16-bit world.
  function clamped({ x0, y0, scale }) {
    scale = Math.max(1, Math.min(maxScale(), Math.round(scale)));
    const spanX = Math.min(BOARD_WIDTH * scale, boardMaxSpan(scale));
    const spanY = Math.min(BOARD_HEIGHT * scale, boardMaxSpan(scale));
    return {
      x0: Math.max(-32767, Math.min(32767 - spanX + 1, Math.round(x0))),
      y0: Math.max(-32767, Math.min(32767 - spanY + 1, Math.round(y0))),
      scale,
    };
  }

  function setView(view) {
    state.view = clamped(view);
    pump();
  }

  // The next whole scale in or out.
  function stepScale(scale, direction) {
    if (direction > 0) return Math.max(1, Math.min(scale - 1, Math.floor(scale / 1.25)));
    return Math.max(scale + 1, Math.ceil(scale * 1.25));
  }

  // Zooms to `scale` keeping the board point under device position (fx, fy)
  // where it is.
  function zoomTo(scale, fx, fy) {
    const v = state.view;
    if (!v) return;
    const next = Math.max(1, Math.min(maxScale(), scale));
    if (next === v.scale) return;
    const px = v.x0 + fx * v.scale, py = v.y0 + (BOARD_HEIGHT - fy) * v.scale;
    setView({ x0: px - fx * next, y0: py - (BOARD_HEIGHT - fy) * next, scale: next });
  }

  function zoomStep(direction, at) {
    if (!state.view) return;
    const p = at ?? (state.pointer ? { x: state.pointer.c + 0.5, y: state.pointer.r + 0.5 } : { x: 512, y: 384 });
    zoomTo(stepScale(state.view.scale, direction), p.x, p.y);
  }

  function pan(dc, dr) {
    const v = state.view;
    if (v) setView({ x0: v.x0 - dc * v.scale, y0: v.y0 + dr * v.scale, scale: v.scale });
  }

  // The board point at device position (fx, fy), in board coordinates.
  function boardPointOf(fx, fy) {
    const v = state.view;
    const x = v.x0 + fx * v.scale;
    return { x: state.bottom ? -x : x, y: v.y0 + (BOARD_HEIGHT - fy) * v.scale };
  }

  // The window `svga1024 board --window` takes for the view, in board
  // coordinates: X0,Y0,X1,Y1.
  function windowOf(view) {
    const x1 = view.x0 + BOARD_WIDTH * view.scale, y1 = view.y0 + BOARD_HEIGHT * view.scale;
    return state.bottom ? [-x1, view.y0, -view.x0, y1] : [view.x0, view.y0, x1, y1];
  }

  return { fit, setView, zoomTo, zoomStep, pan, boardPointOf, windowOf };
}
