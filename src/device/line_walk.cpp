#include "device/line_walk.h"

#include <type_traits>

#include "core/tables.h"
#include "device/frame_buffer.h"
#include "device/paint.h"
#include "platform/adapter.h"

namespace svga {

namespace {

constexpr uint32_t kRowBytes = platform::Adapter::kBytesPerRow;

// Writing two masks with no bit in common one after the other gives the
// planes that writing their union once gives, when the function is OR or
// XOR; the latches differ, so the last pixel is always written alone.
template <typename Writer>
inline constexpr bool kMergesMasks = std::is_same_v<Writer, platform::DirectWriter<platform::CombineOr>> ||
                                     std::is_same_v<Writer, platform::DirectWriter<platform::CombineXor>>;

template <bool kYMajor, bool kDashed, typename Writer>
int32_t Walk(Writer& w, const LineWalk& l) {
  int32_t x = l.x;
  int32_t e = l.e;
  const int32_t straight = l.straight;
  const int32_t diagonal = l.diagonal;
  [[maybe_unused]] uint32_t pattern = l.pattern;
  auto mask = [&](int32_t px) {
    auto m = static_cast<uint8_t>(0x80u >> (px & 7));
    if constexpr (kDashed) {
      m &= l.dash[pattern];
      pattern = (pattern + 1) & 3;
    }
    return m;
  };
  uint32_t row = static_cast<uint32_t>(l.y) * kRowBytes;
  // The minor step as conditional moves; the compiler may keep a branch
  // there, which measured faster than forcing masks: a line's steps repeat
  // in a pattern the branch predictor learns.
  if constexpr (kYMajor) {
    const int32_t step = l.step;
    for (uint32_t n = l.count;;) {
      w.ReadWrite(row + (static_cast<uint32_t>(x) >> 3), mask(x));
      if (--n == 0) break;
      const bool diag = e > 0;
      x += diag ? step : 0;
      e += diag ? diagonal : straight;
      row += kRowBytes;
    }
  } else if constexpr (kMergesMasks<Writer>) {
    const uint32_t rowStep = static_cast<uint32_t>(l.step * static_cast<int32_t>(kRowBytes));
    uint32_t runAddress = row + (static_cast<uint32_t>(x) >> 3);
    uint8_t run = 0;
    for (uint32_t n = l.count; --n != 0;) {
      run = static_cast<uint8_t>(run | mask(x));
      const bool diag = e > 0;
      row += diag ? rowStep : 0;
      e += diag ? diagonal : straight;
      ++x;
      const uint32_t address = row + (static_cast<uint32_t>(x) >> 3);
      if (address != runAddress) {
        w.ReadWrite(runAddress, run);
        runAddress = address;
        run = 0;
      }
    }
    // The run's other pixels, then the last pixel alone, so that its read
    // loads the latches the single accesses would.
    if (run != 0) w.ReadWrite(runAddress, run);
    w.ReadWrite(runAddress, mask(x));
  } else {
    const uint32_t rowStep = static_cast<uint32_t>(l.step * static_cast<int32_t>(kRowBytes));
    for (uint32_t n = l.count;;) {
      w.ReadWrite(row + (static_cast<uint32_t>(x) >> 3), mask(x));
      if (--n == 0) break;
      const bool diag = e > 0;
      row += diag ? rowStep : 0;
      e += diag ? diagonal : straight;
      ++x;
    }
  }
  return static_cast<int32_t>(row / kRowBytes);
}

template <typename Writer>
void Dots(Writer& w, int32_t x0, int32_t y0, int32_t step, uint32_t columns, uint32_t rows) {
  uint32_t row = static_cast<uint32_t>(y0) * kRowBytes;
  for (uint32_t r = 0; r < rows; ++r, row += static_cast<uint32_t>(step) * kRowBytes) {
    const bool lastRow = r + 1 == rows;
    if constexpr (kMergesMasks<Writer>) {
      if (step < 8) {
        // Dots that share a byte go together; the very last dot alone, as
        // in Walk.
        uint32_t at = row + (static_cast<uint32_t>(x0) >> 3);
        uint8_t run = 0;
        int32_t x = x0;
        for (uint32_t c = 0; c < columns; ++c, x += step) {
          const uint32_t address = row + (static_cast<uint32_t>(x) >> 3);
          if (address != at) {
            w.ReadWrite(at, run);
            at = address;
            run = 0;
          }
          const auto m = static_cast<uint8_t>(0x80u >> (x & 7));
          if (lastRow && c + 1 == columns) {
            if (run != 0) w.ReadWrite(at, run);
            run = 0;
            w.ReadWrite(at, m);
          } else {
            run = static_cast<uint8_t>(run | m);
          }
        }
        if (run != 0) w.ReadWrite(at, run);
        continue;
      }
    }
    int32_t x = x0;
    for (uint32_t c = 0; c < columns; ++c, x += step)
      w.ReadWrite(row + (static_cast<uint32_t>(x) >> 3), static_cast<uint8_t>(0x80u >> (x & 7)));
  }
}

constexpr int kBarRow = 9;       // the overbar's row above the cell's bottom row
constexpr int kGlyphTopRow = 7;  // the glyph's top row above it

// Cells that are not byte aligned share a byte with each neighbour; under
// OR and XOR the string is painted row by row with the shared bytes
// written once. The last access is the same as cell by cell (the last
// cell's bar, or else its top row, at its right byte, which no other cell
// touches), so the latches end the same; that needs a last cell with a
// glyph.
template <typename Writer>
void MergedCells(Writer& w, uint32_t bottom, unsigned s, const GlyphCell* cells, uint32_t n) {
  bool anyBar = false;
  for (uint32_t i = 0; i < n; ++i) anyBar = anyBar || cells[i].barred;
  const auto row = [&](uint32_t at, auto bits) {
    uint8_t carry = 0;
    for (uint32_t i = 0; i < n; ++i, ++at) {
      const unsigned shifted = unsigned{bits(cells[i])} << (8 - s);
      w.ReadWrite(at, static_cast<uint8_t>(carry | (shifted >> 8)));
      carry = static_cast<uint8_t>(shifted);
    }
    w.ReadWrite(at, carry);
  };
  const auto bar = [&] {
    row(bottom - kRowBytes * kBarRow, [](const GlyphCell& c) { return static_cast<uint8_t>(c.barred ? 0xFF : 0); });
  };
  if (anyBar && !cells[n - 1].barred) bar();
  for (int k = 0; k < 8; ++k)
    row(bottom - kRowBytes * static_cast<uint32_t>(k),
        [k](const GlyphCell& c) { return c.rows != nullptr ? c.rows[k] : uint8_t{0}; });
  if (cells[n - 1].barred) bar();
}

template <typename Writer>
void Cells(Writer& w, int32_t x, int32_t y, const GlyphCell* cells, uint32_t n) {
  const unsigned s = static_cast<unsigned>(x) & 7;
  uint32_t bottom = static_cast<uint32_t>(y) * kRowBytes + (static_cast<uint32_t>(x) >> 3);
  if constexpr (kMergesMasks<Writer>) {
    if (s != 0 && cells[n - 1].rows != nullptr) {
      MergedCells(w, bottom, s, cells, n);
      return;
    }
  }
  for (uint32_t i = 0; i < n; ++i, ++bottom) {
    const GlyphCell& c = cells[i];
    if (c.rows == nullptr) continue;
    uint32_t at = bottom;
    if (s == 0) {
      for (int k = 0; k < 8; ++k, at -= kRowBytes) w.ReadWrite(at, c.rows[k]);
      if (c.barred) w.ReadWrite(bottom - kRowBytes * kBarRow, 0xFF);
      continue;
    }
    for (int k = 0; k < 8; ++k, at -= kRowBytes) {
      const unsigned shifted = unsigned{c.rows[k]} << (8 - s);  // the row across two bytes
      w.ReadWrite(at, static_cast<uint8_t>(shifted >> 8));
      w.ReadWrite(at + 1, static_cast<uint8_t>(shifted));
    }
    if (c.barred) {
      w.ReadWrite(bottom - kRowBytes * kBarRow, static_cast<uint8_t>(0xFF >> s));
      w.ReadWrite(bottom - kRowBytes * kBarRow + 1, static_cast<uint8_t>(0xFF << (8 - s)));
    }
  }
}

}  // namespace

bool PaintGlyphCells(Driver& d, int32_t x, int32_t y, const GlyphCell* cells, uint32_t n) {
  if (n == 0) return true;
  SVGA_SEAM_ASSERT(x >= 0 && x + 8 * int64_t{n} <= maxX + 1 && y - kBarRow >= 0 && y <= maxY);
  ApplyColorRegisters(d);
  if (!d.pc.adapter.Direct([&](auto& w) { Cells(w, x, y, cells, n); })) return false;
  // The last cell's window: its bottom row's, or the low window when its
  // top runs up across row 512.
  const GlyphCell& last = cells[n - 1];
  const int top = y - (last.barred ? kBarRow : kGlyphTopRow);
  ForceRowWindow(d, last.rows != nullptr && y >= kFirstHighRow && top < kFirstHighRow ? top : y);
  return true;
}

bool PaintDotGrid(Driver& d, int32_t x0, int32_t y0, int32_t step, uint32_t columns, uint32_t rows) {
  if (columns == 0 || rows == 0) return true;
  SVGA_SEAM_ASSERT(step > 0 && x0 >= 0 && y0 >= 0 && x0 + int64_t{step} * (columns - 1) <= maxX &&
                   y0 + int64_t{step} * (rows - 1) <= maxY);
  const bool direct = d.pc.adapter.Direct([&](auto& w) { Dots(w, x0, y0, step, columns, rows); });
  if (!direct) return false;
  ForceRowWindow(d, static_cast<int32_t>(y0 + int64_t{step} * (rows - 1)));
  return true;
}

bool PaintLineWalk(Driver& d, const LineWalk& l) {
  if (l.count == 0) return true;
  SVGA_SEAM_ASSERT(static_cast<uint32_t>(l.x) <= static_cast<uint32_t>(maxX) &&
                   static_cast<uint32_t>(l.y) <= static_cast<uint32_t>(maxY));
  int32_t lastRow = l.y;
  const bool direct = d.pc.adapter.Direct([&](auto& w) {
    if (l.yMajor) {
      lastRow = l.dash ? Walk<true, true>(w, l) : Walk<true, false>(w, l);
    } else {
      lastRow = l.dash ? Walk<false, true>(w, l) : Walk<false, false>(w, l);
    }
  });
  if (!direct) return false;
  ForceRowWindow(d, lastRow);
  return true;
}

}  // namespace svga
