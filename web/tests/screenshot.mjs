// Writes the README's picture of the playground: the page in headless
// Chromium with the demo drawn and the pointer over the screen.
//
//   node web/tests/screenshot.mjs [OUT.png]   (default web/playground.png)
import path from "node:path";

import { launch, serve } from "./browser.mjs";
import { repo, requireBuilt, site } from "./common.mjs";

const out = path.resolve(process.argv[2] || path.join(repo, "web/playground.png"));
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
} finally {
  await browser.close();
  await server.close();
}
