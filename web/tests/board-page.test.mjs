// The board mode in headless Chromium: what a user does with a board in
// the page gives what `svga1024 board` gives for the command line the page
// shows (its twin), pixel for pixel, with the driver's cursor and
// measuring line over it as `svga1024 run` draws the same calls.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { canvasPixels, launch, serve } from "./browser.mjs";
import {
  EXAMPLE_BOARD, exampleBoardDir, firstDifference, HEIGHT, nativeBoard, nativeRun, repo, requireBuilt, site,
  STANDARD_PALETTE, tempDir, WIDTH,
} from "./common.mjs";

const require = createRequire(import.meta.url);
const work = tempDir("svga-web-board-page-");
const TIMEOUT = 60000;
const examplePath = (name) => path.join(exampleBoardDir, name);

// Resolves once the page has drawn what it wants and has nothing in flight.
async function settled(page) {
  await page.waitForFunction(() => document.body.dataset.boardIdle === "true" && document.body.dataset.state !== "running",
    null, { timeout: TIMEOUT });
}

// The command line the page gives for its screen, split into the files it
// names and the options after them.
async function twin(page) {
  const words = (await page.textContent("#board-twin")).trim().split(/\s+/);
  assert.deepEqual(words.slice(0, 2), ["svga1024", "board"]);
  const at = words.indexOf("--window");
  return { files: words.slice(2, at), args: words.slice(at) };
}

// The twin run natively on `dir`'s files.
async function nativeOfTwin(page, dir = exampleBoardDir) {
  const { files, args } = await twin(page);
  const native = nativeBoard(files.map((f) => path.join(dir, f)), args);
  assert.equal(native.status, 0, native.stderr);
  return native;
}

async function expectCanvas(page, expected, what) {
  const shown = await canvasPixels(page, STANDARD_PALETTE);
  assert.equal(firstDifference(shown, expected), null, `${what}: the canvas differs`);
}

// Save calls, clicked without moving the pointer off the screen.
const saveCalls = (page) => page.evaluate(() => document.getElementById("save-calls").click());

// Where device pixel (c, r)'s centre is on the page.
async function clientOf(page, c, r) {
  const box = await page.locator("#screen").boundingBox();
  return { x: box.x + ((c + 0.5) * box.width) / WIDTH, y: box.y + ((r + 0.5) * box.height) / HEIGHT };
}

async function moveTo(page, c, r) {
  const p = await clientOf(page, c, r);
  await page.mouse.move(p.x, p.y);
}

// The pointer off the screen: the driver's cursor hidden.
async function leave(page) {
  await page.mouse.move(2, 2);
  await settled(page);
}

// The device pixel whose centre lies nearest to board point (x, y) in the
// view the page shows (seen from the top).
async function pixelOf(page, x, y) {
  const [x0, y0, x1] = (await page.evaluate(() => document.body.dataset.boardWindow)).split(",").map(Number);
  const s = (x1 - x0) / WIDTH;
  return { c: Math.floor((x - x0) / s), r: Math.floor(HEIGHT - (y - y0) / s) };
}

describe("the board mode", () => {
  let server, browser, page;
  const problems = [];

  function watch(p) {
    p.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
    p.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    p.on("response", (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
    p.on("dialog", (d) => d.accept());
    return p;
  }

  before(async () => {
    requireBuilt();
    server = await serve(site);
    browser = await launch();
    page = watch(browser.context.pages()[0] ?? (await browser.context.newPage()));
    await page.setViewportSize({ width: 1600, height: 1000 });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    fs.rmSync(work, { recursive: true, force: true });
  });

  test("?board=example opens the example board fitted, in the command's order and colours, with no cursor", async () => {
    await page.goto(server.url + "?board=example");
    await page.waitForFunction(() => Number(document.body.dataset.boardDraws) >= 1, null, { timeout: TIMEOUT });
    await settled(page);
    const native = nativeBoard(EXAMPLE_BOARD.map(examplePath));
    await expectCanvas(page, native.screen, "the example board, fitted");
    assert.deepEqual(await page.$$eval("#layers li", (items) => items.map((li) => li.dataset.layer)), EXAMPLE_BOARD);
    // Each swatch shows what its layer alone paints: colours 1, 2, 4 and 7,
    // the last on plane 3 alone (pixel value 8).
    const swatches = await page.$$eval("#layers .swatch", (items) => items.map((s) => getComputedStyle(s).backgroundColor));
    const rgb = (v) => `rgb(${STANDARD_PALETTE[3 * v]}, ${STANDARD_PALETTE[3 * v + 1]}, ${STANDARD_PALETTE[3 * v + 2]})`;
    assert.deepEqual(swatches, [1, 2, 4, 8].map(rgb));
    // Each layer's summary is the command's line for it.
    assert.deepEqual(await page.$$eval("#layers .summary", (items) => items.map((d) => d.textContent)), native.lines.slice(0, 4));
    assert.deepEqual((await twin(page)).files, EXAMPLE_BOARD);
    // The fixed points: the screen's canvas and the file input.
    assert.deepEqual(await page.$eval("#screen", (c) => [c.tagName, c.width, c.height]), ["CANVAS", WIDTH, HEIGHT]);
    assert.deepEqual(await page.$eval("#file", (f) => [f.tagName, f.type, f.multiple]), ["INPUT", "file", true]);
    assert.match(await page.textContent("#board-view"), /redraw [\d.]+ ms/);
    assert.deepEqual(problems, []);
  });

  test("panned by dragging and by the keys, zoomed by the wheel and +/-: each view is the command's", async () => {
    const canvas = page.locator("#screen");
    await canvas.focus();
    const steps = [
      ["dragged", async () => {
        const a = await clientOf(page, 500, 400);
        await page.mouse.move(a.x, a.y);
        await page.mouse.down();
        await page.mouse.move(a.x - 60, a.y + 20, { steps: 4 });
        await page.mouse.move(a.x - 120, a.y + 45, { steps: 4 });
        await page.mouse.up();
      }],
      ["the arrow keys", async () => {
        await page.keyboard.press("ArrowRight");
        await page.keyboard.press("Shift+ArrowUp");
      }],
      ["zoomed out by the wheel", async () => {
        await moveTo(page, 300, 200);
        await page.mouse.wheel(0, 200);
      }],
      ["zoomed in by +", async () => {
        await moveTo(page, 700, 500);
        await page.keyboard.press("+");
        await page.keyboard.press("+");
        await page.keyboard.press("+");
      }],
      ["zoomed out by -", async () => {
        await page.keyboard.press("-");
      }],
    ];
    const windows = [];
    for (const [label, act] of steps) {
      await act();
      await leave(page);
      windows.push(await page.evaluate(() => document.body.dataset.boardWindow));
      await expectCanvas(page, (await nativeOfTwin(page)).screen, label);
    }
    assert.equal(new Set(windows).size, steps.length, `each step gave a new view: ${windows.join(" ")}`);
    // Zooming keeps whole scales, and Home fits again.
    await page.keyboard.press("Home");
    await settled(page);
    await expectCanvas(page, nativeBoard(EXAMPLE_BOARD.map(examplePath)).screen, "fitted again");
  });

  test("the crosshair follows the pointer as run draws the same calls, and leaves the board as it was", async () => {
    const board = (await nativeOfTwin(page)).screen;
    for (const [c, r] of [[100, 100], [512, 384], [1000, 700], [3, 760], [640, 222]]) await moveTo(page, c, r);
    await settled(page);
    const shown = await canvasPixels(page, STANDARD_PALETTE);
    assert.notEqual(firstDifference(shown, board), null, "the crosshair shows");
    // The crosshair crosses at the pointer: its column and row inverted.
    assert.equal(shown[100 * WIDTH + 640], board[100 * WIDTH + 640] ^ 15);
    assert.equal(shown[222 * WIDTH + 10], board[222 * WIDTH + 10] ^ 15);
    // The page's calls, replayed natively, draw the same pixels.
    const [download] = await Promise.all([page.waitForEvent("download"), saveCalls(page)]);
    const script = fs.readFileSync(await download.path(), "utf8");
    assert.match(script, /^SetCursorStyle 1 \d+$/m);
    assert.match(script, /^SetCursor 1 -?\d+ -?\d+$/m);
    assert.equal(firstDifference(nativeRun(script), shown), null, "the saved calls replay to the canvas");
    await leave(page);
    await expectCanvas(page, board, "after the crosshair left");
    // The arrow, drawn over its save-under, leaves it as it was too.
    await page.click("#cursor-arrow");
    for (const [c, r] of [[200, 300], [201, 301], [1010, 10], [500, 760]]) await moveTo(page, c, r);
    await settled(page);
    assert.notEqual(firstDifference(await canvasPixels(page, STANDARD_PALETTE), board), null, "the arrow shows");
    await leave(page);
    await expectCanvas(page, board, "after the arrow left");
    await page.click("#cursor-cross");
  });

  test("the readout gives the board point in mil or mm, with the layer and the pixel value", async () => {
    const { c, r } = await pixelOf(page, 400, 900);
    await moveTo(page, c, r);
    await settled(page);
    const board = (await nativeOfTwin(page)).screen;
    const value = board[r * WIDTH + c];
    const text = await page.textContent("#board-cursor");
    const [, x, y] = /^x (-?[\d.]+) y (-?[\d.]+) mil/.exec(text).map(Number);
    assert.ok(Math.abs(x - 400) <= 2 && Math.abs(y - 900) <= 2, text);
    assert.match(text, new RegExp(`value ${value}$`));
    assert.match(text, /top\.gbr/);
    // Clicked without the pointer leaving the screen.
    await page.evaluate(() => document.getElementById("units-mm").click());
    assert.match(await page.textContent("#board-cursor"), /^x 10\.\d{3} y 22\.\d{3} mm/);
    await page.evaluate(() => document.getElementById("units-mil").click());
    await leave(page);
  });

  test("a measurement snaps to the pads' centres, gives their distance from the file, and its XOR line goes again", async () => {
    const board = (await nativeOfTwin(page)).screen;
    await page.click("#measure");
    // Near, not on, the DIP's pins 1 and 5: snapped to (400, 900) and (700, 600).
    for (const [x, y] of [[400, 900], [700, 600]]) {
      const { c, r } = await pixelOf(page, x, y);
      const p = await clientOf(page, c + 3, r - 2);
      await page.mouse.click(p.x, p.y);
    }
    await page.waitForFunction(() => document.body.dataset.measure === "done");
    await leave(page);
    const distance = Number(await page.evaluate(() => document.body.dataset.measureMils));
    assert.ok(Math.abs(distance - Math.hypot(300, 300)) < 1e-9, `distance ${distance}`);
    assert.match(await page.textContent("#board-measure"), /^distance 424\.3 mil \(dx 300\.0, dy -300\.0\)/);
    const measured = await canvasPixels(page, STANDARD_PALETTE);
    assert.notEqual(firstDifference(measured, board), null, "the segment shows");
    // The segment is the driver's XOR line from pad to pad.
    const [download] = await Promise.all([page.waitForEvent("download"), saveCalls(page)]);
    const script = fs.readFileSync(await download.path(), "utf8");
    assert.match(script, /^SetXorMode\nSetColor 15\nDrawLine 400 -900 700 -600\nSetNormalMode$/m);
    assert.equal(firstDifference(nativeRun(script), measured), null);
    // Escape takes it away: drawn again, the XOR line leaves the board.
    await page.locator("#screen").focus();
    await page.keyboard.press("Escape");
    await leave(page);
    await expectCanvas(page, board, "after the measurement");
    await page.click("#measure");
  });

  test("bottom view, draft mode and the dot grid are the command's --bottom, --draft and --grid", async () => {
    await page.check("#board-bottom");
    await settled(page);
    assert.ok((await twin(page)).args.includes("--bottom"));
    await expectCanvas(page, (await nativeOfTwin(page)).screen, "from below");
    await page.check("#board-draft");
    await page.check("#board-grid");
    await page.fill("#board-grid-pitch", "100");
    await settled(page);
    const { args } = await twin(page);
    assert.deepEqual(args.slice(2), ["--bottom", "--draft", "--grid", "100"]);
    await expectCanvas(page, (await nativeOfTwin(page)).screen, "from below, in draft, with a grid");
    // Panned and zoomed from below too.
    await page.locator("#screen").focus();
    await page.keyboard.press("ArrowLeft");
    await moveTo(page, 200, 600);
    await page.keyboard.press("+");
    await leave(page);
    await expectCanvas(page, (await nativeOfTwin(page)).screen, "from below, moved");
    await page.uncheck("#board-bottom");
    await page.uncheck("#board-draft");
    await page.uncheck("#board-grid");
    await settled(page);
  });

  test("layers hidden and moved in the list are drawn as the command draws the files so given", async () => {
    await page.locator('#layers li[data-layer="silk.gbr"] input[type="checkbox"]').uncheck();
    await page.click('#layers li[data-layer="drill.drl"] button[aria-label^="Draw earlier"]');
    await settled(page);
    assert.deepEqual(await page.$$eval("#layers li", (items) => items.map((li) => li.dataset.layer)),
      ["bottom.gbr", "top.gbr", "drill.drl", "silk.gbr"]);
    assert.deepEqual((await twin(page)).files, ["bottom.gbr", "top.gbr", "drill.drl"]);
    await expectCanvas(page, (await nativeOfTwin(page)).screen, "silk hidden, drill before it");
  });

  test("a dropped .zip of a folder of layers opens fitted in role order, its other files left out", async () => {
    const { zipSync } = require(path.join(repo, "web/node_modules/fflate"));
    const entries = { "gerbers/README.txt": new TextEncoder().encode("the example board\n"), "__MACOSX/gerbers/._top.gbr": new Uint8Array(4) };
    // Stored in reverse order: the roles put them back.
    for (const name of [...EXAMPLE_BOARD].reverse()) entries[`gerbers/${name}`] = fs.readFileSync(examplePath(name));
    const zip = Buffer.from(zipSync(entries));
    const draws = Number(await page.evaluate(() => document.body.dataset.boardDraws));
    const transfer = await page.evaluateHandle((bytes) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], "board.zip", { type: "application/zip" }));
      return dt;
    }, Array.from(zip));
    await page.dispatchEvent("body", "dragenter", { dataTransfer: transfer });
    await page.dispatchEvent("body", "drop", { dataTransfer: transfer });
    await page.waitForFunction((n) => Number(document.body.dataset.boardDraws) > n, draws, { timeout: TIMEOUT });
    await settled(page);
    assert.deepEqual(await page.$$eval("#layers li", (items) => items.map((li) => li.dataset.layer)), EXAMPLE_BOARD);
    assert.match(await page.textContent("#board-errors"), /README\.txt: not a Gerber or Excellon file, left out/);
    await expectCanvas(page, nativeBoard(EXAMPLE_BOARD.map(examplePath)).screen, "the zip's board");
  });

  test("several files opened through the picker, and a script opened after them, go to their modes", async () => {
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
    const draws = Number(await page.evaluate(() => document.body.dataset.boardDraws));
    await chooser.setFiles([examplePath("top.gbr"), examplePath("drill.drl")]);
    await page.waitForFunction((n) => Number(document.body.dataset.boardDraws) > n, draws, { timeout: TIMEOUT });
    await settled(page);
    assert.deepEqual((await twin(page)).files, ["top.gbr", "drill.drl"]);
    await expectCanvas(page, nativeBoard([examplePath("top.gbr"), examplePath("drill.drl")]).screen, "two layers");
    const [again] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
    await again.setFiles(path.join(repo, "examples/demo.calls"));
    await page.waitForFunction(() => document.body.dataset.mode === "script" && Number(document.body.dataset.runs) >= 1,
      null, { timeout: TIMEOUT });
    assert.equal(await page.inputValue("#name"), "demo.calls");
    assert.deepEqual(problems, []);
  });
});
