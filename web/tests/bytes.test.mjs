// The page's bytes and text: a file goes into the editor and back to the
// same bytes, and a link holds the same bytes, read with a bound.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, test } from "node:test";

import { everyByteScript, repo } from "./common.mjs";

// The source copy: these tests need no build.
const bytes = createRequire(import.meta.url)(path.join(repo, "web/site/bytes.js"));
const latin1 = (s) => Uint8Array.from(Buffer.from(s, "latin1"));

// What a textarea does to its value: every CR LF and lone CR becomes LF.
const throughTextarea = (text) => text.replace(/\r\n?/g, "\n");

describe("a file's bytes through the editor's text", () => {
  const cases = [
    ["every byte value", Uint8Array.from(everyByteScript())],
    ["lines ending in CR LF", latin1("OpenDisplay out 1 out\r\nSetColor 3\r\n")],
    ["CR LF with a CR before it and a lone CR", latin1("a\r\r\nb\rc\r\n")],
    ["CR LF, and one LF alone", latin1("a\r\nb\nc\r\n")],
    ["a CR at the very end", latin1("DrawText \"x\" 0 0\r")],
    ["nothing", new Uint8Array(0)],
    ["raw high bytes in a string", latin1("DrawText \"\xd2\xc5\xd3\" 1 2\n")],
  ];
  for (const [label, file] of cases) {
    test(label, () => {
      const { text, crlf } = bytes.svgaTextOfBytes(file);
      assert.equal(throughTextarea(text), text, "the text holds no CR that a textarea would change");
      assert.deepEqual(bytes.svgaBytesOfText(throughTextarea(text), crlf), file);
    });
  }

  test("a file whose lines all end in CR LF shows plain line breaks and keeps its CR LF for new lines", () => {
    const { text, crlf } = bytes.svgaTextOfBytes(latin1("a\r\nb\r\n"));
    assert.equal(crlf, true);
    assert.equal(text, "a\nb\n");
    assert.deepEqual(bytes.svgaBytesOfText(text + "c\n", crlf), latin1("a\r\nb\r\nc\r\n"));
  });

  test("a lone CR shows as a mark, and a byte above 7Fh as its Latin-1 character", () => {
    const mark = bytes.SVGA_CR_SHOWN;
    assert.deepEqual(bytes.svgaTextOfBytes(latin1("\xe9\r\n\rx\n")), { text: `\u00e9${mark}\n${mark}x\n`, crlf: false });
  });

  test("characters no file put there become UTF-8", () => {
    for (const s of ["\u20ac", "\u{1F600}", "a\u0100b", "\ud800", "x\udc00y"]) {
      assert.deepEqual(bytes.svgaBytesOfText(s), new Uint8Array(new TextEncoder().encode(s)), JSON.stringify(s));
    }
  });

  test("the first lines of a file, and its line count", () => {
    const file = latin1("1\n2\n3\n4");
    assert.deepEqual([...bytes.svgaFirstLines(file, 2).head], [...latin1("1\n2\n")]);
    assert.equal(bytes.svgaFirstLines(file, 2).total, 4);
    assert.equal(bytes.svgaFirstLines(file, 10).head.length, file.length);
    assert.equal(bytes.svgaFirstLines(latin1("1\n2\n"), 10).total, 2);
  });
});

describe("the script as a link", () => {
  test("every byte value packs and unpacks to the same bytes, in base64url", async () => {
    const file = Uint8Array.from(everyByteScript());
    const link = await bytes.svgaLinkOfBytes(file);
    assert.match(link, /^[A-Za-z0-9_-]+$/);
    assert.deepEqual(await bytes.svgaBytesOfLink(link, 1 << 20), file);
  });

  test("base64url round trips for every length", () => {
    for (let n = 0; n < 8; ++n) {
      const b = Uint8Array.from({ length: n }, (_, i) => 250 + i);
      assert.deepEqual(bytes.svgaFromBase64url(bytes.svgaBase64url(b)), b);
    }
  });

  test("a link that unpacks past the bound, or is damaged, is refused", async () => {
    const zeros = await bytes.svgaLinkOfBytes(new Uint8Array(1 << 20));
    await assert.rejects(bytes.svgaBytesOfLink(zeros, 1000), /longer than 1000 bytes/);
    await assert.rejects(bytes.svgaBytesOfLink("not+base64", 1000), /base64url/);
    await assert.rejects(bytes.svgaBytesOfLink("AAAAAAAA", 1000));
  });
});
