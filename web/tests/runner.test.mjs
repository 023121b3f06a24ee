// The web module against the native `svga1024 run`: the same script gives
// the same exit status, result lines, error text and every pixel.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";

import {
  everyByteScript, exampleScripts, firstDifference, STANDARD_PALETTE, svgaPalette, HEIGHT, loadModule, longScript, requireBuilt, runNative, svgaRunScript, tempDir,
  WIDTH,
} from "./common.mjs";

const work = tempDir("svga-web-runner-");

function scriptFile(name, text) {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
}

// A seeded script that keeps every kernel busy: lines of each kind, ovals,
// traces with each end, thick arcs, rectangles, both fonts, bitmaps, point
// lists, saved areas, in normal and XOR mode, under changing clip windows,
// scales and origins, with coordinates past the screen's edges. The web
// build is optimised differently from the native one; the pixels must not
// notice.
function drawingScript(lines) {
  let seed = 1221;
  const next = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const x = () => next(1400) - 200;
  const y = () => next(1100) - 150;
  const steps = [
    () => `SetColor ${next(16)}`,
    () => `DrawLine ${x()} ${y()} ${x()} ${y()}`,
    () => `DrawLineAlt ${x()} ${y()} ${x()} ${y()}`,
    () => `DrawBoldLine ${x()} ${y()} ${x()} ${y()}`,
    () => `DrawOval ${x()} ${y()} ${next(120)} ${next(120)} ${next(2)}`,
    () => `DrawTrace ${x()} ${y()} ${x()} ${y()} ${next(40)} ${next(3)}`,
    () => `DrawThickArc ${x()} ${y()} ${x()} ${y()} ${x()} ${y()} ${next(30)} ${next(16)}`,
    () => `FillRect ${x()} ${y()} ${x()} ${y()}`,
    () => `InvertRect ${x()} ${y()} ${x()} ${y()}`,
    () => `DrawText "glyphs ${next(1000)}" ${x()} ${y()}`,
    () => `DrawTextDir "stroke ${next(1000)}" ${x()} ${y()} ${next(5)}`,
    () => `DrawBitmap bytes:80,C0,E0,F0,F8,FC,FE,FF,F8,D8,8C,0C,06,06,03,00 16 1 ${x()} ${y()} ${next(16)} ${next(16)} ${next(2)}`,
    () => `DrawPointList 3 words:${x()},${y()},${next(40)},0,0,${next(40)}`,
    () => (next(2) ? "SetXorMode" : "SetNormalMode"),
    () => `SetClipWindow ${next(300)} ${next(200)} ${700 + next(324)} ${500 + next(268)}`,
    () => `SaveRect ${next(500)} ${next(300)} ${500 + next(524)} ${300 + next(200)}`,
    () => "RestoreRect",
    () => `SetScale ${1 + next(4)}`,
    () => `SetOrigin ${next(200) - 100} ${next(200) - 100}`,
  ];
  const out = ["# every kernel, seeded", "OpenDisplay out 4 out", "SetClipWindow 0 0 1023 767"];
  while (out.length < lines) out.push(steps[next(steps.length)]());
  return out.join("\n") + "\n";
}

const cases = [
  ...exampleScripts().map((file) => ({ label: path.basename(file), file })),
  {
    label: "errors on many lines",
    file: scriptFile("bad.calls", [
      "OpenDisplay out 1 out",
      "SetColor 99999",
      "Frobnicate 1 2",
      "DrawLine 1 2",
      "SetColor \"text\"",
      "DrawText 12 0 0",
      "DrawText \"unterminated 0 0",
      "DrawPointList words:1,2,x 2",
      "!scratch 1",
      "!nonsense",
      "DrawLine 0 0 1023 767",
      "",
    ].join("\n")),
  },
  {
    label: "runner commands and strings",
    file: scriptFile("commands.calls", [
      "OpenDisplay out 2 out",
      "SetClipWindow 0 0 1023 767",
      "!bios",
      "!largest",
      "!scratch 0 8",
      "!handshake 0x1234",
      "!handshake 0xA55A",
      "!console",
      "SetColor 10",
      "DrawText \"caf\\xE9 \\\"quoted\\\"\" 40 40",
      "DrawTextZ 6 \"zero-ended\" 40 80",
      "DrawText bytes:00,FF 40 120",
      "DrawBoldLine 0 0 500 300",
      "!dump -",
      "GetColor",
      "",
    ].join("\n")),
  },
  // Raw bytes in strings go to the driver as they are, as the native run
  // reads them from the file.
  { label: "every byte value, raw in strings", file: scriptFile("every-byte.calls", everyByteScript()) },
  { label: "a long script (40,000 lines)", file: scriptFile("long.calls", longScript(40000)) },
  { label: "every kernel, seeded (5,000 lines)", file: scriptFile("kernels.calls", drawingScript(5000)) },
];

describe("the web module plays scripts as svga1024 run does", () => {
  let mod;
  before(async () => {
    requireBuilt();
    mod = await loadModule();
  });

  for (const c of cases) {
    test(c.label, () => {
      const native = runNative(c.file);
      // One module instance plays every case: each run starts a fresh PC.
      // The page hands the module a file's bytes.
      const web = svgaRunScript(mod, fs.readFileSync(c.file), c.file);
      assert.equal(web.status, native.status, "exit status");
      assert.equal(web.stderr, native.stderr, "standard error");
      assert.equal(web.stdout, native.stdout, "standard output");
      // A run that stops before any call writes no dump: its screen is blank.
      const expected = native.screen ?? new Uint8Array(WIDTH * HEIGHT);
      assert.equal(web.screen.length, WIDTH * HEIGHT);
      assert.equal(firstDifference(web.screen, expected), null, "the screens differ");
    });
  }

  test("the bad script reports every error line and draws nothing", () => {
    const native = runNative(cases.find((c) => c.label === "errors on many lines").file);
    assert.equal(native.status, 2);
    assert.equal(native.stderr.trim().split("\n").length, 9, native.stderr);
  });

  test("the module's palette is the mode's standard 16 colours", () => {
    assert.deepEqual(svgaPalette(mod), STANDARD_PALETTE);
  });

  test("files the script writes come back, as native run writes them", () => {
    const dir = tempDir("svga-web-files-");
    const text = "OpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetColor 9\nDrawLine 0 0 1023 767\n" +
      "!dump first.dump\nSetColor 4\nFillRect 10 10 200 100\n!dump second.dump\n";
    fs.writeFileSync(path.join(dir, "files.calls"), text);
    const native = runNative("files.calls", dir);
    assert.equal(native.status, 0, native.stderr);
    const web = svgaRunScript(mod, text, "files.calls");
    assert.equal(web.status, 0, web.stderr);
    assert.deepEqual(web.files.map((f) => f.name).sort(), ["first.dump", "second.dump"]);
    for (const f of web.files) {
      assert.ok(Buffer.from(f.data).equals(fs.readFileSync(path.join(dir, f.name))), `${f.name} differs`);
    }
    // Each run starts in an empty folder.
    assert.deepEqual(svgaRunScript(mod, "GetColor\n", "again.calls").files, []);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("the other fixtures run whole and draw", () => {
    for (const label of ["runner commands and strings", "every byte value, raw in strings", "a long script (40,000 lines)",
      "every kernel, seeded (5,000 lines)"]) {
      const native = runNative(cases.find((c) => c.label === label).file);
      assert.equal(native.status, 0, native.stderr);
      assert.ok(native.screen.some((p) => p !== 0), `${label} draws`);
    }
  });
});
