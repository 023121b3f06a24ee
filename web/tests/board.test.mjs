// The board module against the native `svga1024 board`: the same files
// and view give every pixel and the same summary lines; the calls played
// over a view (the cursor, the XOR line) give what `svga1024 run` of the
// view's calls and those gives.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { before, describe, test } from "node:test";

import {
  cli, EXAMPLE_BOARD, exampleBoardDir, firstDifference, nativeBoard, nativeRun, requireBuilt, site, tempDir,
} from "./common.mjs";

const require = createRequire(import.meta.url);
const work = tempDir("svga-web-board-");
const exampleDir = exampleBoardDir;
const EXAMPLE = EXAMPLE_BOARD;

describe("the board module draws as svga1024 board does", () => {
  let mod, glue, ops;
  const example = EXAMPLE.map((name) => ({ name, bytes: fs.readFileSync(path.join(exampleDir, name)) }));
  const examplePaths = EXAMPLE.map((name) => path.join(exampleDir, name));

  before(async () => {
    requireBuilt();
    glue = require(path.join(site, "svga-board.js"));
    const create = require(path.join(site, "svga1024-board.js"));
    mod = await create({ wasmBinary: fs.readFileSync(path.join(site, "svga1024-board.wasm")) });
    ops = Object.fromEntries(glue.svgaBoardOps(mod).map((name, i) => [name, i]));
  });

  test("reads the example board's layers with their roles, in the order the command draws them", () => {
    const opened = glue.svgaBoardOpen(mod, example);
    assert.deepEqual(opened.files.map((f) => [f.name, f.role, f.side]), [
      ["bottom.gbr", "copper", "bottom"], ["top.gbr", "copper", "top"], ["silk.gbr", "legend", ""], ["drill.drl", "drill", ""],
    ]);
    assert.deepEqual(opened.order, [0, 1, 2, 3]);
    // Given in another order, the roles put them back.
    const shuffled = glue.svgaBoardOpen(mod, [example[3], example[2], example[1], example[0]]);
    assert.deepEqual(shuffled.order.map((i) => shuffled.files[i].name), EXAMPLE);
  });

  const views = [
    ["fitted", { fit: true }, []],
    ["a window at 1 mil/px", { x0: 300, y0: 500, scale: 1 }, ["--window", "300,500,1324,1268"]],
    ["a window at 3 mil/px", { x0: -500, y0: -200, scale: 3 }, ["--window", "-500,-200,2572,2104"]],
    ["far zoomed out", { x0: -20000, y0: -10000, scale: 40 }, ["--window", "-20000,-10000,20960,20720"]],
    ["from below", { x0: -2100, y0: -100, scale: 2, bottom: true }, ["--window", "52,-100,2100,1436", "--bottom"]],
    ["in draft", { x0: 0, y0: 0, scale: 2, draft: true }, ["--window", "0,0,2048,1536", "--draft"]],
    ["from below, in draft, with a grid", { x0: -1800, y0: 100, scale: 1, bottom: true, draft: true, grid: 50 },
      ["--window", "776,100,1800,868", "--bottom", "--draft", "--grid", "50"]],
  ];
  for (const [label, view, args] of views) {
    test(`the example board ${label}`, () => {
      glue.svgaBoardOpen(mod, example);
      const web = glue.svgaBoardDraw(mod, { ...view, layers: [0, 1, 2, 3] });
      assert.equal(web.status, 0, web.error);
      const native = nativeBoard(examplePaths, args);
      assert.equal(native.status, 0, native.stderr);
      assert.equal(firstDifference(web.screen, native.screen), null, "the screens differ");
      assert.deepEqual(web.lines, native.lines.slice(0, 4), "the layer lines");
      assert.equal(native.lines[4].replace(/; \d+ calls.*$/, ""), `view: ${web.area}`);
    });
  }

  test("the layers drawn in another order, and some left out, as the command draws the files so given", () => {
    glue.svgaBoardOpen(mod, example);
    const web = glue.svgaBoardDraw(mod, { fit: true, layers: [3, 1, 0] });
    const native = nativeBoard([examplePaths[3], examplePaths[1], examplePaths[0]]);
    assert.equal(firstDifference(web.screen, native.screen), null);
    assert.deepEqual(web.colors, [1, 2, 4]);
  });

  test("a view wholly beyond the driver's world is refused, not drawn", () => {
    glue.svgaBoardOpen(mod, example);
    const web = glue.svgaBoardDraw(mod, { x0: 33000, y0: 0, scale: 2, layers: [0] });
    assert.equal(web.status, 2);
    assert.match(web.error, /beyond \+-32\.767 in/);
  });

  test("a file that is no layer is reported with the command's message, and the others are read", () => {
    const opened = glue.svgaBoardOpen(mod, [{ name: "notes.txt", bytes: Buffer.from("just some words\n") }, example[1]]);
    assert.equal(opened.files[1].layer, 0);
    fs.writeFileSync(path.join(work, "notes.txt"), "just some words\n");
    const native = spawnSync(cli, ["board", "notes.txt"], { cwd: work, encoding: "utf8" });
    assert.equal(native.status, 2);
    assert.equal(opened.files[0].error, native.stderr.trim());
    assert.equal(opened.files[0].notBoard, true);
  });

  test("a cursor path over the view, then hidden, leaves the screen as drawn; shown, it is what run draws", () => {
    glue.svgaBoardOpen(mod, example);
    const drawn = glue.svgaBoardDraw(mod, { x0: 0, y0: 0, scale: 2, layers: [0, 1, 2, 3] });
    const s = drawn.view[2];
    const calls = [];
    const lines = [];
    const call = (name, ...words) => {
      calls.push([ops[name], ...words]);
      lines.push(`${name} ${words.join(" ")}`.trim());
    };
    call("SetCursorStyle", 1, 1024 * s);
    for (const [c, r] of [[10, 10], [500, 300], [1023, 767], [0, 767], [700, 100]]) {
      call("SetCursor", 1, drawn.clip[0] + c * s, drawn.clip[1] + (r - drawn.origin[1]) * s);
    }
    const shown = glue.svgaBoardPlay(mod, calls);
    assert.equal(shown.status, 0, shown.error);
    assert.notEqual(firstDifference(shown.screen, drawn.screen), null, "the crosshair shows");
    const native = nativeBoard(examplePaths, ["--window", "0,0,2048,1536"]);
    // The module's own record of the calls, and the native view's calls
    // with the cursor's after them, replay to the screen shown.
    assert.equal(firstDifference(nativeRun(glue.svgaBoardScript(mod)), shown.screen), null);
    const trace = path.join(work, "view.calls");
    spawnSync(cli, ["board", ...examplePaths, "--window", "0,0,2048,1536", "--trace", trace]);
    const replayed = nativeRun(fs.readFileSync(trace, "utf8") + lines.join("\n") + "\n");
    assert.equal(firstDifference(replayed, shown.screen), null, "the crosshair's pixels");
    // Hidden: the screen as drawn; the arrow's save-under too.
    const hidden = glue.svgaBoardPlay(mod, [[ops.SetCursor, 0, 0, 0], [ops.SetCursorStyle, 0, 0],
      [ops.SetCursor, 1, 300, -400], [ops.SetCursor, 1, 1000, -1000], [ops.SetCursor, 0, 0, 0]]);
    assert.equal(firstDifference(hidden.screen, native.screen), null, "the screen after the cursor");
  });

  test("the measuring line drawn twice in XOR leaves the screen as it was", () => {
    glue.svgaBoardOpen(mod, example);
    const drawn = glue.svgaBoardDraw(mod, { fit: true, layers: [0, 1, 2, 3] });
    const line = [[ops.SetXorMode], [ops.SetColor, 15], [ops.DrawLine, 400, -900, 700, -600], [ops.SetNormalMode]];
    const once = glue.svgaBoardPlay(mod, line);
    assert.notEqual(firstDifference(once.screen, drawn.screen), null);
    const twice = glue.svgaBoardPlay(mod, line);
    assert.equal(firstDifference(twice.screen, drawn.screen), null);
  });

  test("calls that are not the page's are refused", () => {
    glue.svgaBoardOpen(mod, example);
    glue.svgaBoardDraw(mod, { fit: true, layers: [0] });
    assert.equal(glue.svgaBoardPlay(mod, [[ops.OpenDisplay, 1]]).status, 2);
    assert.equal(glue.svgaBoardPlay(mod, [[99]]).status, 2);
    assert.equal(glue.svgaBoardPlay(mod, [[-1]]).status, 2);
  });

  test("the flash and hole centres are the file's coordinates", () => {
    const opened = glue.svgaBoardOpen(mod, example);
    const top = opened.files.find((f) => f.name === "top.gbr").layer;
    const pads = glue.svgaBoardFlashes(mod, top, false);
    const has = (x, y) => {
      for (let i = 0; i < pads.length; i += 2) if (Math.abs(pads[i] - x) < 1e-9 && Math.abs(pads[i + 1] - y) < 1e-9) return true;
      return false;
    };
    assert.ok(has(400, 900) && has(700, 600), "the DIP's pads");
    const mirrored = glue.svgaBoardFlashes(mod, top, true);
    assert.equal(mirrored[0], -pads[0]);
    assert.equal(mirrored[1], pads[1]);
  });
});
