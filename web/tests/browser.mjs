// A static server for the site on 127.0.0.1 and Debian's Chromium driven by
// playwright-core (which never downloads a browser of its own).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";

import { tempDir } from "./common.mjs";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".calls": "text/plain; charset=utf-8",
  ".png": "image/png",
};

// Serves `root` on a free port of 127.0.0.1; only files inside it. As a
// misconfigured server would, it can send other types by file extension
// (`types`), other headers (`headers`, by file name) and answer 404 for
// files that are there (`missing`, file names).
export async function serve(root, { types = {}, headers = {}, missing = [] } = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const file = path.resolve(root, "." + decodeURIComponent(url.pathname).replace(/\/$/, "/index.html"));
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile() ||
        missing.includes(path.basename(file))) {
      res.writeHead(404).end("not found");
      return;
    }
    const ext = path.extname(file);
    res.writeHead(200, {
      "content-type": types[ext] ?? TYPES[ext] ?? "application/octet-stream",
      "cache-control": "no-store",
      ...headers[path.basename(file)],
    });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// Chromium from SVGA_CHROMIUM or CHROME_PATH, else the first of the usual
// names on PATH.
export function findChromium() {
  for (const v of [process.env.SVGA_CHROMIUM, process.env.CHROME_PATH]) if (v) return v;
  for (const name of ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable"]) {
    try {
      const found = execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
      if (found) return found;
    } catch {}
  }
  throw new Error("no Chromium found: install it (./setup --web) or set SVGA_CHROMIUM to its path");
}

// A headless Chromium with a fresh, empty profile; no network beyond the
// loopback server, nothing in the background.
export async function launch() {
  let chromium;
  try {
    ({ chromium } = await import("playwright-core"));
  } catch {
    throw new Error("playwright-core is missing: run ./setup --web (or npm ci in web/tests)");
  }
  const profile = tempDir("svga-chromium-");
  const args = [
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(), headless: true, args, acceptDownloads: true,
    viewport: { width: 1600, height: 1000 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The canvas's pixels mapped back to values 0-15 through the standard palette
// (-1 for a colour outside it).
export async function canvasPixels(page, palette) {
  const values = await page.evaluate((rgb) => {
    const c = document.getElementById("screen");
    const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const index = new Map();
    for (let i = 0; i < 16; ++i) index.set((rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2], i);
    let out = "";
    for (let i = 0; i < data.length; i += 4) {
      const v = index.get((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      out += v === undefined ? "g" : v.toString(16);
    }
    return out;
  }, Array.from(palette));
  return Uint8Array.from(values, (d) => (d === "g" ? 255 : parseInt(d, 16)));
}

// Decodes an 8-bit RGB or RGBA PNG (what a canvas writes) into width,
// height and RGB bytes.
export function decodePng(buffer) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!buffer.subarray(0, 8).equals(signature)) throw new Error("not a PNG");
  let width = 0, height = 0, channels = 0;
  const idat = [];
  for (let at = 8; at < buffer.length;) {
    const size = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const data = buffer.subarray(at + 8, at + 8 + size);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const [depth, color, , , interlace] = data.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (color !== 2 && color !== 6)) {
        throw new Error(`unexpected PNG form: depth ${depth}, colour type ${color}, interlace ${interlace}`);
      }
      channels = color === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      idat.push(data);
    }
    at += 12 + size;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = up[i];
      const c = i >= channels ? up[i - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`PNG filter ${filter}`);
      row[i] = (src[i] + p) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  return { width, height, rgb };
}
