// What keeps the page's script across reloads: local storage, through
// calls that report rather than throw where the browser has none or it is
// full, and the script a link's address holds (bytes.js packs and unpacks
// it).
"use strict";

// A link's script is unpacked up to this size and no further.
const LINK_SCRIPT_LIMIT = 16 << 20;

// The value kept under `key`, or null.
function storageGet(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// "" when kept, else why not.
function storageSet(key, value) {
  try {
    localStorage.setItem(key, value);
    return "";
  } catch (e) {
    return e && e.name === "QuotaExceededError" ? "local storage is full" : "local storage is not available";
  }
}

function storageRemove(...keys) {
  try {
    for (const key of keys) localStorage.removeItem(key);
  } catch {
    // Nothing to free.
  }
}

// The script a link holds, or null when it holds none; throws when it
// holds one that cannot be read.
async function scriptReadLink(hash) {
  const params = new URLSearchParams(hash.slice(1));
  const packed = params.get("z");
  if (packed === null) return null;
  if (!svgaLinkSupported()) throw new Error("this browser cannot unpack it");
  const bytes = await svgaBytesOfLink(packed, LINK_SCRIPT_LIMIT).catch((e) => {
    throw new Error(/longer than/.test(e.message) ? `it unpacks to more than ${megabytes(LINK_SCRIPT_LIMIT)}` : "it is damaged");
  });
  return { bytes, name: params.get("name") || "untitled.calls" };
}
