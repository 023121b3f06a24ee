// The adapter's span and run forms equal the single read-then-write
// accesses they stand for, in random adapter states, in every
// instruction-set clone.
#include <algorithm>
#include <array>
#include <vector>

#include "adapter_differential.h"
#include "device_compare.h"
#include "every_clone.h"

namespace svga::test {
namespace {

using platform::Adapter;
using platform::ByteSpan;

// Two adapters in one random state: `fast` takes the fast form in the
// clone under test, `exact` the single accesses. The states lean towards those the driver uses
// (write mode 0, bit mask FFh, all planes, bytes 00h and FFh) so that every
// fast branch runs, with the other modes often enough for the fallbacks.
class AdapterFastPaths : public EveryClone<AdapterDifferential> {
 protected:
  void NewRound() {
    fast = Adapter();
    exact = Adapter();
    UseClone(fast);
    for (uint32_t a = 0; a < Adapter::kAddressCount; a += 1 + Below(7)) {
      const auto w = static_cast<uint32_t>(rng());
      fast.SetWord(a, w);
      exact.SetWord(a, w);
    }
    const auto function = static_cast<uint8_t>(Below(4) * 8 | (Below(6) == 0 ? Below(8) : 0));
    const auto mode = static_cast<uint8_t>(Below(5) == 0 ? Below(4) : 0);
    const auto mapMask = static_cast<uint8_t>(Below(2) ? 0x0F : Below(16));
    const auto bitMask = static_cast<uint8_t>(Below(6) == 0 ? rng() : 0xFF);
    const auto enable = static_cast<uint8_t>(Below(8) == 0 ? Below(16) : 0);
    const uint32_t latchFrom = Below(Adapter::kAddressCount);
    Program({&fast, &exact}, function, mode, mapMask, bitMask);
    for (Adapter* x : {&fast, &exact}) {
      Gfx(*x, platform::kGfxEnableSetReset, enable);
      Gfx(*x, platform::kGfxSetReset, 0x05);
      x->Read(latchFrom);
    }
  }
  // A byte value, often 00h or FFh.
  uint8_t Value() {
    switch (Below(4)) {
      case 0: return 0x00;
      case 1: return 0xFF;
      default: return static_cast<uint8_t>(rng());
    }
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }

  ::testing::AssertionResult Same() const { return SameAdapter(fast, exact); }

  Adapter fast, exact;
};

void ExactSpans(Adapter& a, const std::vector<ByteSpan>& spans, uint8_t middle) {
  for (const ByteSpan& s : spans)
    for (uint32_t i = 0; i < s.bytes; ++i)
      a.ReadWrite(s.address + i, i == 0 ? s.first : i + 1 == s.bytes ? s.last : middle);
}

TEST_P(AdapterFastPaths, SpansEqualTheSingleAccesses) {
  for (int round = 0; round < 400; ++round) {
    NewRound();
    // Rows of an area: mostly on the screen, some overlapping each other
    // (an XOR painted twice), one in five ending past the window's end.
    std::vector<ByteSpan> spans(Below(40));
    for (ByteSpan& s : spans) {
      const bool atEnd = Below(5) == 0;
      s.bytes = Below(5) == 0 ? Below(129) : Below(4);
      s.address = atEnd ? Adapter::kAddressCount - Below(130) : Below(768) * 128 + Below(128);
      s.first = Value();
      s.last = Value();
    }
    const uint8_t middle = Value();
    fast.ReadWriteSpans(spans.data(), static_cast<uint32_t>(spans.size()), middle);
    ExactSpans(exact, spans, middle);
    ASSERT_TRUE(Same()) << "round " << round << ": " << spans.size() << " spans";
  }
}

// The rows of a rectangle as one block: the same as a span per row, 128
// bytes apart; now and then rows wider than 128 bytes (which overlap), a
// block running past the window's end, or no rows or bytes at all.
TEST_P(AdapterFastPaths, BlocksEqualTheSingleAccesses) {
  for (int round = 0; round < 400; ++round) {
    NewRound();
    const uint32_t rows = Below(10) == 0 ? Below(3) : 1 + Below(Below(2) ? 8 : 300);
    const uint32_t bytes = Below(10) == 0 ? Below(300) : 1 + Below(Below(2) ? 4 : 128);
    const uint32_t at = Below(6) == 0 ? Adapter::kAddressCount - Below(40 * 128) : Below(768) * 128 + Below(128);
    const uint8_t first = Value(), middle = Value(), last = Value();
    fast.ReadWriteBlock(at, rows, bytes, first, middle, last);
    std::vector<ByteSpan> spans(rows);
    for (uint32_t r = 0; r < rows; ++r) spans[r] = {at + r * 128, bytes, first, last};
    ExactSpans(exact, spans, middle);
    ASSERT_TRUE(Same()) << "round " << round << ": ReadWriteBlock(" << at << ", " << rows << ", " << bytes << ", "
                        << int{first} << ", " << int{middle} << ", " << int{last} << ")";
  }
}

// Every row width from one byte to a whole row, so that each way a row is
// cut into vectors (word by word, in fours, in the clone's widest vectors,
// with a tail that overlaps the chunk before it) meets each combine.
TEST_P(AdapterFastPaths, BlocksOfEveryWidthEqualTheSingleAccesses) {
  for (uint32_t bytes = 1; bytes <= 128; ++bytes) {
    NewRound();
    const uint32_t rows = 1 + Below(5);
    const uint32_t at = Below(700) * 128 + Below(129 - bytes);
    const uint8_t first = Value(), middle = Value(), last = Value();
    fast.ReadWriteBlock(at, rows, bytes, first, middle, last);
    std::vector<ByteSpan> spans(rows);
    for (uint32_t r = 0; r < rows; ++r) spans[r] = {at + r * 128, bytes, first, last};
    ExactSpans(exact, spans, middle);
    ASSERT_TRUE(Same()) << "ReadWriteBlock(" << at << ", " << rows << ", " << bytes << ", " << int{first} << ", "
                        << int{middle} << ", " << int{last} << ")";
  }
}

// A register write in one call equals its two port writes: the same
// registers, index ports, trace and write results, for any port and index.
TEST_P(AdapterFastPaths, IndexedRegisterWritesEqualTheirTwoPortWrites) {
  const std::array<uint16_t, 5> ports = {platform::kSeqIndexPort, platform::kGfxIndexPort, platform::kSeqDataPort,
                                         0x3D4, 0};
  for (int round = 0; round < 50; ++round) {
    NewRound();
    std::vector<platform::PortWrite> fastTrace, exactTrace;
    const bool traced = Below(3) == 0;
    if (traced) {
      fast.TracePorts(&fastTrace);
      exact.TracePorts(&exactTrace);
    }
    for (int i = 0; i < 40; ++i) {
      const uint16_t port = ports[Below(4) ? Below(2) : Below(ports.size())];
      const auto index = static_cast<uint8_t>(Below(3) ? Below(10) : rng());
      const uint8_t value = Value();
      fast.OutIndexed(port, index, value);
      exact.Out(port, index);
      exact.Out(static_cast<uint16_t>(port + 1), value);
      for (uint8_t r = 0; r < platform::kGfxRegisterCount; ++r) {
        ASSERT_EQ(fast.GfxRegister(r), exact.GfxRegister(r)) << "round " << round << ", write " << i;
        ASSERT_EQ(fast.SeqRegister(r), exact.SeqRegister(r)) << "round " << round << ", write " << i;
      }
      for (uint16_t p :
           {platform::kSeqIndexPort, platform::kGfxIndexPort, platform::kSeqDataPort, platform::kGfxDataPort})
        ASSERT_EQ(fast.In(p), exact.In(p)) << "round " << round << ", write " << i << ", port " << p;
    }
    ASSERT_EQ(fastTrace, exactTrace) << "round " << round;
    // The state derived from the registers (map mask, write mode) as well.
    const uint32_t at = Below(Adapter::kAddressCount);
    const uint8_t value = Value();
    fast.ReadWrite(at, value);
    exact.ReadWrite(at, value);
    ASSERT_TRUE(Same()) << "round " << round;
    fast.TracePorts(nullptr);
    exact.TracePorts(nullptr);
  }
}

// Pixel runs: the masks of the run's pixels at its two ends and FFh
// between, byte by byte in order.
TEST_P(AdapterFastPaths, PixelRunsEqualTheSingleAccesses) {
  for (int round = 0; round < 400; ++round) {
    NewRound();
    // Rows of a disc on the screen, some repeated (an XOR painted twice),
    // now and then one off the screen's rows, past the window's end, or
    // with its ends exchanged.
    std::vector<platform::PixelRun> runs(Below(60));
    for (platform::PixelRun& r : runs) {
      const auto x0 = static_cast<int16_t>(Below(1024));
      r = {static_cast<int16_t>(Below(8) == 0 ? Below(1200) : Below(768)), x0,
           static_cast<int16_t>(std::min<uint32_t>(1023, x0 + (Below(4) == 0 ? Below(1024) : Below(24))))};
      if (Below(20) == 0) std::swap(r.x0, r.x1);
      if (Below(30) == 0) r.y = static_cast<int16_t>(-1 - static_cast<int>(Below(100)));
    }
    fast.ReadWritePixelRuns(runs.data(), static_cast<uint32_t>(runs.size()));
    for (const platform::PixelRun& r : runs) {
      if (r.x0 > r.x1) continue;
      for (int x = r.x0; x <= r.x1;) {
        // The run's pixels in this byte.
        const int end = std::min<int>(r.x1, (x | 7));
        uint8_t mask = 0;
        for (int p = x; p <= end; ++p) mask = static_cast<uint8_t>(mask | (0x80 >> (p & 7)));
        exact.ReadWrite(static_cast<uint32_t>(static_cast<uint16_t>(r.y)) * 128 + static_cast<uint32_t>(x >> 3), mask);
        x = end + 1;
      }
    }
    ASSERT_TRUE(Same()) << "round " << round << ": " << runs.size() << " runs";
  }
}

// A run whose result does not depend on the old bytes (AND with 0, OR of
// FFh in all planes) is stored without reading, and still leaves the
// latches as the last read would.
TEST_P(AdapterFastPaths, RunsEqualTheSingleAccesses) {
  for (int round = 0; round < 400; ++round) {
    NewRound();
    const uint32_t n = Below(3) == 0 ? Below(8) : Below(3 * 128 * 256);
    const uint32_t at = Below(4) == 0 ? Adapter::kAddressCount - Below(n + 1) : Below(Adapter::kAddressCount - n);
    const uint8_t value = Value();
    fast.ReadWriteRun(at, n, value);
    for (uint32_t i = 0; i < n; ++i) exact.ReadWrite(at + i, value);
    ASSERT_TRUE(Same()) << "round " << round << ": "
                        << "ReadWriteRun(" << at << ", " << n << ", " << int{value} << ")";
  }
}

// The direct writer, where the adapter hands one out, equals ReadWrite;
// where it does not (any other write mode) the caller's ReadWrite runs.
TEST_P(AdapterFastPaths, DirectWritesEqualTheSingleAccesses) {
  for (int round = 0; round < 400; ++round) {
    NewRound();
    std::vector<std::pair<uint32_t, uint8_t>> accesses(Below(200));
    uint32_t at = Below(Adapter::kAddressCount + 64);
    for (auto& [a, v] : accesses) {
      at += Below(3) == 0 ? 128 : Below(3);  // repeats, neighbours and rows, past the window's end
      a = at;
      v = Value();
    }
    const bool direct = fast.Direct([&](auto& w) {
      for (const auto& [a, v] : accesses) w.ReadWrite(a, v);
    });
    if (!direct)
      for (const auto& [a, v] : accesses) fast.ReadWrite(a, v);
    for (const auto& [a, v] : accesses) exact.ReadWrite(a, v);
    ASSERT_TRUE(Same()) << "round " << round << ": " << accesses.size() << " accesses, direct " << direct;
  }
}

// Whole rows of a saved area are copied as one run: the copy of rows that
// lie end to end is the copy of their bytes in order.
TEST_P(AdapterFastPaths, LatchCopiesEqualTheSingleAccesses) {
  for (int round = 0; round < 300; ++round) {
    NewRound();
    const uint8_t mode = Below(4) == 0 ? 0 : 1;  // latch copy, or an ordinary write
    for (Adapter* a : {&fast, &exact}) {
      a->Out(platform::kGfxIndexPort, platform::kGfxMode);
      a->Out(platform::kGfxDataPort, mode);
    }
    const uint32_t n = Below(2) ? 128 * (1 + Below(254)) : Below(40);
    const uint32_t src = Below(Adapter::kAddressCount);
    const uint32_t dst = Below(3) == 0 ? src + Below(64) - 32 : Below(Adapter::kAddressCount);
    const uint8_t value = Value();
    fast.CopyRun(src, dst, n, value);
    for (uint32_t i = 0; i < n; ++i) {
      exact.Read(src + i);
      exact.Write(dst + i, value);
    }
    ASSERT_TRUE(Same()) << "round " << round << ": "
                        << "CopyRun(" << src << ", " << dst << ", " << n << ")";
  }
}

SVGA_EVERY_CLONE(AdapterFastPaths);

}  // namespace
}  // namespace svga::test
