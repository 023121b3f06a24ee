// The blocks of rows the glyph writer and the dot grid hand to the adapter
// equal the single read-then-write accesses they stand for, in every mode
// and every instruction-set clone.
#include <vector>

#include "adapter_differential.h"
#include "device_compare.h"
#include "every_clone.h"

namespace svga::test {
namespace {

using namespace platform;
// Each row its own values, one row after the other or further apart, every
// row the same ones, or eight rows given as columns (ReadWriteColumns).
enum class Values { kPerRow, kSpaced, kRepeated, kColumns };

class AdapterRows : public EveryClone<AdapterDifferential> {
 protected:
  void RunRounds(Values kind);
};

void AdapterRows::RunRounds(Values kind) {
  for (int round = 0; round < 600; ++round) {
    Adapter fast, slow;
    UseClone(fast);
    // Blocks start near both ends of the window, so that rows wrap.
    const uint32_t base = round % 2 ? 0 : Adapter::kAddressCount - 4096;
    for (uint32_t a = 0; a < 4096; ++a) {
      const auto w = static_cast<uint32_t>(rng());
      fast.SetWord(base + a, w);
      slow.SetWord(base + a, w);
      fast.SetWord(a, w ^ 0x5A5A5A5A);
      slow.SetWord(a, w ^ 0x5A5A5A5A);
    }
    const auto function = static_cast<uint8_t>(rng() & 0x1F);
    const auto mode = static_cast<uint8_t>(rng() % 4);
    const auto mapMask = static_cast<uint8_t>(rng() & 15);
    const uint8_t bitMask = round % 4 == 0 ? static_cast<uint8_t>(rng()) : 0xFF;
    const auto latchFrom = static_cast<uint32_t>(rng() % 4096);
    for (Adapter* a : {&fast, &slow}) {
      Gfx(*a, kGfxFunctionSelect, round % 5 == 0 ? function : function & 0x18);
      Gfx(*a, kGfxMode, round % 3 == 0 ? mode : 0);
      Gfx(*a, kGfxBitMask, bitMask);
      MapMask(*a, mapMask);
      a->Read(latchFrom);  // some latches to start from
    }
    const uint32_t at = base + static_cast<uint32_t>(rng() % 4096);
    // Glyph rows going up, grid rows going down several rows at a time,
    // one row, and rows that overlap.
    const int32_t steps[] = {-128, 128, 0, 1, -3, 512, -640, 40};
    const int32_t step = steps[rng() % 8];
    const auto width = static_cast<uint32_t>(rng() % 3 == 0 ? rng() % 4 : rng() % 131);
    const auto rows = kind == Values::kColumns ? 8 : static_cast<uint32_t>(rng() % 12);
    const uint32_t valueStep = kind == Values::kPerRow ? width : kind == Values::kSpaced ? width + 5 : 0;
    std::vector<uint8_t> values(valueStep * rows + width + 1);
    for (uint8_t& v : values) v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    // The columns in whole groups of eight; those past the width are noise.
    std::vector<uint64_t> columns((width + 7) / 8 * 8);
    for (uint64_t& c : columns) c = static_cast<uint64_t>(rng()) << 32 | rng();

    if (kind == Values::kPerRow) {
      fast.ReadWriteRows(at, step, width, values.data(), rows);
    } else if (kind == Values::kColumns) {
      fast.ReadWriteColumns(at, step, width, columns.data());
    } else {
      fast.ReadWriteRows(at, step, width, values.data(), valueStep, rows);
    }
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < width; ++c)
        slow.ReadWrite(at + static_cast<uint32_t>(step) * r + c, kind == Values::kColumns
                                                                     ? static_cast<uint8_t>(columns[c] >> (8 * r))
                                                                     : values[r * valueStep + c]);

    SCOPED_TRACE(testing::Message() << "round " << round << ": "
                                    << (kind == Values::kColumns ? "ReadWriteColumns" : "ReadWriteRows") << "(" << at
                                    << ", " << step << ", " << width << ", values, " << valueStep << ", " << rows
                                    << ")");
    ASSERT_TRUE(SameAdapter(fast, slow));
  }
}

TEST_P(AdapterRows, MatchSingleAccesses) { RunRounds(Values::kPerRow); }
TEST_P(AdapterRows, SpacedValuesMatchSingleAccesses) { RunRounds(Values::kSpaced); }
TEST_P(AdapterRows, RepeatedValuesMatchSingleAccesses) { RunRounds(Values::kRepeated); }
TEST_P(AdapterRows, ColumnsMatchSingleAccesses) { RunRounds(Values::kColumns); }

SVGA_EVERY_CLONE(AdapterRows);

}  // namespace
}  // namespace svga::test
