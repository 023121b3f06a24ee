// The playground page in headless Chromium: what a user does with it gives
// what `svga1024 run` gives for the same script.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { canvasPixels, decodePng, launch, serve } from "./browser.mjs";
import {
  everyByteScript, firstDifference, HEIGHT, longScript, repo, requireBuilt, runNative, site, STANDARD_PALETTE, tempDir,
  WIDTH,
} from "./common.mjs";

const work = tempDir("svga-web-page-");
const RUN_TIMEOUT = 60000;

// Native run of `bytes` saved as `name` in the work folder, named as the
// page names it.
function nativeOf(name, bytes) {
  fs.writeFileSync(path.join(work, name), bytes);
  return runNative(name, work);
}

function workFile(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Resolves when `page` has finished one more run than it had.
async function nextRun(page, action) {
  const runs = Number(await page.evaluate(() => document.body.dataset.runs || 0));
  await action();
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, runs, { timeout: RUN_TIMEOUT });
}

const firstRun = (page) => page.waitForFunction(() => Number(document.body.dataset.runs) >= 1, null, { timeout: RUN_TIMEOUT });

async function expectScreen(page, expected, what) {
  const shown = await canvasPixels(page, STANDARD_PALETTE);
  assert.equal(firstDifference(shown, expected), null, `${what}: the canvas differs from the native screen`);
}

// The editor's text as if typed: an input event follows.
async function setScript(page, text, name) {
  await page.evaluate(([t, n]) => {
    const s = document.getElementById("script");
    s.value = t;
    s.dispatchEvent(new Event("input"));
    document.getElementById("name").value = n;
  }, [text, name]);
}

async function openThroughPicker(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await nextRun(page, () => chooser.setFiles(file));
}

async function download(page, selector) {
  const [d] = await Promise.all([page.waitForEvent("download"), page.click(selector)]);
  return { name: d.suggestedFilename(), bytes: fs.readFileSync(await d.path()) };
}

// WCAG's contrast ratio of two computed CSS colours.
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe("the playground page", () => {
  let server, browser, page;
  const problems = [];
  const dialogs = [];

  function watch(p) {
    p.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
    p.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    p.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
    p.on("response", (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
    // Questions are answered yes unless a test says otherwise.
    p.on("dialog", (d) => {
      dialogs.push(d.message());
      (dialogs.answer ?? true) ? d.accept() : d.dismiss();
    });
    return p;
  }

  // A page of its own, starting with nothing kept from the other pages of
  // this origin (its reloads keep what it keeps).
  async function freshPage(url = server.url, viewport = null) {
    const p = watch(await browser.context.newPage());
    if (viewport) await p.setViewportSize(viewport);
    await p.addInitScript(() => {
      if (location.protocol === "http:" && !sessionStorage.getItem("svga-test-fresh")) {
        localStorage.clear();
        sessionStorage.setItem("svga-test-fresh", "1");
      }
    });
    await p.goto(url);
    return p;
  }

  before(async () => {
    requireBuilt();
    server = await serve(site);
    browser = await launch();
    page = watch(browser.context.pages()[0] ?? (await browser.context.newPage()));
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    fs.rmSync(work, { recursive: true, force: true });
  });

  test("loads with no console errors and plays the demo at once", async () => {
    await page.goto(server.url);
    await page.waitForFunction(() => document.body.dataset.ready === "true" && Number(document.body.dataset.runs) >= 1,
      null, { timeout: RUN_TIMEOUT });
    assert.deepEqual(problems, []);
    assert.equal(await page.inputValue("#name"), "examples/demo.calls");
    assert.equal(await page.isVisible("#changed"), false);
  });

  test("the demo's canvas and result lines equal the native run's", async () => {
    await nextRun(page, () => page.click('button[data-example="demo.calls"]'));
    const native = runNative("examples/demo.calls", repo);
    assert.equal(native.status, 0);
    await expectScreen(page, native.screen, "demo");
    assert.equal(await page.textContent("#results"), native.stdout.replace(/\n$/, ""));
    assert.match(await page.textContent("#status"), /exit 0/);
    assert.deepEqual(dialogs, [], "an unchanged script is replaced without asking");
  });

  test("the pointer readout gives the device x, y and pixel value at each zoom", async () => {
    const native = runNative("examples/demo.calls", repo);
    await page.click("#scale-1");
    const box = await page.locator("#screen").boundingBox();
    for (const [x, y] of [[0, 0], [300, 150], [1023, 767], [700, 400]]) {
      await page.mouse.move(box.x + x + 0.5, box.y + y + 0.5);
      const value = native.screen[y * WIDTH + x];
      assert.match(await page.textContent("#pointer"), new RegExp(`^x +${x} y +${y} value +${value} \\(`));
    }
    await page.click("#scale-2");
    const big = await page.locator("#screen").boundingBox();
    assert.equal(Math.round(big.width), 2 * WIDTH);
    await page.mouse.move(big.x + 2 * 300 + 1.5, big.y + 2 * 150 + 1.5);
    assert.match(await page.textContent("#pointer"), /^x +300 y +150 /);
    await page.click("#scale-fit");
    const fitted = await page.locator("#screen").boundingBox();
    await page.mouse.move(fitted.x + (700.5 * fitted.width) / WIDTH, fitted.y + (400.5 * fitted.height) / HEIGHT);
    // The pointer lands on whole CSS pixels: a device pixel either side.
    const [, fx, fy] = /^x +(\d+) y +(\d+) /.exec(await page.textContent("#pointer")).map(Number);
    assert.ok(Math.abs(fx - 700) <= 1 && Math.abs(fy - 400) <= 1, `the pointer reads ${fx}, ${fy}`);
    // The zoom is CSS only: the canvas keeps the screen's pixels.
    assert.deepEqual(await page.$eval("#screen", (c) => [c.width, c.height]), [WIDTH, HEIGHT]);
    await page.click("#scale-1");
  });

  test("a script typed with the keyboard redraws in live mode, and is marked changed", async () => {
    await setScript(page, "", "typed.calls");
    await page.check("#live");
    const typed = "OpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetColor 12\nFillRect 100 100 400 300\nSetColor 14\nDrawLine 0 767 1023 0\n";
    await page.click("#script");
    await page.keyboard.type(typed, { delay: 5 });
    const native = nativeOf("typed.calls", typed);
    // Live runs come while typing; the last one, after the last key, draws the whole script.
    await page.waitForFunction((t) => document.getElementById("script").value === t &&
      document.body.dataset.state === "done", typed, { timeout: RUN_TIMEOUT });
    await page.waitForTimeout(800);
    await page.waitForFunction(() => document.body.dataset.state === "done", null, { timeout: RUN_TIMEOUT });
    await expectScreen(page, native.screen, "typed script");
    assert.equal(await page.textContent("#results"), native.stdout.replace(/\n$/, ""));
    assert.equal(await page.isVisible("#changed"), true);
    await page.uncheck("#live");
  });

  test("a bad line shows the runner's message with that line marked, and the picture stale", async () => {
    const text = "OpenDisplay out 1 out\nSetColor 14\nDrawLine 1 2 3\nDrawLine 0 0 100 100\n";
    const before = await canvasPixels(page, STANDARD_PALETTE);
    await setScript(page, text, "bad.calls");
    await nextRun(page, () => page.click("#run"));
    // Nothing was called, so the screen of the last run stays, marked stale.
    await expectScreen(page, before, "after a script with errors");
    assert.equal(await page.evaluate(() => document.body.dataset.stale), "true");
    assert.match(await page.textContent("#stale"), /stale/);
    assert.match(await page.textContent("#screen-summary"), /Stale: bad\.calls has errors/);
    const native = nativeOf("bad.calls", text);
    assert.equal(native.status, 2);
    const shown = await page.$$eval("#errors li", (items) => items.map((li) => li.textContent));
    assert.deepEqual(shown, native.stderr.trim().split("\n"));
    assert.equal(await page.getAttribute("#errors", "aria-live"), "polite");
    assert.deepEqual(await page.$$eval("#gutter-lines .error", (d) => d.map((e) => e.textContent)), ["3"]);
    assert.equal(await page.locator('#marks div[data-line="3"]').count(), 1);
    assert.match(await page.textContent("#status"), /exit 2/);
    // Clicking the message selects the marked line.
    await page.click('#errors li[data-line="3"]');
    const selected = await page.evaluate(() => {
      const s = document.getElementById("script");
      return s.value.slice(s.selectionStart, s.selectionEnd);
    });
    assert.equal(selected, "DrawLine 1 2 3");
  });

  test("a file opened through the picker plays under its name, asking first for the changed text", async () => {
    const file = path.join(repo, "examples/fonts.calls");
    dialogs.length = 0;
    await openThroughPicker(page, file);
    assert.equal(dialogs.length, 1);
    assert.match(dialogs[0], /Replace "bad\.calls"\?/);
    assert.equal(await page.inputValue("#name"), "fonts.calls");
    assert.equal(await page.isVisible("#changed"), false);
    assert.equal(await page.inputValue("#script"), fs.readFileSync(file, "utf8"));
    await expectScreen(page, runNative(file).screen, "fonts.calls");
    assert.equal(await page.evaluate(() => document.body.dataset.stale), "false");
  });

  test("the PNG download decodes to the screen's pixels, and the script saves as it stands", async () => {
    const png = await download(page, "#save-png");
    assert.equal(png.name, "fonts.png");
    const image = decodePng(png.bytes);
    assert.equal(image.width, WIDTH);
    assert.equal(image.height, HEIGHT);
    const colours = new Map();
    for (let i = 0; i < 16; ++i) colours.set(STANDARD_PALETTE.slice(3 * i, 3 * i + 3).join(","), i);
    const values = new Uint8Array(WIDTH * HEIGHT);
    for (let i = 0; i < values.length; ++i) values[i] = colours.get(image.rgb.slice(3 * i, 3 * i + 3).join(",")) ?? 255;
    assert.equal(firstDifference(values, runNative(path.join(repo, "examples/fonts.calls")).screen), null);

    // An edit marks the script changed; saving it clears the mark.
    await page.click("#script");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("# one more line\n");
    assert.equal(await page.isVisible("#changed"), true);
    const script = await download(page, "#save-script");
    assert.equal(script.name, "fonts.calls");
    assert.equal(script.bytes.toString("latin1"), await page.inputValue("#script"));
    assert.equal(await page.isVisible("#changed"), false);
  });

  test("a file of every byte value draws as natively and saves back byte for byte", async () => {
    const bytes = everyByteScript();
    const file = workFile("every-byte.calls", bytes);
    await openThroughPicker(page, file);
    const native = runNative(file);
    assert.equal(native.status, 0, native.stderr);
    await expectScreen(page, native.screen, "every-byte.calls");
    assert.equal(await page.textContent("#results"), native.stdout.replace(/\n$/, ""));
    const saved = await download(page, "#save-script");
    assert.ok(saved.bytes.equals(bytes), "the saved script differs from the file");
  });

  test("the link holds the script: a page opened at it draws the same and saves the same bytes", async () => {
    // The page from the test before holds every byte value.
    await page.waitForFunction(() => document.body.dataset.link === "kept" && /[#&]z=/.test(location.hash), null,
      { timeout: RUN_TIMEOUT });
    const link = page.url();
    const other = await freshPage(link);
    try {
      await firstRun(other);
      assert.equal(await other.inputValue("#name"), "every-byte.calls");
      await expectScreen(other, runNative(path.join(work, "every-byte.calls")).screen, "the linked script");
      const saved = await download(other, "#save-script");
      assert.ok(saved.bytes.equals(everyByteScript()), "the script from the link differs from the file");

      // A damaged link says so, and the demo plays in its place.
      await other.evaluate(() => localStorage.clear());
      await other.goto("about:blank");
      await other.goto(server.url + "#name=x.calls&z=AAAA-not-deflate");
      await firstRun(other);
      assert.equal(await other.inputValue("#name"), "examples/demo.calls");
      assert.match(await other.textContent("#keep-note"), /the link's script could not be read: it is damaged/);
    } finally {
      await other.close();
    }
  });

  test("the editor's text, its name and its changed mark come back after a reload", async () => {
    const p = await freshPage();
    try {
      await firstRun(p);
      const text = "OpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetColor 10\nFillRect 5 5 50 50\n";
      await p.fill("#name", "kept.calls");
      await p.fill("#script", text);
      await p.reload();
      await firstRun(p);
      assert.equal(await p.inputValue("#script"), text);
      assert.equal(await p.inputValue("#name"), "kept.calls");
      assert.equal(await p.isVisible("#changed"), true);
      await expectScreen(p, nativeOf("kept.calls", text).screen, "the kept script");
    } finally {
      await p.close();
    }
  });

  test("an example asks before it replaces changed text, and keeps it when told no", async () => {
    const p = await freshPage();
    try {
      await firstRun(p);
      await p.fill("#script", "# mine\n");
      dialogs.length = 0;
      dialogs.answer = false;
      await p.click('button[data-example="fonts.calls"]');
      await p.waitForTimeout(300);
      assert.equal(dialogs.length, 1);
      assert.equal(await p.inputValue("#script"), "# mine\n");
      assert.equal(await p.inputValue("#name"), "examples/demo.calls");
      dialogs.answer = true;
      await nextRun(p, () => p.click('button[data-example="fonts.calls"]'));
      assert.equal(dialogs.length, 2);
      assert.equal(await p.inputValue("#name"), "examples/fonts.calls");
      assert.equal(await p.isVisible("#changed"), false);
    } finally {
      delete dialogs.answer;
      await p.close();
    }
  });

  test("a dropped file plays, and the files it writes are offered as downloads", async () => {
    const text = "OpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetColor 13\nDrawOval 512 384 300 200 1\n!dump oval.dump\n";
    const transfer = await page.evaluateHandle(([t, n]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([t], n, { type: "text/plain" }));
      return dt;
    }, [text, "dropped.calls"]);
    await page.dispatchEvent("body", "dragenter", { dataTransfer: transfer });
    assert.equal(await page.isVisible("#drop"), true);
    await nextRun(page, () => page.dispatchEvent("body", "drop", { dataTransfer: transfer }));
    assert.equal(await page.isVisible("#drop"), false);
    assert.equal(await page.inputValue("#name"), "dropped.calls");
    const native = nativeOf("dropped.calls", text);
    await expectScreen(page, native.screen, "dropped.calls");
    const dump = await download(page, '#files a[download="oval.dump"]');
    assert.ok(dump.bytes.equals(fs.readFileSync(path.join(work, "oval.dump"))));
  });

  test("a file over a megabyte opens without filling the editor, runs from its bytes and saves whole", async () => {
    const bytes = Buffer.from(longScript(70000));
    assert.ok(bytes.length > 1 << 20);
    const file = workFile("big.calls", bytes);
    const native = runNative(file);
    assert.equal(native.status, 0, native.stderr);
    const resultLines = native.stdout.split("\n").length - 1;
    assert.ok(resultLines > 5000, "the fixture gives more result lines than the page shows");

    await openThroughPicker(page, file);
    assert.equal(await page.isVisible("#big-note"), true);
    assert.match(await page.textContent("#big-note"), /first 1,000 lines/);
    assert.equal(await page.$eval("#script", (s) => s.readOnly), true);
    assert.equal((await page.inputValue("#script")).split("\n").length - 1, 1000);
    assert.match(await page.textContent("#keep-note"), /not kept across reloads/);
    await expectScreen(page, native.screen, "big.calls");
    assert.equal((await page.textContent("#results")).split("\n").length, 5000);
    const results = await download(page, "#more-results a");
    assert.equal(results.bytes.toString("utf8"), native.stdout);
    const saved = await download(page, "#save-script");
    assert.ok(saved.bytes.equals(bytes), "the saved big script differs from the file");

    // On request, the whole file goes into the editor.
    await page.click("#edit-all");
    await page.waitForFunction(() => document.body.dataset.big === "false", null, { timeout: RUN_TIMEOUT });
    assert.equal(await page.inputValue("#script"), bytes.toString("latin1"));
    assert.equal(await page.$eval("#script", (s) => s.readOnly), false);
  });

  test("after a failed call the screen shows what was drawn up to it, with the error", async () => {
    // The bundled driver has no call that fails, so a stand-in worker gives
    // the page what the module gives for a fault: exit status 1, the error
    // of the failed line, and the screen as the calls before it left it.
    const stub = `
        postMessage({ type: "started" });
        const palette = new Uint8Array(48);
        [0,0,0, 0,0,0xaa, 0,0xaa,0, 0,0xaa,0xaa, 0xaa,0,0].forEach((v, i) => { palette[i] = v; });
        postMessage({ type: "ready", palette, via: "stub" });
        onmessage = ({ data }) => {
          const screen = new Uint8Array(1024 * 768);
          for (let y = 10; y <= 20; ++y) screen.fill(4, y * 1024 + 10, y * 1024 + 21);
          postMessage({ type: "done", id: data.id, ms: 1, runMs: 1, status: 1, files: [], screen,
            stdout: "OpenDisplay -> 0 [C0 8F EE EE EE EE EE EE] [00 EE EE EE EE EE EE EE]\\n",
            stderr: data.name + ":5: error: GetColor failed: no driver code at 0801:0003\\n" });
        };`;
    const faultPage = watch(await browser.context.newPage());
    await faultPage.addInitScript((body) => {
      localStorage.clear();
      const RealWorker = window.Worker;
      window.Worker = function (url, options) {
        if (String(url).endsWith("worker.js")) url = URL.createObjectURL(new Blob([body], { type: "text/javascript" }));
        return new RealWorker(url, options);
      };
    }, stub);
    try {
      await faultPage.goto(server.url);
      await firstRun(faultPage);
      assert.equal(await faultPage.evaluate(() => document.body.dataset.exit), "1");
      assert.match(await faultPage.textContent("#status"), /a call failed · exit 1/);
      const errors = await faultPage.$$eval("#errors li", (items) => items.map((li) => li.textContent));
      assert.equal(errors[0], "examples/demo.calls:5: error: GetColor failed: no driver code at 0801:0003");
      assert.match(errors[1], /up to the call that failed/);
      assert.deepEqual(await faultPage.$$eval("#gutter-lines .error", (d) => d.map((e) => e.textContent)), ["5"]);
      const shown = await canvasPixels(faultPage, STANDARD_PALETTE);
      assert.equal(shown[15 * WIDTH + 15], 4);
      assert.equal(shown[25 * WIDTH + 25], 0);
      assert.equal(await faultPage.evaluate(() => document.body.dataset.stale), "false");
    } finally {
      await faultPage.close();
    }
  });

  test("a script of 200,000 lines leaves the page responsive and stops by button or Escape, the picture stale", async () => {
    const lines = ["OpenDisplay out 1 out", "SetClipWindow 0 0 1023 767"];
    for (let i = 0; lines.length < 200000; ++i) lines.push(i % 2 ? `SetColor ${i % 16}` : "FillRect 0 0 1023 767");
    await setScript(page, lines.join("\n") + "\n", "huge.calls");
    for (const stop of [() => page.click("#stop"), () => page.keyboard.press("Escape")]) {
      await page.click("#run");
      await page.waitForFunction(() => document.body.dataset.state === "running");
      // The page answers a click while the script plays.
      await page.click("#scale-2", { timeout: 2000 });
      assert.equal(await page.getAttribute("#scale-2", "aria-pressed"), "true");
      assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
      // The gutter numbers the last line once scrolled there.
      await page.evaluate(() => {
        const s = document.getElementById("script");
        s.scrollTop = s.scrollHeight;
        s.dispatchEvent(new Event("scroll"));
      });
      assert.match(await page.textContent("#gutter-lines"), /200000/);
      await stop();
      await page.waitForFunction(() => document.body.dataset.state === "stopped");
      assert.match(await page.textContent("#status"), /stopped/);
      assert.equal(await page.evaluate(() => document.body.dataset.stale), "true");
      await page.click("#scale-1");
    }

    // A fresh runner takes the next script.
    const text = longScript(2000);
    await setScript(page, text, "after.calls");
    await nextRun(page, () => page.click("#run"));
    await expectScreen(page, nativeOf("after.calls", text).screen, "the run after a stop");
    assert.equal(await page.evaluate(() => document.body.dataset.stale), "false");
    assert.deepEqual(problems, []);
  });

  test("on a phone the screen sits above the editor, fitted to the width, and nothing overflows", async () => {
    const p = await freshPage(server.url, { width: 390, height: 844 });
    try {
      await firstRun(p);
      assert.ok(await p.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth),
        "the page is no wider than the window");
      assert.equal(await p.getAttribute("#scale-fit", "aria-pressed"), "true");
      const screen = await p.locator("#screen").boundingBox();
      const editor = await p.locator("#script").boundingBox();
      assert.ok(screen.y + screen.height <= editor.y, "the screen is above the editor");
      assert.ok(screen.width >= 340 && screen.x + screen.width <= 390, `the screen is ${screen.width} px wide`);
      assert.ok(Math.abs(screen.height - (screen.width * HEIGHT) / WIDTH) < 1);
      assert.ok(editor.width >= 300, `the editor is ${editor.width} px wide`);
    } finally {
      await p.close();
    }
  });

  test("in a 1366 x 768 window the fitted zoom shows the whole screen", async () => {
    const p = await freshPage(server.url, { width: 1366, height: 768 });
    try {
      await firstRun(p);
      assert.equal(await p.getAttribute("#scale-fit", "aria-pressed"), "true");
      const screen = await p.locator("#screen").boundingBox();
      const pane = await p.locator(".screen-wrap").boundingBox();
      assert.ok(screen.x >= pane.x && screen.y >= pane.y && screen.x + screen.width <= pane.x + pane.width + 0.5 &&
        screen.y + screen.height <= pane.y + pane.height + 0.5, "the whole screen shows in its pane");
      assert.ok(screen.y + screen.height <= 768.5);
      // The choice is kept.
      await p.click("#scale-1");
      await p.reload();
      await firstRun(p);
      assert.equal(await p.getAttribute("#scale-1", "aria-pressed"), "true");
    } finally {
      await p.close();
    }
  });

  test("it follows the system's light or dark preference, with readable text and a visible focus ring", async () => {
    const p = await freshPage();
    try {
      await firstRun(p);
      const backgrounds = [];
      for (const colorScheme of ["dark", "light"]) {
        await p.emulateMedia({ colorScheme });
        const look = await p.evaluate(() => {
          const css = (id, what) => getComputedStyle(document.getElementById(id))[what];
          const panel = getComputedStyle(document.querySelector(".bar")).backgroundColor;
          return {
            page: getComputedStyle(document.documentElement).backgroundColor,
            run: [css("run", "color"), css("run", "backgroundColor")],
            text: [getComputedStyle(document.querySelector("h1")).color, panel],
            dim: [css("status", "color"), panel],
          };
        });
        backgrounds.push(look.page);
        for (const [what, [fg, bg]] of Object.entries({ run: look.run, text: look.text, dim: look.dim })) {
          assert.ok(contrast(fg, bg) >= 4.5, `${colorScheme}: ${what} ${fg} on ${bg} is ${contrast(fg, bg).toFixed(2)}:1`);
        }
      }
      assert.notEqual(backgrounds[0], backgrounds[1]);

      await p.focus("#script");
      const ring = await p.$eval("#script", (s) => [getComputedStyle(s).outlineStyle, parseFloat(getComputedStyle(s).outlineWidth)]);
      assert.notEqual(ring[0], "none");
      assert.ok(ring[1] >= 2);

      // The canvas has a label, and a text alternative that sums up the view.
      assert.equal(await p.getAttribute("#screen", "role"), "img");
      assert.ok(await p.getAttribute("#screen", "aria-label"));
      const summaryId = await p.getAttribute("#screen", "aria-describedby");
      assert.match(await p.textContent(`#${summaryId}`), /1024 by 768 screen, as examples\/demo\.calls left it \(exit 0\): \w[^.]*%/);
    } finally {
      await p.close();
    }
  });
});

describe("the playground page from a server that gets its types wrong", () => {
  let browser;
  before(async () => {
    requireBuilt();
    browser = await launch();
  });
  after(() => browser?.close());

  async function pageFrom(options) {
    const server = await serve(site, options);
    const page = await browser.context.newPage();
    await page.goto(server.url);
    return { page, close: async () => { await page.close(); await server.close(); } };
  }

  const demo = () => runNative("examples/demo.calls", repo).screen;

  for (const [label, options, via] of [
    [".js as text/plain and .wasm as application/octet-stream",
      { types: { ".js": "text/plain", ".wasm": "application/octet-stream" } }, "fetch"],
    ["worker.js refused (application/octet-stream, nosniff)",
      { types: { ".js": "application/octet-stream" }, headers: { "worker.js": { "x-content-type-options": "nosniff" } } }, "fetch"],
  ]) {
    test(`${label}: the runner still starts and the demo draws`, async () => {
      const { page, close } = await pageFrom(options);
      try {
        await firstRun(page);
        assert.equal(await page.evaluate(() => document.body.dataset.runnerVia), via);
        await expectScreen(page, demo(), label);
      } finally {
        await close();
      }
    });
  }

  test("a module the server does not have: the page says so, and does not wait", async () => {
    const { page, close } = await pageFrom({ missing: ["svga1024.wasm"] });
    try {
      await page.waitForFunction(() => document.body.dataset.runner === "failed", null, { timeout: RUN_TIMEOUT });
      assert.match(await page.textContent("#status"), /svga1024\.wasm did not load: the server answered 404/);
      assert.equal(await page.isDisabled("#run"), true);
      assert.notEqual(await page.evaluate(() => document.body.dataset.state), "running");
    } finally {
      await close();
    }
  });

  test("a page script the browser refuses: the page names it", async () => {
    const { page, close } = await pageFrom({ types: { ".js": "text/plain" }, headers: { "app.js": { "x-content-type-options": "nosniff" } } });
    try {
      await page.waitForFunction(() => /did not load/.test(document.getElementById("status").textContent), null,
        { timeout: RUN_TIMEOUT });
      assert.match(await page.textContent("#status"), /^app\.js did not load/);
    } finally {
      await close();
    }
  });
});
