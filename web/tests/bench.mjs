// Size and speed of the playground: each module's size, plain and
// gzipped; a cold page load (navigation to the runner's module ready, and
// to the demo drawn); the demo played in the page against the same run
// natively (bench/script_bench.cpp); the board mode's redraw of ekf2's l0,
// l1, gnd, sieb0 and stp0 at their fitted view against native plan and
// draw of the same view (board/bench/viewer_bench.cpp; the layers come
// with ./setup --peers). Prints the figures beside their targets. It fails
// when a module is over a size target (sizes do not depend on the machine;
// the times do, so they are reported, not enforced) or when a figure
// cannot be taken.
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
const gz = (b) => zlib.gzipSync(b, { level: 9 }).length;
// Each mode loads its own module: scripts svga1024, boards svga1024-board.
const sizeTargets = [];
const figures = [];
for (const [label, file] of [["wasm", "svga1024"], ["board wasm", "svga1024-board"]]) {
  const wasm = fs.readFileSync(path.join(site, `${file}.wasm`));
  const glue = fs.readFileSync(path.join(site, `${file}.js`));
  const targets = [[`${label} size`, wasm.length, 420 * 1024], [`${label} gzipped`, gz(wasm), 170 * 1024]];
  sizeTargets.push(...targets);
  figures.push(...targets.map(([name, size, limit]) => [name, kb(size), `<= ${limit / 1024} KB`, size <= limit]));
  figures.push([`${label}'s glue js (gzipped)`, `${kb(glue.length)} (${kb(gz(glue))})`, "", true]);
}
const EKF2 = "/usr/share/doc/gerbv/examples/ekf2";
const EKF2_LAYERS = ["l0.grb", "l1.grb", "gnd.grb", "sieb0.grb", "stp0.grb"];

// The fastest real time of a benchmark of `program`, in ms, or a reason.
function nativeFastest(program, name) {
  if (!fs.existsSync(program)) return { why: `no ${program}` };
  const r = spawnSync(program, [`--benchmark_filter=^${name}(/|$)`, "--benchmark_format=json", "--benchmark_repetitions=5"],
    { encoding: "utf8" });
  let results = [];
  try {
    results = JSON.parse(r.stdout).benchmarks.filter((b) => b.run_name?.startsWith(name) && b.run_type === "iteration" &&
      !b.error_occurred);
  } catch {
    // No JSON: the reason is on standard error.
  }
  if (!results.length) return { why: r.stderr.trim() || "no result" };
  const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[results[0].time_unit];
  return { ms: Math.min(...results.map((b) => b.real_time * scale)), count: results.length };
}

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

  const buildDir = path.dirname(process.env.SVGA_CLI || path.join(repo, "build/release/svga1024"));
  const demo = nativeFastest(path.join(buildDir, "svga_bench"), "BM_DemoScript");
  if (demo.ms) {
    figures.push(["demo natively (svga_bench)", `${ms(demo.ms)} fastest of ${demo.count} repetitions`, "", true]);
    figures.push(["page against native", `${(inPage / demo.ms).toFixed(2)} x (fastest against fastest)`, "<= 2 x", inPage / demo.ms <= 2]);
  } else {
    figures.push(["demo natively (svga_bench)", `not measured: ${demo.why}`, "", false]);
  }

  // The board mode: ekf2's five layers opened through the file input, then
  // the fitted view drawn again and again (a panned view between, so that
  // each is a fresh plan and draw on a fresh PC).
  if (EKF2_LAYERS.every((f) => fs.existsSync(path.join(EKF2, f)))) {
    const board = await browser.context.newPage();
    await board.goto(server.url + "?board=open");
    await board.waitForFunction(() => document.body.dataset.mode === "board" && document.body.dataset.ready === "true",
      null, { timeout: 60000 });
    const draws = () => board.evaluate(() => Number(document.body.dataset.boardDraws || 0));
    const nextDraw = async (action) => {
      const n = await draws();
      await action();
      await board.waitForFunction((k) => Number(document.body.dataset.boardDraws || 0) > k &&
        document.body.dataset.boardIdle === "true", n, { timeout: 60000 });
    };
    const [chooser] = await Promise.all([board.waitForEvent("filechooser"), board.click("#open")]);
    await nextDraw(() => chooser.setFiles(EKF2_LAYERS.map((f) => path.join(EKF2, f))));
    await board.locator("#screen").focus();
    const redraws = [];
    const jobs = [];
    for (let i = -5; i < RUNS; ++i) {
      await nextDraw(() => board.keyboard.press("ArrowRight"));
      await nextDraw(() => board.keyboard.press("Home"));
      const t = await board.evaluate(() => [document.body.dataset.boardPlanMs, document.body.dataset.boardDrawMs,
        document.body.dataset.boardMs]);
      if (i < 0) continue;
      redraws.push(Number(t[0]) + Number(t[1]));
      jobs.push(Number(t[2]));
    }
    const view = (await board.textContent("#board-view")).replace(/;.*/, "");
    const fastest = Math.min(...redraws);
    figures.push(["ekf2 redraw in the page", `${ms(fastest)} fastest, ${ms(median(redraws))} median of ${RUNS} ` +
      `(plan and draw in the module; ${view})`, "", true]);
    figures.push(["  the whole job in the worker", `${ms(Math.min(...jobs))} fastest, ${ms(median(jobs))} median`, "", true]);
    const native = nativeFastest(path.join(buildDir, "board/svga_board_bench"), "BM_ViewerRedrawEkf2");
    if (native.ms) {
      figures.push(["ekf2 redraw natively (svga_board_bench)", `${ms(native.ms)} fastest of ${native.count} repetitions`, "", true]);
      figures.push(["board page against native", `${(fastest / native.ms).toFixed(2)} x (fastest against fastest)`, "<= 2 x",
        fastest / native.ms <= 2]);
    } else {
      figures.push(["ekf2 redraw natively", `not measured: ${native.why}`, "", false]);
    }
  } else {
    figures.push(["ekf2 redraw", `not measured: ${EKF2} is missing (./setup --peers installs it)`, "", true]);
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
