#include "device/line_walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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

// The runs of a walk: the pixels between two minor steps, all in one row
// of an x-major line or one column of a y-major one. With r the error term
// at a run's last pixel (0 < r <= 2b, where the minor step is taken), the
// next run has floor((2a - r) / 2b) + 1 pixels and ends with r' = r + 2b *
// length - 2a; with 2a = 2b * q + rem that is q pixels when r > rem and
// q + 1 otherwise, so one division per line steps every run exactly as the
// error term steps each pixel.
class RunSteps {
 public:
  // False when the walk's increments are not those of a line (a >= b > 0,
  // or b = 0, where the error term never turns positive and the minor
  // coordinate never moves): the caller steps it pixel by pixel.
  bool Start(const LineWalk& l) {
    const int64_t b2 = l.straight;
    const int64_t a2 = int64_t{l.straight} - l.diagonal;
    if (b2 == 0 && l.e <= 0) {
      length_ = UINT32_MAX;  // one run: the minor coordinate never moves
      return true;
    }
    if (b2 <= 0 || a2 < b2 || a2 > INT32_MAX || l.e > b2 || l.e <= b2 - a2) return false;
    b2_ = static_cast<int32_t>(b2);
    q_ = static_cast<uint32_t>(a2) / static_cast<uint32_t>(b2);
    rem_ = static_cast<int32_t>(static_cast<uint32_t>(a2) % static_cast<uint32_t>(b2));
    // The first run: up to the first pixel whose error term is positive.
    // From the line's own start (e = 2b - a) that is floor(a / 2b) + 1
    // pixels, which is q / 2 + 1.
    const int32_t e = l.e;
    if (2 * int64_t{e} == 2 * b2 - a2) {
      length_ = q_ / 2 + 1;
    } else {
      length_ = e > 0 ? 1 : static_cast<uint32_t>(-e) / static_cast<uint32_t>(b2_) + 2;
    }
    r_ = e + b2_ * static_cast<int32_t>(length_ - 1);
    return true;
  }
  uint32_t Length() const { return length_; }
  uint32_t Shorter() const { return q_; }  // the shorter of the two lengths after the first run
  // Steps to the next run; true when it has q + 1 pixels.
  bool Next() {
    const int32_t d = r_ - rem_;
    const bool longer = d <= 0;
    length_ = q_ + (longer ? 1 : 0);
    r_ = d + (longer ? b2_ : 0);
    return longer;
  }

 private:
  uint32_t length_ = 0;
  uint32_t q_ = 0;
  int32_t rem_ = 0;
  int32_t r_ = 0;
  int32_t b2_ = 0;
};

// Under OR and XOR the planes depend only on which pixels are painted, not
// on the order, each pixel of a line is painted once, and a byte written
// with no bit set keeps its planes; the latches are those of the last
// access. So a walk is painted run by run, an x-major run as the bytes of
// its row span and a y-major one down its column, and the last pixel alone
// at the end, its read loading the latches the single accesses would. The
// runs in the middle of a line are q or q + 1 pixels long; they are painted
// with the same accesses whichever it is, the extra pixel's mask 0 when the
// run is short, so that the branch predictor has nothing to guess.
template <typename Writer>
int32_t XRuns(Writer& w, const LineWalk& l, RunSteps runs) {
  const auto rowStep = static_cast<uint32_t>(l.step * static_cast<int32_t>(kRowBytes));
  uint32_t row = static_cast<uint32_t>(l.y) * kRowBytes;
  uint32_t x = static_cast<uint32_t>(l.x);
  // The dash pattern by column: pixel x of the walk is pixel x - l.x of the
  // pattern, so every byte takes the same dash mask.
  uint8_t dash = 0xFF;
  if (l.dash) {
    dash = 0;
    for (uint32_t p = 0; p < 8; ++p)
      dash = static_cast<uint8_t>(dash | (l.dash[(p - x + l.pattern) & 3] & (0x80u >> p)));
  }
  const auto span = [&](uint32_t x0, uint32_t x1) {
    uint32_t at = row + (x0 >> 3);
    const uint32_t end = row + (x1 >> 3);
    const auto left = static_cast<uint8_t>((0xFFu >> (x0 & 7)) & dash);
    const auto right = static_cast<uint8_t>((0xFF00u >> ((x1 & 7) + 1)) & dash);
    if (at == end) {
      w.ReadWrite(at, static_cast<uint8_t>(left & right));
      return;
    }
    w.ReadWrite(at, left);
    while (++at != end) w.ReadWrite(at, dash);
    w.ReadWrite(end, right);
  };
  const uint32_t q = runs.Shorter();
  uint32_t remaining = l.count - 1;  // all pixels but the last
  for (uint32_t n = runs.Length();;) {
    if (n > remaining) {
      if (remaining != 0) span(x, x + remaining - 1);  // the last pixel shares this row
      x += remaining;
      break;
    }
    span(x, x + n - 1);
    x += n;
    remaining -= n;
    row += rowStep;
    // Runs of at most nine pixels lie in two bytes: the 16 bits from x's
    // byte on, the second byte's mask 0 when the run ends in the first.
    if (q <= 8) {
      // The run's pixels from the top of the 16 bits, for either length.
      const uint32_t shortRun = (0xFFFF0000u >> q) & 0xFFFFu;
      const uint32_t longRun = (0xFFFF0000u >> (q + 1)) & 0xFFFFu;
      while (remaining > q + 1) {
        const bool longer = runs.Next();
        const uint32_t n2 = q + (longer ? 1 : 0);
        const uint32_t x1 = x + n2 - 1;
        const uint32_t bits = ((longer ? longRun : shortRun) >> (x & 7)) & (dash * 0x0101u);
        w.ReadWrite(row + (x >> 3), static_cast<uint8_t>(bits >> 8));
        w.ReadWrite(row + (x1 >> 3), static_cast<uint8_t>(bits));
        x += n2;
        remaining -= n2;
        row += rowStep;
      }
    }
    runs.Next();
    n = runs.Length();
  }
  auto last = static_cast<uint8_t>(0x80u >> (x & 7));
  if (l.dash) last &= l.dash[(l.pattern + l.count - 1) & 3];
  w.ReadWrite(row + (x >> 3), last);
  return static_cast<int32_t>(row / kRowBytes);
}

template <bool kDashed, typename Writer>
int32_t YRuns(Writer& w, const LineWalk& l, RunSteps runs) {
  uint32_t at = static_cast<uint32_t>(l.y) * kRowBytes + (static_cast<uint32_t>(l.x) >> 3);
  uint32_t bit = static_cast<uint32_t>(l.x) & 7;
  [[maybe_unused]] uint32_t pattern = l.pattern;
  const auto pixel = [&](uint8_t mask) {
    if constexpr (kDashed) {
      w.ReadWrite(at, static_cast<uint8_t>(mask & l.dash[pattern]));
      pattern = (pattern + 1) & 3;
    } else {
      w.ReadWrite(at, mask);
    }
    at += kRowBytes;
  };
  // The minor step: one pixel left or right, across a byte boundary when
  // the bit index wraps.
  const auto minorStep = [&] {
    bit += static_cast<uint32_t>(l.step);
    at += static_cast<uint32_t>(static_cast<int32_t>(bit) >> 3);
    bit &= 7;
  };
  const uint32_t q = runs.Shorter();
  uint32_t remaining = l.count - 1;  // all pixels but the last
  for (uint32_t n = runs.Length();;) {
    const auto mask = static_cast<uint8_t>(0x80u >> bit);
    if (n > remaining) {
      for (uint32_t i = 0; i < remaining; ++i) pixel(mask);
      break;
    }
    for (uint32_t i = 0; i < n; ++i) pixel(mask);
    remaining -= n;
    minorStep();
    while (remaining > q + 1) {
      const bool longer = runs.Next();
      const auto m = static_cast<uint8_t>(0x80u >> bit);
      for (uint32_t i = 0; i < q; ++i) pixel(m);
      // The extra pixel of a long run; a short run writes nothing there,
      // in the row of the next run's first pixel, and does not move on.
      if constexpr (kDashed) {
        w.ReadWrite(at, static_cast<uint8_t>(longer ? m & l.dash[pattern] : 0));
        pattern = (pattern + (longer ? 1 : 0)) & 3;
      } else {
        w.ReadWrite(at, static_cast<uint8_t>(longer ? m : 0));
      }
      at += longer ? kRowBytes : 0;
      remaining -= q + (longer ? 1 : 0);
      minorStep();
    }
    runs.Next();
    n = runs.Length();
  }
  auto last = static_cast<uint8_t>(0x80u >> bit);
  if constexpr (kDashed) last &= l.dash[pattern];
  w.ReadWrite(at, last);
  return static_cast<int32_t>(at / kRowBytes);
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

// Under OR and XOR a string is painted a row at a time. Each cell's eight
// rows of bits (row k in byte k of a 64-bit word) are shifted right by s
// into its byte column and the rest carried into the next column, so that
// a byte two cells share takes both cells' bits (which never overlap); the
// eight glyph rows go to the adapter as these columns, the bar row as a row
// of bytes. Every pixel is still painted exactly once, and a byte with no
// bit set keeps its planes, so only the latches depend on the order: the last access of the cell-by-cell order (the
// last glyph's bar, or else its top row, at its right byte when the cells are not aligned) is left out of the blocks
// and made last, alone.
void PaintMergedCells(platform::Adapter& adapter, uint32_t bottom, unsigned s, const GlyphCell* cells, uint32_t n) {
  uint32_t lastGlyph = n;
  while (lastGlyph != 0 && !cells[lastGlyph - 1].glyph) --lastGlyph;
  if (lastGlyph-- == 0) return;            // no cell with a glyph paints nothing
  const uint32_t shared = s != 0 ? 1 : 0;  // the column the last cell's bits are carried into
  const uint32_t width = lastGlyph + 1 + shared;
  constexpr uint64_t kEachRow = 0x0101010101010101u;
  const uint64_t leftBits = kEachRow * (0xFFu >> s);
  const uint64_t rightBits = kEachRow * (0xFFu & (0xFF00u >> s));
  // Whole groups of eight columns, those past the string 0.
  std::array<uint64_t, kRowBytes + 8> columns;
  bool anyBar = false;
  if (s == 0) {
    for (uint32_t c = 0; c <= lastGlyph; ++c) {
      const GlyphCell& cell = cells[c];
      columns[c] = cell.glyph ? cell.rows : 0;
      anyBar = anyBar || (cell.glyph && cell.barred);
    }
  } else {
    uint64_t carry = 0;
    for (uint32_t c = 0; c <= lastGlyph; ++c) {
      const GlyphCell& cell = cells[c];
      const uint64_t glyph = cell.glyph ? cell.rows : 0;
      anyBar = anyBar || (cell.glyph && cell.barred);
      columns[c] = ((glyph >> s) & leftBits) | carry;
      carry = (glyph << (8 - s)) & rightBits;
    }
    columns[lastGlyph + 1] = carry;
  }
  std::fill(columns.begin() + width, columns.begin() + (width + 7) / 8 * 8, 0);
  // The bar row, in a pass of its own: most strings have no bar.
  std::array<uint8_t, kRowBytes + 8> bar;
  if (anyBar) {
    std::fill(bar.begin(), bar.begin() + width, 0);
    for (uint32_t c = 0; c <= lastGlyph; ++c) {
      if (!cells[c].glyph || !cells[c].barred) continue;
      bar[c] = static_cast<uint8_t>(bar[c] | (0xFFu >> s));
      bar[c + 1] = static_cast<uint8_t>(bar[c + 1] | ((0xFF00u >> s) & 0xFFu));
    }
  }
  const uint32_t at = lastGlyph + shared;
  uint32_t finalAddress;
  uint8_t finalMask;
  if (cells[lastGlyph].barred) {
    finalAddress = bottom + at - kRowBytes * kBarRow;
    finalMask = bar[at];
    bar[at] = 0;
  } else {
    finalAddress = bottom + at - kRowBytes * kGlyphTopRow;
    finalMask = static_cast<uint8_t>(columns[at] >> (8 * kGlyphTopRow));
    columns[at] &= ~(uint64_t{0xFF} << (8 * kGlyphTopRow));
  }
  adapter.ReadWriteColumns(bottom, -static_cast<int32_t>(kRowBytes), width, columns.data());
  if (anyBar) adapter.ReadWriteRows(bottom - kRowBytes * kBarRow, 0, width, bar.data(), 0, 1);
  adapter.ReadWrite(finalAddress, finalMask);
}

template <typename Writer>
void Cells(Writer& w, int32_t x, int32_t y, const GlyphCell* cells, uint32_t n) {
  const unsigned s = static_cast<unsigned>(x) & 7;
  uint32_t bottom = static_cast<uint32_t>(y) * kRowBytes + (static_cast<uint32_t>(x) >> 3);
  for (uint32_t i = 0; i < n; ++i, ++bottom) {
    const GlyphCell& c = cells[i];
    if (!c.glyph) continue;
    const auto row = [&c](int k) { return static_cast<uint8_t>(c.rows >> (8 * k)); };
    uint32_t at = bottom;
    if (s == 0) {
      for (int k = 0; k < 8; ++k, at -= kRowBytes) w.ReadWrite(at, row(k));
      if (c.barred) w.ReadWrite(bottom - kRowBytes * kBarRow, 0xFF);
      continue;
    }
    for (int k = 0; k < 8; ++k, at -= kRowBytes) {
      const unsigned shifted = unsigned{row(k)} << (8 - s);  // the row across two bytes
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
  platform::Adapter& adapter = d.pc.adapter;
  if (adapter.MergesMasks()) {
    const uint32_t bottom = static_cast<uint32_t>(y) * kRowBytes + (static_cast<uint32_t>(x) >> 3);
    PaintMergedCells(adapter, bottom, static_cast<unsigned>(x) & 7, cells, n);
  } else if (!adapter.Direct([&](auto& w) { Cells(w, x, y, cells, n); })) {
    return false;
  }
  // The last cell's window: its bottom row's, or the low window when its
  // top runs up across row 512.
  const GlyphCell& last = cells[n - 1];
  const int top = y - (last.barred ? kBarRow : kGlyphTopRow);
  ForceRowWindow(d, last.glyph && y >= kFirstHighRow && top < kFirstHighRow ? top : y);
  return true;
}

namespace {

// Dots up to this far apart go row by row as blocks of bytes: a row's
// bytes in vectors cost less than its dots one by one.
constexpr int32_t kGridRowStep = 32;

// Under OR and XOR every row of a grid has the same dots, so the masks of
// a row's bytes are worked out once and every row is one read-then-write
// of those bytes (bytes without a dot keep their planes); the very last dot
// goes alone, after the rest of its byte, so that its read loads the
// latches the dot-by-dot order leaves.
void PaintGridRows(platform::Adapter& adapter, int32_t x0, int32_t y0, int32_t step, uint32_t columns, uint32_t rows) {
  const uint32_t firstByte = static_cast<uint32_t>(x0) >> 3;
  const auto lastX = static_cast<uint32_t>(x0 + step * static_cast<int32_t>(columns - 1));
  const uint32_t width = (lastX >> 3) - firstByte + 1;
  std::array<uint8_t, kRowBytes> masks{};
  for (uint32_t c = 0, x = static_cast<uint32_t>(x0); c < columns; ++c, x += static_cast<uint32_t>(step))
    masks[(x >> 3) - firstByte] = static_cast<uint8_t>(masks[(x >> 3) - firstByte] | (0x80u >> (x & 7)));
  const int32_t rowStep = step * static_cast<int32_t>(kRowBytes);
  const uint32_t top = static_cast<uint32_t>(y0) * kRowBytes + firstByte;
  adapter.ReadWriteRows(top, rowStep, width, masks.data(), 0, rows - 1);
  const uint32_t last = top + static_cast<uint32_t>(rowStep) * (rows - 1);
  const auto lastDot = static_cast<uint8_t>(0x80u >> (lastX & 7));
  masks[width - 1] = static_cast<uint8_t>(masks[width - 1] & ~lastDot);
  adapter.ReadWriteRows(last, 0, width, masks.data(), 0, 1);
  adapter.ReadWrite(last + width - 1, lastDot);
}

}  // namespace

bool PaintDotGrid(Driver& d, int32_t x0, int32_t y0, int32_t step, uint32_t columns, uint32_t rows) {
  if (columns == 0 || rows == 0) return true;
  SVGA_SEAM_ASSERT(step > 0 && x0 >= 0 && y0 >= 0 && x0 + int64_t{step} * (columns - 1) <= maxX &&
                   y0 + int64_t{step} * (rows - 1) <= maxY);
  if (d.pc.adapter.MergesMasks() && step <= kGridRowStep) {
    PaintGridRows(d.pc.adapter, x0, y0, step, columns, rows);
    ForceRowWindow(d, static_cast<int32_t>(y0 + int64_t{step} * (rows - 1)));
    return true;
  }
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
  RunSteps runs;
  const bool byRuns = runs.Start(l);
  // Runs of one or two pixels (slopes near 45 degrees) cost more to step
  // than the pixels themselves: those lines go pixel by pixel.
  const bool shortRuns = byRuns && runs.Shorter() == 1;
  bool painted = true;
  const bool direct = d.pc.adapter.Direct([&](auto& w) {
    if constexpr (kMergesMasks<std::remove_reference_t<decltype(w)>>) {
      if (!byRuns) {
        painted = false;  // no access made: the caller paints each pixel
      } else if (shortRuns) {
        lastRow = l.yMajor ? (l.dash ? Walk<true, true>(w, l) : Walk<true, false>(w, l))
                           : (l.dash ? Walk<false, true>(w, l) : Walk<false, false>(w, l));
      } else if (l.yMajor) {
        lastRow = l.dash ? YRuns<true>(w, l, runs) : YRuns<false>(w, l, runs);
      } else {
        lastRow = XRuns(w, l, runs);
      }
    } else if (l.yMajor) {
      lastRow = l.dash ? Walk<true, true>(w, l) : Walk<true, false>(w, l);
    } else {
      lastRow = l.dash ? Walk<false, true>(w, l) : Walk<false, false>(w, l);
    }
  });
  if (!direct || !painted) return false;
  ForceRowWindow(d, lastRow);
  return true;
}

}  // namespace svga
