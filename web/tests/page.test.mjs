// The playground page in headless Chromium: what a user does with it gives
// what `svga1024 run` gives for the same script.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { canvasPixels, decodePng, launch, serve } from "./browser.mjs";
import {
  firstDifference, HEIGHT, longScript, repo, requireBuilt, runNative, site, STANDARD_PALETTE, tempDir, WIDTH,
} from "./common.mjs";

const work = tempDir("svga-web-page-");
const RUN_TIMEOUT = 60000;

// Native run of `text` saved as `name` in the work folder, named as the
// page names it.
function nativeOf(name, text) {
  fs.writeFileSync(path.join(work, name), text);
  return runNative(name, work);
}

describe("the playground page", () => {
  let server, browser, page;
  const problems = [];

  // Resolves when the page has finished one more run than it had.
  async function nextRun(action) {
    const runs = Number(await page.evaluate(() => document.body.dataset.runs || 0));
    await action();
    await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, runs, { timeout: RUN_TIMEOUT });
  }

  async function setScript(text, name) {
    await page.evaluate(([t, n]) => {
      const s = document.getElementById("script");
      s.value = t;
      s.dispatchEvent(new Event("input"));
      document.getElementById("name").value = n;
    }, [text, name]);
  }

  async function expectScreen(expected, what) {
    const shown = await canvasPixels(page, STANDARD_PALETTE);
    assert.equal(firstDifference(shown, expected), null, `${what}: the canvas differs from the native screen`);
  }

  before(async () => {
    requireBuilt();
    server = await serve(site);
    browser = await launch();
    page = browser.context.pages()[0] ?? (await browser.context.newPage());
    page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
    page.on("response", (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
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
  });

  test("the demo's canvas and result lines equal the native run's", async () => {
    await nextRun(() => page.click('button[data-example="demo.calls"]'));
    const native = runNative("examples/demo.calls", repo);
    assert.equal(native.status, 0);
    await expectScreen(native.screen, "demo");
    assert.equal(await page.textContent("#results"), native.stdout.replace(/\n$/, ""));
    assert.match(await page.textContent("#status"), /exit 0/);
  });

  test("the pointer readout gives the device x, y and pixel value", async () => {
    const native = runNative("examples/demo.calls", repo);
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
    await page.click("#scale-1");
  });

  test("a script typed with the keyboard redraws in live mode", async () => {
    await setScript("", "typed.calls");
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
    await expectScreen(native.screen, "typed script");
    assert.equal(await page.textContent("#results"), native.stdout.replace(/\n$/, ""));
    await page.uncheck("#live");
  });

  test("a bad line shows the runner's message with that line marked", async () => {
    const text = "OpenDisplay out 1 out\nSetColor 14\nDrawLine 1 2 3\nDrawLine 0 0 100 100\n";
    const before = await canvasPixels(page, STANDARD_PALETTE);
    await setScript(text, "bad.calls");
    await nextRun(() => page.click("#run"));
    // Nothing was called, so the screen of the last run stays.
    await expectScreen(before, "after a script with errors");
    const native = nativeOf("bad.calls", text);
    assert.equal(native.status, 2);
    const shown = await page.$$eval("#errors li", (items) => items.map((li) => li.textContent));
    assert.deepEqual(shown, native.stderr.trim().split("\n"));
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

  test("a file opened through the picker plays", async () => {
    const file = path.join(repo, "examples/fonts.calls");
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
    await nextRun(() => chooser.setFiles(file));
    assert.equal(await page.inputValue("#name"), "fonts.calls");
    assert.equal(await page.inputValue("#script"), fs.readFileSync(file, "utf8"));
    await expectScreen(runNative(file).screen, "fonts.calls");
  });

  test("the PNG download decodes to the screen's pixels, and the script saves as it stands", async () => {
    const [png] = await Promise.all([page.waitForEvent("download"), page.click("#save-png")]);
    assert.equal(png.suggestedFilename(), "fonts.png");
    const image = decodePng(fs.readFileSync(await png.path()));
    assert.equal(image.width, WIDTH);
    assert.equal(image.height, HEIGHT);
    const colours = new Map();
    for (let i = 0; i < 16; ++i) colours.set(STANDARD_PALETTE.slice(3 * i, 3 * i + 3).join(","), i);
    const values = new Uint8Array(WIDTH * HEIGHT);
    for (let i = 0; i < values.length; ++i) values[i] = colours.get(image.rgb.slice(3 * i, 3 * i + 3).join(",")) ?? 255;
    assert.equal(firstDifference(values, runNative(path.join(repo, "examples/fonts.calls")).screen), null);

    const [script] = await Promise.all([page.waitForEvent("download"), page.click("#save-script")]);
    assert.equal(script.suggestedFilename(), "fonts.calls");
    assert.equal(fs.readFileSync(await script.path(), "utf8"), await page.inputValue("#script"));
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
    await nextRun(() => page.dispatchEvent("body", "drop", { dataTransfer: transfer }));
    assert.equal(await page.isVisible("#drop"), false);
    assert.equal(await page.inputValue("#name"), "dropped.calls");
    const native = nativeOf("dropped.calls", text);
    await expectScreen(native.screen, "dropped.calls");
    const [dump] = await Promise.all([page.waitForEvent("download"), page.click('#files a[download="oval.dump"]')]);
    assert.ok(fs.readFileSync(await dump.path()).equals(fs.readFileSync(path.join(work, "oval.dump"))));
  });

  test("after a failed call the screen shows what was drawn up to it, with the error", async () => {
    // The bundled driver has no call that fails, so a stand-in worker gives
    // the page what the module gives for a fault: exit status 1, the error
    // of the failed line, and the screen as the calls before it left it.
    const faultPage = await browser.context.newPage();
    const stub = `
        const palette = new Uint8Array(48);
        [0,0,0, 0,0,0xaa, 0,0xaa,0, 0,0xaa,0xaa, 0xaa,0,0].forEach((v, i) => { palette[i] = v; });
        postMessage({ type: "ready", palette });
        onmessage = ({ data }) => {
          const screen = new Uint8Array(1024 * 768);
          for (let y = 10; y <= 20; ++y) screen.fill(4, y * 1024 + 10, y * 1024 + 21);
          postMessage({ type: "done", id: data.id, ms: 1, runMs: 1, status: 1, files: [], screen,
            stdout: "OpenDisplay -> 0 [C0 8F EE EE EE EE EE EE] [00 EE EE EE EE EE EE EE]\\n",
            stderr: data.name + ":5: error: GetColor failed: no driver code at 0801:0003\\n" });
        };`;
    await faultPage.addInitScript((body) => {
      const RealWorker = window.Worker;
      window.Worker = function (url, options) {
        if (String(url).endsWith("worker.js")) url = URL.createObjectURL(new Blob([body], { type: "text/javascript" }));
        return new RealWorker(url, options);
      };
    }, stub);
    try {
      await faultPage.goto(server.url);
      await faultPage.waitForFunction(() => Number(document.body.dataset.runs) >= 1, null, { timeout: RUN_TIMEOUT });
      assert.equal(await faultPage.evaluate(() => document.body.dataset.exit), "1");
      assert.match(await faultPage.textContent("#status"), /a call failed · exit 1/);
      const errors = await faultPage.$$eval("#errors li", (items) => items.map((li) => li.textContent));
      assert.equal(errors[0], "examples/demo.calls:5: error: GetColor failed: no driver code at 0801:0003");
      assert.match(errors[1], /up to the call that failed/);
      assert.deepEqual(await faultPage.$$eval("#gutter-lines .error", (d) => d.map((e) => e.textContent)), ["5"]);
      const shown = await canvasPixels(faultPage, STANDARD_PALETTE);
      assert.equal(shown[15 * WIDTH + 15], 4);
      assert.equal(shown[25 * WIDTH + 25], 0);
    } finally {
      await faultPage.close();
    }
  });

  test("a script of 200,000 lines leaves the page responsive and can be stopped", async () => {
    const lines = ["OpenDisplay out 1 out", "SetClipWindow 0 0 1023 767"];
    for (let i = 0; lines.length < 200000; ++i) lines.push(i % 2 ? `SetColor ${i % 16}` : "FillRect 0 0 1023 767");
    await setScript(lines.join("\n") + "\n", "huge.calls");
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
    await page.click("#stop");
    await page.waitForFunction(() => document.body.dataset.state === "stopped");
    assert.match(await page.textContent("#status"), /stopped/);
    await page.click("#scale-1");

    // A fresh runner takes the next script.
    const text = longScript(2000);
    await setScript(text, "after.calls");
    await nextRun(() => page.click("#run"));
    await expectScreen(nativeOf("after.calls", text).screen, "the run after a stop");
    assert.deepEqual(problems, []);
  });
});
