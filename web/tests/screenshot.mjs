// Writes the README's pictures of the playground: the page in headless
// Chromium with the demo drawn and the pointer over the screen, and the
// board mode with the example board open, the driver's crosshair under the
// pointer and a measurement between two pads.
//
//   node web/tests/screenshot.mjs [SCRIPT.png [BOARD.png]]
//   (default web/playground.png and web/board.png)
import path from "node:path";

import { launch, serve } from "./browser.mjs";
import { repo, requireBuilt, site } from "./common.mjs";

const out = path.resolve(process.argv[2] || path.join(repo, "web/playground.png"));
const boardOut = path.resolve(process.argv[3] || path.join(repo, "web/board.png"));
requireBuilt();
const server = await serve(site);
const browser = await launch();
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.setViewportSize({ width: 1600, height: 820 });
  await page.goto(server.url);
  await page.waitForFunction(() => Number(document.body.dataset.runs) >= 1, null, { timeout: 60000 });
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.move(box.x + 210.5, box.y + 40.5);
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);

  const board = await browser.context.newPage();
  await board.setViewportSize({ width: 1600, height: 900 });
  await board.goto(server.url + "?board=example");
  const idle = () => board.waitForFunction(() => document.body.dataset.boardIdle === "true" &&
    document.body.dataset.state !== "running", null, { timeout: 60000 });
  await board.waitForFunction(() => Number(document.body.dataset.boardDraws) >= 1, null, { timeout: 60000 });
  await board.click("#scale-fit");
  await board.click("#measure");
  // The fitted view is 2 mil a pixel from (-24, -68): the DIP's pins 1 and 8.
  const at = async (x, y) => {
    const b = await board.locator("#screen").boundingBox();
    return { x: b.x + ((x + 24) / 2 + 0.5) * (b.width / 1024), y: b.y + (768 - (y + 68) / 2 + 0.5) * (b.height / 768) };
  };
  for (const [x, y] of [[400, 900], [400, 600]]) {
    const p = await at(x, y);
    await board.mouse.click(p.x, p.y);
  }
  const p = await at(1150, 420);
  await board.mouse.move(p.x, p.y);
  await idle();
  await board.screenshot({ path: boardOut });
  console.log(`wrote ${boardOut}`);
} finally {
  await browser.close();
  await server.close();
}
