// The adapter's span and run forms equal the single read-then-write
// accesses they stand for, in random adapter states.
#include <vector>

#include "adapter_pair.h"

namespace svga::test {
namespace {

using platform::Adapter;
using platform::ByteSpan;

void ExactSpans(Adapter& a, const std::vector<ByteSpan>& spans, uint8_t middle) {
  for (const ByteSpan& s : spans)
    for (uint32_t i = 0; i < s.bytes; ++i) a.ReadWrite(s.address + i, i == 0 ? s.first : i + 1 == s.bytes ? s.last : middle);
}

TEST(AdapterFastPaths, SpansEqualTheSingleAccesses) {
  AdapterPair::ForSeeds(400, [](uint32_t seed) {
    AdapterPair t(seed);
    // Rows of an area: mostly on the screen, some overlapping each other
    // (an XOR painted twice), one in five ending past the window's end.
    std::vector<ByteSpan> spans(t.Below(40));
    for (ByteSpan& s : spans) {
      const bool atEnd = t.Below(5) == 0;
      s.bytes = t.Below(5) == 0 ? t.Below(129) : t.Below(4);
      s.address = atEnd ? Adapter::kAddressCount - t.Below(130) : t.Below(768) * 128 + t.Below(128);
      s.first = t.Value();
      s.last = t.Value();
    }
    const uint8_t middle = t.Value();
    t.fast.ReadWriteSpans(spans.data(), static_cast<uint32_t>(spans.size()), middle);
    ExactSpans(t.exact, spans, middle);
    ASSERT_TRUE(t.Same()) << spans.size() << " spans";
  });
}

// A run whose result does not depend on the old bytes (AND with 0, OR of
// FFh in all planes) is stored without reading, and still leaves the
// latches as the last read would.
TEST(AdapterFastPaths, RunsEqualTheSingleAccesses) {
  AdapterPair::ForSeeds(400, [](uint32_t seed) {
    AdapterPair t(seed);
    const uint32_t n = t.Below(3) == 0 ? t.Below(8) : t.Below(3 * 128 * 256);
    const uint32_t at = t.Below(4) == 0 ? Adapter::kAddressCount - t.Below(n + 1) : t.Below(Adapter::kAddressCount - n);
    const uint8_t value = t.Value();
    t.fast.ReadWriteRun(at, n, value);
    for (uint32_t i = 0; i < n; ++i) t.exact.ReadWrite(at + i, value);
    ASSERT_TRUE(t.Same()) << "ReadWriteRun(" << at << ", " << n << ", " << int{value} << ")";
  });
}

// The direct writer, where the adapter hands one out, equals ReadWrite;
// where it does not (any other write mode) the caller's ReadWrite runs.
TEST(AdapterFastPaths, DirectWritesEqualTheSingleAccesses) {
  AdapterPair::ForSeeds(400, [](uint32_t seed) {
    AdapterPair t(seed);
    std::vector<std::pair<uint32_t, uint8_t>> accesses(t.Below(200));
    uint32_t at = t.Below(Adapter::kAddressCount + 64);
    for (auto& [a, v] : accesses) {
      at += t.Below(3) == 0 ? 128 : t.Below(3);  // repeats, neighbours and rows, past the window's end
      a = at;
      v = t.Value();
    }
    const bool direct = t.fast.Direct([&](auto& w) {
      for (const auto& [a, v] : accesses) w.ReadWrite(a, v);
    });
    if (!direct)
      for (const auto& [a, v] : accesses) t.fast.ReadWrite(a, v);
    for (const auto& [a, v] : accesses) t.exact.ReadWrite(a, v);
    ASSERT_TRUE(t.Same()) << accesses.size() << " accesses, direct " << direct;
  });
}

// Whole rows of a saved area are copied as one run: the copy of rows that
// lie end to end is the copy of their bytes in order.
TEST(AdapterFastPaths, LatchCopiesEqualTheSingleAccesses) {
  AdapterPair::ForSeeds(300, [](uint32_t seed) {
    AdapterPair t(seed);
    const uint8_t mode = t.Below(4) == 0 ? 0 : 1;  // latch copy, or an ordinary write
    for (Adapter* a : {&t.fast, &t.exact}) {
      a->Out(platform::kGfxIndexPort, platform::kGfxMode);
      a->Out(platform::kGfxDataPort, mode);
    }
    const uint32_t n = t.Below(2) ? 128 * (1 + t.Below(254)) : t.Below(40);
    const uint32_t src = t.Below(Adapter::kAddressCount);
    const uint32_t dst = t.Below(3) == 0 ? src + t.Below(64) - 32 : t.Below(Adapter::kAddressCount);
    const uint8_t value = t.Value();
    t.fast.CopyRun(src, dst, n, value);
    for (uint32_t i = 0; i < n; ++i) {
      t.exact.Read(src + i);
      t.exact.Write(dst + i, value);
    }
    ASSERT_TRUE(t.Same()) << "CopyRun(" << src << ", " << dst << ", " << n << ")";
  });
}

}  // namespace
}  // namespace svga::test
