// Helpers for the line, rectangle, point and bold-line tests: reference
// pixel sets computed by the plain iterative rules of the rasterisers, and a
// fast reader of the lit pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace svga::test {

// The pixels of the general line walk, in drawing order: one pixel per step
// of the major coordinate from (u0, v0) to u1 (u0 <= u1), the minor one
// stepping when the error term, tested before its update, is positive.
inline std::vector<std::pair<int64_t, int64_t>> RefWalk(int64_t u0, int64_t v0, int64_t u1, int64_t v1) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const int64_t a = u1 - u0;
  const int64_t b = std::abs(v1 - v0);
  const int64_t step = v0 <= v1 ? 1 : -1;
  int64_t e = 2 * b - a;
  int64_t v = v0;
  for (int64_t u = u0; u <= u1; ++u) {
    out.push_back({u, v});
    if (e > 0) {
      v += step;
      e += 2 * b - 2 * a;
    } else {
      e += 2 * b;
    }
  }
  return out;
}

// The solid line (x0, y0)-(x1, y1) as the four cases draw it, unclipped.
inline std::vector<Pixel> RefLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  std::vector<Pixel> out;
  const int64_t ax = std::abs(x1 - x0);
  const int64_t ay = std::abs(y1 - y0);
  if (ax >= ay) {
    if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
    for (auto [x, y] : RefWalk(x0, y0, x1, y1)) out.push_back({static_cast<int>(x), static_cast<int>(y)});
  } else {
    if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
    for (auto [y, x] : RefWalk(y0, x0, y1, x1)) out.push_back({static_cast<int>(x), static_cast<int>(y)});
  }
  return out;
}

// The dashed line: x-major whenever ax >= ay, pixels 0 and 1 of every four
// counted from the drawing start.
inline std::vector<Pixel> RefDashed(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  std::vector<Pixel> walk = RefLine(x0, y0, x1, y1);
  std::vector<Pixel> out;
  for (size_t i = 0; i < walk.size(); ++i)
    if (i % 4 < 2) out.push_back(walk[i]);
  return out;
}

inline PixelSet OnScreenOnly(const std::vector<Pixel>& pixels) {
  PixelSet s;
  for (const Pixel& p : pixels)
    if (p.first >= 0 && p.first < 1024 && p.second >= 0 && p.second < 768) s.insert(p);
  return s;
}

inline PixelSet SetOf(const std::vector<Pixel>& pixels) { return PixelSet(pixels.begin(), pixels.end()); }

inline PixelSet Rect(int x0, int y0, int x1, int y1) {
  PixelSet s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

// Every pixel of the screen rows whose value is not 0, read a plane word at
// a time.
inline PixelSet LitPixels(platform::Adapter& a) {
  PixelSet s;
  for (uint32_t addr = 0; addr < 768 * 128; ++addr) {
    const uint32_t w = a.Word(addr);
    if (w == 0) continue;
    const auto any = static_cast<uint8_t>(w | w >> 8 | w >> 16 | w >> 24);
    for (int bit = 0; bit < 8; ++bit)
      if (any & (0x80 >> bit)) s.insert({static_cast<int>(addr % 128) * 8 + bit, static_cast<int>(addr / 128)});
  }
  return s;
}

// Off-screen video memory, B000h:8000h to B000h:FFFFh, which no line,
// rectangle or dot may touch.
inline std::vector<uint32_t> OffScreenWords(platform::Adapter& a) {
  std::vector<uint32_t> v;
  for (uint32_t addr = 768 * 128; addr < platform::Adapter::kAddressCount; ++addr) v.push_back(a.Word(addr));
  return v;
}

inline std::string Show(const PixelSet& s, size_t limit = 12) {
  std::string out = "{";
  size_t n = 0;
  for (const Pixel& p : s) {
    if (n++ == limit) {
      out += " ...";
      break;
    }
    out += " (" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  }
  return out + " } (" + std::to_string(s.size()) + " pixels)";
}

// The difference of two pixel sets, for failure messages.
inline std::string Difference(const PixelSet& got, const PixelSet& want) {
  PixelSet extra, missing;
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::inserter(extra, extra.end()));
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::inserter(missing, missing.end()));
  return "extra " + Show(extra) + ", missing " + Show(missing);
}

// Fills the screen rows with a seeded pattern of pixel values.
inline void FillScreen(platform::Adapter& a, uint32_t seed) {
  uint32_t s = seed * 2654435761u + 1;
  for (uint32_t addr = 0; addr < 768 * 128; ++addr) {
    s = s * 1664525u + 1013904223u;
    a.SetWord(addr, s);
  }
}

}  // namespace svga::test
