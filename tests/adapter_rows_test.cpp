// The block of rows the glyph writer hands to the adapter equals the single
// read-then-write accesses it stands for, in every mode.
#include <vector>

#include "adapter_differential.h"
#include "device_compare.h"

namespace svga::test {
namespace {

using namespace platform;
using AdapterRows = AdapterDifferential;

TEST_F(AdapterRows, MatchSingleAccesses) {
  for (int round = 0; round < 400; ++round) {
    Adapter fast, slow;
    // Blocks start near both ends of the window, so that rows wrap.
    const uint32_t base = round % 2 ? 0 : Adapter::kAddressCount - 2048;
    for (uint32_t a = 0; a < 2048; ++a) {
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
    const auto latchFrom = static_cast<uint32_t>(rng() % 2048);
    for (Adapter* a : {&fast, &slow}) {
      Gfx(*a, kGfxFunctionSelect, round % 5 == 0 ? function : function & 0x18);
      Gfx(*a, kGfxMode, round % 3 == 0 ? mode : 0);
      Gfx(*a, kGfxBitMask, bitMask);
      MapMask(*a, mapMask);
      a->Read(latchFrom);  // some latches to start from
    }
    const uint32_t at = base + static_cast<uint32_t>(rng() % 2048);
    const int32_t steps[] = {-128, 128, 0, 1, -3};
    const int32_t step = steps[rng() % 5];
    const auto width = static_cast<uint32_t>(rng() % 4);
    const auto rows = static_cast<uint32_t>(rng() % 12);
    std::vector<uint8_t> values(width * rows + 1);
    for (uint8_t& v : values) v = static_cast<uint8_t>(rng());

    fast.ReadWriteRows(at, step, width, values.data(), rows);
    size_t next = 0;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < width; ++c)
        slow.ReadWrite(at + static_cast<uint32_t>(step) * r + c, values[next++]);

    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << ": ReadWriteRows(" << at << ", "
                                    << step << ", " << width << ", values, " << rows << ")");
    ASSERT_TRUE(SameAdapter(fast, slow));
  }
}

}  // namespace
}  // namespace svga::test
