// Two adapters in one random state, for checking a fast path against the
// single accesses it stands for: one takes the fast form, the other the
// exact single-access form, and then every word and the latches must agree.
//
// Seeds: rounds use seeds 1 to N; SVGA_SEED=N reruns one seed alone. A
// failure names its seed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/adapter.h"

namespace svga::test {

class AdapterPair {
 public:
  // Random planes and latches and a random write state, biased towards the
  // states the driver uses (write mode 0, bit mask FFh, all planes, bytes
  // 00h and FFh) so that every fast branch is reached, with the other modes
  // often enough that the exact fallbacks run too.
  explicit AdapterPair(uint32_t seedValue) : seed(seedValue), rng(seedValue) {
    for (uint32_t a = 0; a < platform::Adapter::kAddressCount; a += 1 + Below(7)) {
      const auto w = static_cast<uint32_t>(rng());
      fast.SetWord(a, w);
      exact.SetWord(a, w);
    }
    const auto function = static_cast<uint8_t>(rng() % 4 * 8 | (rng() % 6 == 0 ? rng() % 8 : 0));
    const auto mode = static_cast<uint8_t>(rng() % 5 == 0 ? rng() % 4 : 0);
    const auto mapMask = static_cast<uint8_t>(rng() % 2 ? 0x0F : rng() % 16);
    const auto bitMask = static_cast<uint8_t>(rng() % 6 == 0 ? rng() : 0xFF);
    const auto enable = static_cast<uint8_t>(rng() % 8 == 0 ? rng() % 16 : 0);
    const auto latchFrom = static_cast<uint32_t>(rng() % platform::Adapter::kAddressCount);
    for (platform::Adapter* x : {&fast, &exact}) {
      Gfx(*x, platform::kGfxFunctionSelect, function);
      Gfx(*x, platform::kGfxMode, mode);
      Gfx(*x, platform::kGfxBitMask, bitMask);
      Gfx(*x, platform::kGfxEnableSetReset, enable);
      Gfx(*x, platform::kGfxSetReset, 0x05);
      x->Out(platform::kSeqIndexPort, platform::kSeqMapMask);
      x->Out(platform::kSeqDataPort, mapMask);
      x->Read(latchFrom);
    }
  }

  // A byte value, often 00h or FFh.
  uint8_t Value() {
    switch (rng() % 4) {
      case 0: return 0x00;
      case 1: return 0xFF;
      default: return static_cast<uint8_t>(rng());
    }
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }

  ::testing::AssertionResult Same() const {
    for (uint32_t a = 0; a < platform::Adapter::kAddressCount; ++a)
      if (fast.Word(a) != exact.Word(a))
        return ::testing::AssertionFailure() << "seed " << seed << ": word " << std::hex << a << " is "
                                             << fast.Word(a) << ", the single accesses give " << exact.Word(a);
    if (fast.Latches() != exact.Latches())
      return ::testing::AssertionFailure() << "seed " << seed << ": latches " << std::hex << fast.Latches()
                                           << ", the single accesses give " << exact.Latches();
    return ::testing::AssertionSuccess();
  }

  // Runs body(seed) for seeds 1 to `count`, or for SVGA_SEED alone.
  template <typename Body>
  static void ForSeeds(uint32_t count, Body body) {
    if (const char* one = std::getenv("SVGA_SEED")) {
      body(static_cast<uint32_t>(std::strtoul(one, nullptr, 10)));
      return;
    }
    for (uint32_t seed = 1; seed <= count; ++seed) body(seed);
  }

  uint32_t seed;
  std::mt19937 rng;
  platform::Adapter fast, exact;

 private:
  static void Gfx(platform::Adapter& a, uint8_t index, uint8_t value) {
    a.Out(platform::kGfxIndexPort, index);
    a.Out(platform::kGfxDataPort, value);
  }
};

}  // namespace svga::test
