#include "text/text_draw.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/draw_state.h"
#include "core/driver.h"
#include "core/identity.h"
#include "device/frame_buffer.h"
#include "device/line_walk.h"
#include "device/paint.h"
#include "device/video.h"
#include "text/font8x8.h"

namespace svga {

namespace {

constexpr int kCellWidth = 8;
constexpr int kGlyphTopRow = 7;  // rows above the cell's bottom row
constexpr int kBarRow = 9;       // the overbar, one blank row above the glyph
constexpr int16_t kIdentificationRow = 28;

constexpr uint32_t kRowBytes = platform::Adapter::kBytesPerRow;
constexpr int32_t kRowStep = platform::Adapter::kBytesPerRow;
constexpr uint8_t kFullRow = 0xFF;  // the overbar of an aligned cell

// The slow form for a cell that is not wholly on the screen: each row and
// each byte is addressed on its own and written only when it lies inside
// the screen, so that no write reaches another row or off-screen memory.
void PaintClippedRow(Driver& d, int row, int devX, uint8_t bits, unsigned s) {
  if (row < 0 || row > maxY) return;
  const int column = devX >> 3;  // rounds toward minus infinity
  const uint8_t left = static_cast<uint8_t>(bits >> s);
  const uint8_t right = static_cast<uint8_t>(s == 0 ? 0 : bits << (8 - s));
  constexpr int kColumns = platform::Adapter::kBytesPerRow;
  if (column >= 0 && column < kColumns)
    VideoPaint(d, PixelAddress(d, static_cast<int16_t>(column * 8), static_cast<int16_t>(row)), left);
  if (s != 0 && column + 1 >= 0 && column + 1 < kColumns)
    VideoPaint(d, PixelAddress(d, static_cast<int16_t>((column + 1) * 8), static_cast<int16_t>(row)), right);
}

bool CellOnScreen(int devX, int devY, bool barred) {
  const int top = devY - (barred ? kBarRow : kGlyphTopRow);
  return devX >= 0 && devX <= maxX + 1 - kCellWidth && top >= 0 && devY <= maxY;
}

// v / 8 rounded down and up, for v of either sign.
int FloorDiv8(int v) { return v >> 3; }
int CeilDiv8(int v) { return -((-v) >> 3); }

}  // namespace

namespace {

// Every code's cell, so that a string's cells are copied from the table
// with no branch: the rows by the code's low seven bits, 0 for the codes
// below the font, which have not even their bar.
constexpr std::array<GlyphCell, 256> kCells = [] {
  std::array<GlyphCell, 256> t{};
  for (unsigned code = 0; code < t.size(); ++code) {
    const unsigned g = code & 0x7F;
    const bool glyph = g >= kFontFirstCode;
    t[code] = {glyph ? Font8x8Rows[g - kFontFirstCode] : 0, glyph, glyph && (code & 0x80) != 0};
  }
  return t;
}();

}  // namespace

GlyphCell CellOf(uint8_t code) { return kCells[code]; }

HostText FetchCountedText(Driver& d, FarPtr text) {
  HostText t;
  const uint8_t n = d.pc.bus.Read8(text);
  // Count 0: keep the next byte too, where the escape string has its FFh.
  t.size = n == 0 ? 2 : size_t{n} + 1;
  d.pc.bus.Read(text.seg, text.off, t.bytes.data(), t.size);
  return t;
}

CountedText TextBufferText(const Driver& d) {
  const auto& buffer = d.text.TextBuffer;
  return {buffer.data(), size_t{buffer[0]} + 1};
}

void DrawGlyph(Driver& d, uint8_t code, int16_t devX, int16_t devY) {
  ApplyColorRegisters(d);
  uint16_t off = PixelAddress(d, devX, devY);
  const unsigned s = static_cast<uint16_t>(devX) & 7;
  const unsigned g = code & 0x7F;
  if (g < kFontFirstCode) return;
  const uint8_t* glyph = &Font8x8[(g - kFontFirstCode) * 8];
  const bool barred = (code & 0x80) != 0;

  if (!CellOnScreen(devX, devY, barred)) {
    for (int k = 0; k < 8; ++k) PaintClippedRow(d, devY - k, devX, glyph[k], s);
    if (barred) PaintClippedRow(d, devY - kBarRow, devX, 0xFF, s);
    return;
  }
  // Going up one row subtracts 128 from the offset. When the offset passes
  // below 0 in the high window, the cell has crossed from row 512 to row
  // 511, and addressing continues in the low window, where the same 16-bit
  // offset names the row. The two windows lie end to end in the adapter's
  // memory, so the rows' adapter addresses step by 128 throughout and the
  // window switch is made once for the cell.
  const uint32_t bottom = platform::Linear(d.videoSeg, off) - platform::kVideoWindowBase;
  const int top = devY - (barred ? kBarRow : kGlyphTopRow);
  if (devY >= kFirstHighRow && top < kFirstHighRow) ForceRowWindow(d, top);
  // Each glyph row goes to the row's byte when the cell is byte aligned,
  // otherwise shifted across two bytes; the adapter reads each byte, which
  // loads the latches, then writes it, so the 0 bits keep the background.
  if (s == 0) {
    PaintGlyphRows(d, bottom, -kRowStep, 1, glyph, 8);
    if (barred) PaintGlyphRows(d, bottom - kRowBytes * kBarRow, 0, 1, &kFullRow, 1);
    return;
  }
  std::array<uint8_t, 16> rows;
  for (unsigned k = 0; k < 8; ++k) {
    const unsigned shifted = unsigned{glyph[k]} << (8 - s);  // the row across the two bytes
    rows[2 * k] = static_cast<uint8_t>(shifted >> 8);
    rows[2 * k + 1] = static_cast<uint8_t>(shifted);
  }
  PaintGlyphRows(d, bottom, -kRowStep, 2, rows.data(), 8);
  if (barred) {
    const std::array<uint8_t, 2> bar = {static_cast<uint8_t>(0xFF >> s), static_cast<uint8_t>(0xFF << (8 - s))};
    PaintGlyphRows(d, bottom - kRowBytes * kBarRow, 0, 2, bar.data(), 1);
  }
}

// The clip tests use exact sums: a string near the end of the 16-bit world
// range is clipped like any other instead of wrapping round.
void BitmapTextBody(Driver& d, CountedText text) {
  const DrawState& st = d.state;
  if (st.scale != 1) return;
  const int n = text[0];
  if (n == 0) return;
  const int x = st.curX;
  const int y = st.curY;
  if (x + kCellWidth * n < st.clipXMin || x > st.clipXMax || y > st.clipYMax || y - kGlyphTopRow < st.clipYMin) return;
  const int16_t devX = MapX(d, st.curX);
  const int16_t devY = MapY(d, st.curY);
  // The cells drawn: from the first that starts inside the clip window up
  // to the first after it that ends outside. When all of them lie on the
  // screen they are painted together, the registers, addresses and window
  // worked out once.
  const int first = std::clamp(CeilDiv8(st.clipXMin - x), 0, n);
  const int end = std::clamp(FloorDiv8(st.clipXMax - x), first, n);
  if (first < end && devX + kCellWidth * first >= 0 && devX + kCellWidth * end <= maxX + 1 && devY - kBarRow >= 0 &&
      devY <= maxY) {
    std::array<GlyphCell, 255> cells;
    for (int i = first; i < end; ++i) cells[i - first] = CellOf(text[1 + i]);
    if (PaintGlyphCells(d, devX + kCellWidth * first, devY, cells.data(), static_cast<uint32_t>(end - first))) return;
  }
  for (int i = 0; i < n; ++i) {
    const int wx = x + kCellWidth * i;
    if (wx < st.clipXMin) continue;
    if (wx + kCellWidth > st.clipXMax) break;
    DrawGlyph(d, text[1 + i], static_cast<int16_t>(devX + kCellWidth * i), devY);
  }
}

void CopyToTextBuffer(Driver& d, int16_t maxLength, FarPtr text) {
  // A negative maxLength gives the empty string.
  const int limit = std::clamp(maxLength + 1, 0, 255);
  auto& buffer = d.text.TextBuffer;
  int count = 0;
  for (; count < limit; ++count) {
    const uint8_t c = d.pc.bus.Read8(text.seg, static_cast<uint16_t>(text.off + count));
    if (c == 0) break;
    buffer[1 + count] = c;
  }
  buffer[0] = static_cast<uint8_t>(count);
}

void DrawText(Driver& d, FarPtr text, int16_t x, int16_t y) { DrawText(d, FetchCountedText(d, text).View(), x, y); }

void DrawText(Driver& d, CountedText text, int16_t x, int16_t y) {
  d.state.curX = x;
  d.state.curY = y;
  BitmapTextBody(d, text);
}

void DrawTextRel(Driver& d, FarPtr text, int16_t dx, int16_t dy) {
  DrawTextRel(d, FetchCountedText(d, text).View(), dx, dy);
}

void DrawTextRel(Driver& d, CountedText text, int16_t dx, int16_t dy) {
  d.state.curX = static_cast<int16_t>(d.state.curX + dx);
  d.state.curY = static_cast<int16_t>(d.state.curY + dy);
  BitmapTextBody(d, text);
}

void DrawTextZ(Driver& d, int16_t maxLength, FarPtr text, int16_t x, int16_t y) {
  d.state.curX = x;
  d.state.curY = y;
  if (d.state.scale != 1) return;
  CopyToTextBuffer(d, maxLength, text);
  DrawText(d, TextBufferText(d), d.state.curX, d.state.curY);
}

void DrawTextZRel(Driver& d, int16_t maxLength, FarPtr text, int16_t dx, int16_t dy) {
  d.state.curX = static_cast<int16_t>(d.state.curX + dx);
  d.state.curY = static_cast<int16_t>(d.state.curY + dy);
  if (d.state.scale != 1) return;
  CopyToTextBuffer(d, maxLength, text);
  DrawText(d, TextBufferText(d), d.state.curX, d.state.curY);
}

void ShowIdentification(Driver& d) {
  int16_t column = 0;
  for (const std::string_view line : {AdapterName, VersionLine}) {
    for (const char ch : line) {
      const uint8_t c = static_cast<uint8_t>(ch) & 0x7F;
      if (c == 0) break;
      if (c >= kFontFirstCode) DrawGlyph(d, c, column, kIdentificationRow);
      column = static_cast<int16_t>(column + kCellWidth);
    }
  }
}

}  // namespace svga
