// A script is bytes, and the playground keeps it so: the editor shows each
// byte as the character with that code (Latin-1), and the text goes back to
// the same bytes, whatever they are. Two things a text box would change are
// carried around it: it turns every CR into a line break, so a CR shows as
// "␍"; and a file whose lines all end in CR LF shows them as plain line
// breaks and gets CR LF back. A character the editor holds above U+00FF,
// which no file put there (it was typed or pasted), becomes its UTF-8 bytes.
//
// Also here: the script as a link (deflate, then base64url), read back with
// a bound on its size. Shared by the page and the node tests.
"use strict";

const SVGA_CR_SHOWN = "\u240D";
const SVGA_CR_SHOWN_CODE = 0x240d;
const SVGA_LATIN1_CHUNK = 8192;

// Every LF is preceded by a CR, and there is at least one.
function svgaEndsInCrLf(bytes) {
  let lines = 0;
  for (let i = bytes.indexOf(0x0a); i !== -1; i = bytes.indexOf(0x0a, i + 1)) {
    if (i === 0 || bytes[i - 1] !== 0x0d) return false;
    ++lines;
  }
  return lines > 0;
}

// The editor's text for `bytes`: { text, crlf }.
function svgaTextOfBytes(bytes) {
  const crlf = svgaEndsInCrLf(bytes);
  const codes = new Uint16Array(bytes.length);
  let n = 0;
  for (let i = 0; i < bytes.length; ++i) {
    const b = bytes[i];
    if (b !== 0x0d) codes[n++] = b;
    else if (!(crlf && bytes[i + 1] === 0x0a)) codes[n++] = SVGA_CR_SHOWN_CODE;
  }
  const parts = [];
  for (let at = 0; at < n; at += SVGA_LATIN1_CHUNK) {
    parts.push(String.fromCharCode.apply(null, codes.subarray(at, Math.min(n, at + SVGA_LATIN1_CHUNK))));
  }
  return { text: parts.join(""), crlf };
}

// The bytes of the editor's `text`; `crlf` as svgaTextOfBytes gave it.
function svgaBytesOfText(text, crlf = false) {
  // At most three bytes for each UTF-16 unit: a BMP character in UTF-8.
  const out = new Uint8Array(3 * text.length);
  let n = 0;
  for (let i = 0; i < text.length; ++i) {
    let c = text.charCodeAt(i);
    if (c === 0x0a) {
      if (crlf) out[n++] = 0x0d;
      out[n++] = 0x0a;
    } else if (c <= 0xff) {
      out[n++] = c;
    } else if (c === SVGA_CR_SHOWN_CODE) {
      out[n++] = 0x0d;
    } else {
      // UTF-8, as TextEncoder writes it: a pair of surrogates is one code
      // point, a lone surrogate is U+FFFD.
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const low = text.charCodeAt(i + 1);
        if (low >= 0xdc00 && low <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
          ++i;
        }
      }
      if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x800) {
        out[n++] = 0xc0 | (c >> 6);
      } else if (c < 0x10000) {
        out[n++] = 0xe0 | (c >> 12);
        out[n++] = 0x80 | ((c >> 6) & 0x3f);
      } else {
        out[n++] = 0xf0 | (c >> 18);
        out[n++] = 0x80 | ((c >> 12) & 0x3f);
        out[n++] = 0x80 | ((c >> 6) & 0x3f);
      }
      out[n++] = 0x80 | (c & 0x3f);
    }
  }
  return out.slice(0, n);
}

// The bytes up to the end of line `lines` (all of them when there are
// fewer), and how many lines the bytes hold in all.
function svgaFirstLines(bytes, lines) {
  let total = 0;
  let end = bytes.length;
  for (let i = bytes.indexOf(0x0a); i !== -1; i = bytes.indexOf(0x0a, i + 1)) {
    if (++total === lines) end = i + 1;
  }
  if (bytes.length > 0 && bytes[bytes.length - 1] !== 0x0a) ++total;
  return { head: bytes.subarray(0, end), total };
}

function svgaBase64url(bytes) {
  const parts = [];
  for (let at = 0; at < bytes.length; at += SVGA_LATIN1_CHUNK) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + SVGA_LATIN1_CHUNK)));
  }
  return btoa(parts.join("")).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function svgaFromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error("not base64url");
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function svgaPipeBytes(bytes, transform, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(transform).getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel();
      throw new Error(`longer than ${limit} bytes`);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// The script's bytes as a link's text, and back. A link is only text
// someone gave us: what it holds is read up to `limit` bytes and no further.
const svgaLinkSupported = () => typeof CompressionStream === "function" && typeof DecompressionStream === "function";

async function svgaLinkOfBytes(bytes) {
  return svgaBase64url(await svgaPipeBytes(bytes, new CompressionStream("deflate-raw"), Infinity));
}

async function svgaBytesOfLink(text, limit) {
  return svgaPipeBytes(svgaFromBase64url(text), new DecompressionStream("deflate-raw"), limit);
}

if (typeof module === "object" && module.exports) {
  module.exports = {
    svgaTextOfBytes, svgaBytesOfText, svgaFirstLines, svgaBase64url, svgaFromBase64url, svgaLinkOfBytes, svgaBytesOfLink,
    svgaLinkSupported, SVGA_CR_SHOWN,
  };
}
