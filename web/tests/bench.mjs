// Size and speed of the playground: the module's size, plain and gzipped;
// a cold page load (navigation to the runner's module ready, and to the
// demo drawn); the demo played in the page against the same run natively
// (bench/script_bench.cpp). Prints the figures beside their targets. It
// fails when the module is over a size target (sizes do not depend on the
// machine; the times do, so they are reported, not enforced) or when a
// figure cannot be taken.
//
//   node web/tests/bench.mjs [--runs N]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

import { launch, serve } from "./browser.mjs";
import { repo, requireBuilt, site } from "./common.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 30;
const LOADS = 5;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const ms = (n) => `${n.toFixed(2)} ms`;

requireBuilt();
const wasm = fs.readFileSync(path.join(site, "svga1024.wasm"));
const glue = fs.readFileSync(path.join(site, "svga1024.js"));
const gz = (b) => zlib.gzipSync(b, { level: 9 }).length;
const sizeTargets = [
  ["wasm size", wasm.length, 300 * 1024],
  ["wasm gzipped", gz(wasm), 120 * 1024],
];
const figures = [
  ...sizeTargets.map(([name, size, limit]) => [name, kb(size), `<= ${limit / 1024} KB`, size <= limit]),
  ["glue js (gzipped)", `${kb(glue.length)} (${kb(gz(glue))})`, "", true],
];

const server = await serve(site);
const browser = await launch();
try {
  const ready = [];
  const drawn = [];
  for (let i = 0; i < LOADS; ++i) {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => Number(document.body.dataset.runs) >= 1, null, { timeout: 60000 });
    const t = await page.evaluate(() => ({ // times from this page's navigation
      ready: Number(document.body.dataset.readyAt),
      drawn: performance.now(),
    }));
    ready.push(t.ready);
    drawn.push(t.drawn);
    if (i < LOADS - 1) await page.close();
  }
  figures.push(["cold load to runner ready", `${ms(ready[0])} first, ${ms(median(ready))} median of ${LOADS}`, "", true]);
  figures.push(["cold load to demo drawn", `${ms(drawn[0])} first, ${ms(median(drawn))} median of ${LOADS}`, "", true]);

  const page = browser.context.pages().at(-1);
  const times = [];
  const worker = [];
  // Ten runs first, so that the engine has compiled the hot code fully.
  for (let i = -10; i < RUNS; ++i) {
    const runs = Number(await page.evaluate(() => document.body.dataset.runs));
    await page.click("#run");
    await page.waitForFunction((n) => Number(document.body.dataset.runs) > n, runs);
    const t = await page.evaluate(() => [document.body.dataset.runMs, document.body.dataset.workerMs]);
    if (i < 0) continue;
    times.push(Number(t[0]));
    worker.push(Number(t[1]));
  }
  // The fastest run is the one least disturbed by whatever else the
  // machine does; the median is given beside it.
  const inPage = Math.min(...times);
  figures.push(["demo in the page", `${ms(inPage)} fastest, ${ms(median(times))} median of ${RUNS} (the module's run, screen read included)`, "", true]);
  figures.push(["  with the worker's copies", `${ms(median(worker))} median`, "", true]);

  const bench = path.join(path.dirname(process.env.SVGA_CLI || path.join(repo, "build/release/svga1024")), "svga_bench");
  if (fs.existsSync(bench)) {
    const r = spawnSync(bench, ["--benchmark_filter=^BM_DemoScript$", "--benchmark_format=json",
      "--benchmark_repetitions=5"], { encoding: "utf8" });
    const results = r.status === 0
      ? JSON.parse(r.stdout).benchmarks.filter((b) => b.name === "BM_DemoScript" && b.run_type === "iteration") : [];
    if (results.length) {
      const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[results[0].time_unit];
      const native = Math.min(...results.map((b) => b.real_time * scale));
      figures.push(["demo natively (svga_bench)", `${ms(native)} fastest of ${results.length} repetitions`, "", true]);
      figures.push(["page against native", `${(inPage / native).toFixed(2)} x (fastest against fastest)`, "<= 2 x", inPage / native <= 2]);
    } else {
      figures.push(["demo natively (svga_bench)", `not measured: ${r.stderr.trim() || "no result"}`, "", false]);
    }
  } else {
    figures.push(["demo natively", `not measured: no ${bench}`, "", false]);
  }
} finally {
  await browser.close();
  await server.close();
}

const width = Math.max(...figures.map((f) => f[0].length));
console.log("svga1024 playground: size and speed");
for (const [name, value, target, met] of figures) {
  console.log(`  ${name.padEnd(width)}  ${value}${target ? `   (target ${target}: ${met ? "met" : "NOT met"})` : ""}`);
}
const over = sizeTargets.filter(([, size, limit]) => size > limit);
if (over.length) {
  for (const [name, size, limit] of over) console.error(`bench: ${name} is ${kb(size)}, over its target of ${limit / 1024} KB`);
  process.exitCode = 1;
}
