// The stroke font: glyphs as lists of relative pen steps in font units, the
// printable characters 20h to 7Fh, the drawing symbols at 00h to 15h and an
// alternate, larger symbol set.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace svga {

// A StrokeStep word: bits 0-7 dx (signed), bits 8-14 dy (signed, 7 bits),
// bit 15 the pen (1 draws a line to the new point, 0 moves there). Font
// units: x grows to the right, y downwards, so a negative dy goes up. The
// word 0000h ends a list; a pen-down step of (0, 0), 8000h, does not.
inline constexpr uint16_t kStrokeEnd = 0x0000;
inline constexpr uint16_t kStrokePen = 0x8000;

constexpr uint16_t EncodeStrokeStep(int dx, int dy, bool pen) {
  if (dx < -128 || dx > 127) throw "dx does not fit in 8 bits";
  if (dy < -64 || dy > 63) throw "dy does not fit in 7 bits";
  if (!pen && dx == 0 && dy == 0) throw "a move of (0, 0) would end the list";
  return static_cast<uint16_t>((pen ? kStrokePen : 0) | ((dy & 0x7F) << 8) | (dx & 0xFF));
}

struct StrokeStepFields {
  int dx;
  int dy;
  bool pen;
};

constexpr StrokeStepFields DecodeStrokeStep(uint16_t w) {
  const int dx = (w & 0xFF) >= 0x80 ? (w & 0xFF) - 0x100 : (w & 0xFF);
  const int dy7 = (w >> 8) & 0x7F;
  return {dx, dy7 >= 0x40 ? dy7 - 0x80 : dy7, (w & kStrokePen) != 0};
}

// The glyphs as paths: points relative to the glyph's start (on the
// baseline at its left edge), each drawn to from the point before, or moved
// to when written with a leading "m". StrokeData is built from them.
namespace stroke_paths {

// 00h to 15h: the drawing symbols.
inline constexpr std::array<std::string_view, 22> kSymbols = {
    "8,0 0,-3 0,0",                                       // 00h right triangle, upright side left
    "8,0 8,-3 0,0",                                       // 01h right triangle, upright side right
    "8,-3 0,-6 m0,-3 8,-3",                               // 02h arrowhead right, line to its tip
    "m8,0 0,-3 8,-6 m8,-3 0,-3",                          // 03h arrowhead left, line to its tip
    "m8,0 0,-3 8,-6 m0,-3 18,-3 10,-6 m10,0 18,-3",       // 04h double arrowhead
    "8,-3 0,-6",                                          // 05h chevron right
    "m8,0 0,-3 8,-6",                                     // 06h chevron left
    "6,-6 m0,-6 6,0",                                     // 07h cross
    "0,-5 1,-6 3,-6 4,-5 4,0",                            // 08h arch
    "m3,0 6,-6 0,-6 3,0",                                 // 09h triangle down
    "0,-6 6,-3 0,0",                                      // 0Ah triangle right
    "m6,0 6,-6 0,-3 6,0",                                 // 0Bh triangle left
    "6,0 m3,0 6,-3 3,-6 0,-3 3,0 m0,-3 6,-3",             // 0Ch diamond, waist and base
    "m3,0 6,-3 3,-6 0,-3 3,0 m0,-3 6,-3 m6,-6 0,-6",      // 0Dh diamond, waist and top
    "m3,0 6,-3 3,-6 0,-3 3,0",                            // 0Eh diamond
    "m3,0 6,-3 3,-6 0,-3 3,0 m0,-6 6,-6",                 // 0Fh diamond and top
    "6,0 m3,0 6,-3 3,-6 0,-3 3,0",                        // 10h diamond and base
    "m0,-6 6,-6 6,0",                                     // 11h top and right side
    "8,0 8,-6 m10,-6 2,-6 2,0",                           // 12h double edge
    "6,0 6,-6 12,-6 12,0 18,0",                           // 13h pulse
    "10,0 m6,-2 10,0 6,2",                                // 14h arrow right
    "m4,-2 0,0 4,2 m0,0 10,0",                            // 15h arrow left
};

// 20h to 7Fh: the space, the printable characters and the spiral.
inline constexpr std::array<std::string_view, 96> kPrintable = {
    "m8,0",                                                           // 20h space
    "m2,-7 2,-2 m2,-1 2,0 m8,0",                                      // !
    "m1,-7 1,-5 m3,-7 3,-5 m8,0",                                     // "
    "m1,-1 1,-6 m3,-6 3,-1 m0,-5 4,-5 m4,-2 0,-2 m8,0",               // #
    "m4,-5 3,-6 1,-6 0,-5 1,-4 3,-3 4,-2 3,-1 1,-1 0,-2 m2,-7 2,0 m8,0",  // $
    "4,-7 m0,-7 1,-7 1,-6 0,-6 0,-7 m3,-1 4,-1 4,0 3,0 3,-1 m8,0",    // %
    "m4,0 1,-5 1,-6 2,-7 3,-6 3,-5 0,-2 0,-1 1,0 2,0 4,-2 m8,0",      // &
    "m2,-7 2,-5 m8,0",                                                // '
    "m3,-7 2,-6 1,-4 1,-3 2,-1 3,0 m8,0",                             // (
    "m1,-7 2,-6 3,-4 3,-3 2,-1 1,0 m8,0",                             // )
    "m2,-5 2,-1 m0,-4 4,-2 m0,-2 4,-4 m8,0",                          // *
    "m2,-5 2,-1 m0,-3 4,-3 m8,0",                                     // +
    "m2,-1 2,0 1,1 m8,0",                                             // ,
    "m0,-3 4,-3 m8,0",                                                // -
    "m2,-1 2,0 m8,0",                                                 // .
    "4,-7 m8,0",                                                      // /
    "m1,0 0,-1 0,-6 1,-7 3,-7 4,-6 4,-1 3,0 1,0 m0,-1 4,-6 m8,0",     // 0
    "m1,-6 2,-7 2,0 m1,0 3,0 m8,0",                                   // 1
    "m0,-6 1,-7 3,-7 4,-6 4,-4 0,0 4,0 m8,0",                         // 2
    "m0,-6 1,-7 3,-7 4,-6 4,-5 3,-4 2,-4 m3,-4 4,-3 4,-1 3,0 1,0 0,-1 m8,0",  // 3
    "m3,0 3,-7 0,-2 4,-2 m8,0",                                       // 4
    "m4,-7 0,-7 0,-4 3,-4 4,-3 4,-1 3,0 1,0 0,-1 m8,0",               // 5
    "m3,-7 2,-7 0,-5 0,-1 1,0 3,0 4,-1 4,-3 3,-4 0,-4 m8,0",          // 6
    "m0,-7 4,-7 1,0 m8,0",                                            // 7
    "m1,-4 0,-5 0,-6 1,-7 3,-7 4,-6 4,-5 3,-4 1,-4 0,-3 0,-1 1,0 3,0 4,-1 4,-3 3,-4 m8,0",  // 8
    "m4,-4 1,-4 0,-5 0,-6 1,-7 3,-7 4,-6 4,-2 2,0 1,0 m8,0",          // 9
    "m2,-4 2,-3 m2,-1 2,0 m8,0",                                      // :
    "m2,-4 2,-3 m2,-1 2,0 1,1 m8,0",                                  // ;
    "m4,-6 0,-3 4,0 m8,0",                                            // <
    "m0,-4 4,-4 m0,-2 4,-2 m8,0",                                     // =
    "m0,-6 4,-3 0,0 m8,0",                                            // >
    "m0,-6 1,-7 3,-7 4,-6 4,-5 2,-3 2,-2 m2,-1 2,0 m8,0",             // ?
    "m3,-2 3,-4 1,-4 1,-2 4,-2 4,-6 3,-7 1,-7 0,-6 0,-1 1,0 4,0 m8,0",  // @
    "0,-5 2,-7 4,-5 4,0 m0,-3 4,-3 m8,0",                             // A
    "0,-7 3,-7 4,-6 4,-5 3,-4 4,-3 4,-1 3,0 0,0 m0,-4 3,-4 m8,0",     // B
    "m4,-6 3,-7 1,-7 0,-6 0,-1 1,0 3,0 4,-1 m8,0",                    // C
    "0,-7 3,-7 4,-6 4,-1 3,0 0,0 m8,0",                               // D
    "m4,-7 0,-7 0,0 4,0 m0,-4 3,-4 m8,0",                             // E
    "0,-7 4,-7 m0,-4 3,-4 m8,0",                                      // F
    "m4,-6 3,-7 1,-7 0,-6 0,-1 1,0 3,0 4,-1 4,-3 2,-3 m8,0",          // G
    "0,-7 m4,-7 4,0 m0,-4 4,-4 m8,0",                                 // H
    "m1,-7 3,-7 m2,-7 2,0 m1,0 3,0 m8,0",                             // I
    "m4,-7 4,-1 3,0 1,0 0,-1 0,-2 m8,0",                              // J
    "0,-7 m4,-7 0,-3 m1,-4 4,0 m8,0",                                 // K
    "m0,-7 0,0 4,0 m8,0",                                             // L
    "0,-7 2,-4 4,-7 4,0 m8,0",                                        // M
    "0,-7 4,0 4,-7 m8,0",                                             // N
    "m1,0 0,-1 0,-6 1,-7 3,-7 4,-6 4,-1 3,0 1,0 m8,0",                // O
    "0,-7 3,-7 4,-6 4,-4 3,-3 0,-3 m8,0",                             // P
    "m1,0 0,-1 0,-6 1,-7 3,-7 4,-6 4,-1 3,0 1,0 m2,-2 4,0 m8,0",      // Q
    "0,-7 3,-7 4,-6 4,-4 3,-3 0,-3 m2,-3 4,0 m8,0",                   // R
    "m4,-6 3,-7 1,-7 0,-6 0,-5 1,-4 3,-4 4,-3 4,-1 3,0 1,0 0,-1 m8,0",  // S
    "m0,-7 4,-7 m2,-7 2,0 m8,0",                                      // T
    "m0,-7 0,-1 1,0 3,0 4,-1 4,-7 m8,0",                              // U
    "m0,-7 2,0 4,-7 m8,0",                                            // V
    "m0,-7 1,0 2,-4 3,0 4,-7 m8,0",                                   // W
    "4,-7 m0,-7 4,0 m8,0",                                            // X
    "m0,-7 2,-4 4,-7 m2,-4 2,0 m8,0",                                 // Y
    "m0,-7 4,-7 0,0 4,0 m8,0",                                        // Z
    "m3,-7 1,-7 1,0 3,0 m8,0",                                        // [
    "m0,-7 4,0 m8,0",                                                 // backslash
    "m1,-7 3,-7 3,0 1,0 m8,0",                                        // ]
    "m0,-5 2,-7 4,-5 m8,0",                                           // ^
    "8,0",                                                            // _ along the baseline
    "m1,-7 3,-5 m8,0",                                                // `
    "m1,-4 3,-4 4,-3 4,0 1,0 0,-1 1,-2 4,-2 m8,0",                    // a
    "m0,-7 0,0 3,0 4,-1 4,-3 3,-4 0,-4 m8,0",                         // b
    "m4,-4 1,-4 0,-3 0,-1 1,0 4,0 m8,0",                              // c
    "m4,-7 4,0 1,0 0,-1 0,-3 1,-4 4,-4 m8,0",                         // d
    "m0,-2 4,-2 4,-3 3,-4 1,-4 0,-3 0,-1 1,0 4,0 m8,0",               // e
    "m2,0 2,-6 3,-7 4,-7 m1,-4 3,-4 m8,0",                            // f
    "m4,0 1,0 0,-1 0,-3 1,-4 4,-4 4,1 3,2 0,2 m8,0",                  // g
    "0,-7 m0,-3 1,-4 3,-4 4,-3 4,0 m8,0",                             // h
    "m2,-4 2,0 m2,-6 2,-5 m8,0",                                      // i
    "m3,-4 3,1 2,2 1,2 0,1 m3,-6 3,-5 m8,0",                          // j
    "0,-7 m4,-4 0,-2 m2,-3 4,0 m8,0",                                 // k
    "m1,-7 2,-7 2,0 m1,0 3,0 m8,0",                                   // l
    "0,-4 m0,-3 1,-4 2,-3 2,0 m2,-3 3,-4 4,-3 4,0 m8,0",              // m
    "0,-4 m0,-3 1,-4 3,-4 4,-3 4,0 m8,0",                             // n
    "m1,0 0,-1 0,-3 1,-4 3,-4 4,-3 4,-1 3,0 1,0 m8,0",                // o
    "m0,2 0,-4 3,-4 4,-3 4,-1 3,0 0,0 m8,0",                          // p
    "m4,2 4,-4 1,-4 0,-3 0,-1 1,0 4,0 m8,0",                          // q
    "0,-4 m0,-3 1,-4 3,-4 4,-3 m8,0",                                 // r
    "m4,-4 1,-4 0,-3 1,-2 3,-2 4,-1 3,0 0,0 m8,0",                    // s
    "m2,-6 2,-1 3,0 4,0 m1,-4 3,-4 m8,0",                             // t
    "m0,-4 0,-1 1,0 3,0 4,-1 m4,-4 4,0 m8,0",                         // u
    "m0,-4 2,0 4,-4 m8,0",                                            // v
    "m0,-4 1,0 2,-2 3,0 4,-4 m8,0",                                   // w
    "4,-4 m0,-4 4,0 m8,0",                                            // x
    "m0,-4 2,0 m4,-4 1,2 0,2 m8,0",                                   // y
    "m0,-4 4,-4 0,0 4,0 m8,0",                                        // z
    "m3,-7 2,-6 2,-4 1,-3 2,-2 2,-1 3,0 m8,0",                        // {
    "m2,-7 2,0 m8,0",                                                 // |
    "m1,-7 2,-6 2,-4 3,-3 2,-2 2,-1 1,0 m8,0",                        // }
    "m0,-3 1,-4 3,-2 4,-3 m8,0",                                      // ~
    "0,-7 6,-7 6,0 2,0 2,-5 4,-5 4,-2 m8,0",                          // 7Fh square spiral
};

// 00h to 1Ah of the alternate set: the symbols larger, then five signs.
inline constexpr std::array<std::string_view, 27> kAltSymbols = {
    "12,0 0,-6 0,0",                                      // 00h
    "12,0 12,-6 0,0",                                     // 01h
    "12,-4 0,-8 m0,-4 12,-4",                             // 02h
    "m12,0 0,-4 12,-8 m12,-4 0,-4",                       // 03h
    "m12,0 0,-4 12,-8 m0,-4 26,-4 14,-8 m14,0 26,-4",     // 04h
    "12,-4 0,-8",                                         // 05h
    "m12,0 0,-4 12,-8",                                   // 06h
    "8,-8 m0,-8 8,0",                                     // 07h
    "0,-6 2,-8 4,-8 6,-6 6,0",                            // 08h
    "m4,0 8,-8 0,-8 4,0",                                 // 09h
    "0,-8 8,-4 0,0",                                      // 0Ah
    "m8,0 8,-8 0,-4 8,0",                                 // 0Bh
    "8,0 m4,0 8,-4 4,-8 0,-4 4,0 m0,-4 8,-4",             // 0Ch
    "m4,0 8,-4 4,-8 0,-4 4,0 m0,-4 8,-4 m8,-8 0,-8",      // 0Dh
    "m4,0 8,-4 4,-8 0,-4 4,0",                            // 0Eh
    "m4,0 8,-4 4,-8 0,-4 4,0 m0,-8 8,-8",                 // 0Fh
    "8,0 m4,0 8,-4 4,-8 0,-4 4,0",                        // 10h
    "m0,-8 8,-8 8,0",                                     // 11h
    "12,0 12,-8 m16,-8 4,-8 4,0",                         // 12h
    "8,0 8,-8 16,-8 16,0 24,0",                           // 13h
    "12,0 m6,-3 12,0 6,3",                                // 14h
    "m6,-3 0,0 6,3 m0,0 12,0",                            // 15h
    "4,0 m4,-2 0,-4 4,-6",                                // 16h less than or equal
    "4,0 m0,-2 4,-4 0,-6",                                // 17h greater than or equal
    "m0,-2 6,-2 m6,-4 0,-4 m1,0 5,-6",                    // 18h not equal
    "m7,-6 0,-6 4,-3 0,0 7,0",                            // 19h capital sigma
    "m1,0 1,-6 m0,-6 7,-6 m6,-6 6,0",                     // 1Ah capital pi
};

// The lists in StrokeData, in this order.
inline constexpr unsigned kSymbolList = 0;
inline constexpr unsigned kPrintableList = kSymbolList + kSymbols.size();  // the space first
inline constexpr unsigned kAltSymbolList = kPrintableList + kPrintable.size();
inline constexpr unsigned kListCount = kAltSymbolList + kAltSymbols.size();

constexpr std::string_view Path(unsigned list) {
  if (list < kPrintableList) return kSymbols[list - kSymbolList];
  if (list < kAltSymbolList) return kPrintable[list - kPrintableList];
  return kAltSymbols[list - kAltSymbolList];
}

constexpr int ParseCoordinate(std::string_view s, size_t& i) {
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') throw "a coordinate is a number";
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return negative ? -v : v;
}

// Calls step(word) for each step of the path, then step(kStrokeEnd).
template <typename Step>
constexpr void WalkPath(std::string_view path, Step step) {
  int x = 0, y = 0;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == ' ') {
      ++i;
      continue;
    }
    const bool pen = path[i] != 'm';
    if (!pen) ++i;
    const int nx = ParseCoordinate(path, i);
    if (i >= path.size() || path[i++] != ',') throw "a point is x,y";
    const int ny = ParseCoordinate(path, i);
    step(EncodeStrokeStep(nx - x, ny - y, pen));
    x = nx;
    y = ny;
  }
  step(kStrokeEnd);
}

constexpr size_t CountWords() {
  size_t n = 0;
  for (unsigned list = 0; list < kListCount; ++list) WalkPath(Path(list), [&](uint16_t) { ++n; });
  return n;
}

}  // namespace stroke_paths

// The glyph lists, each a run of StrokeStep words ended by 0000h.
inline constexpr std::array<uint16_t, stroke_paths::CountWords()> StrokeData = [] {
  std::array<uint16_t, stroke_paths::CountWords()> data{};
  size_t n = 0;
  for (unsigned list = 0; list < stroke_paths::kListCount; ++list)
    stroke_paths::WalkPath(stroke_paths::Path(list), [&](uint16_t w) { data[n++] = w; });
  return data;
}();

namespace stroke_paths {

// Where each list starts in StrokeData.
inline constexpr std::array<uint16_t, kListCount> kListStart = [] {
  std::array<uint16_t, kListCount> start{};
  uint16_t at = 0;
  for (unsigned list = 0; list < kListCount; ++list) {
    start[list] = at;
    while (StrokeData[at] != kStrokeEnd) ++at;
    ++at;
  }
  return start;
}();

}  // namespace stroke_paths

// The list of each code 00h to 7Fh: the symbols, the space (also for the
// unused codes 16h to 1Fh), the printable characters.
inline constexpr std::array<uint16_t, 128> StrokeGlyphTable = [] {
  using namespace stroke_paths;
  std::array<uint16_t, 128> table{};
  for (unsigned c = 0; c < table.size(); ++c) {
    if (c < kSymbols.size()) table[c] = kListStart[kSymbolList + c];
    else if (c < 0x20) table[c] = kListStart[kPrintableList];
    else table[c] = kListStart[kPrintableList + (c - 0x20)];
  }
  return table;
}();

// The alternate symbols for codes 00h to 1Fh; 1Bh to 1Fh are the space.
inline constexpr std::array<uint16_t, 32> AltSymbolTable = [] {
  using namespace stroke_paths;
  std::array<uint16_t, 32> table{};
  for (unsigned c = 0; c < table.size(); ++c)
    table[c] = c < kAltSymbols.size() ? kListStart[kAltSymbolList + c] : kListStart[kPrintableList];
  return table;
}();

}  // namespace svga
