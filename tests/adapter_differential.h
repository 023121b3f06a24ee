// The fixture of the differential tests that compare a fast form of the
// adapter (a run, a block of rows, a scattered run) with the exact single
// accesses it stands for, on random adapter states.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>

#include "platform/adapter.h"
#include "seed.h"

namespace svga::test {

// One seed policy: every differential test starts from kDefaultSeed, or from
// SVGA_SEED=N to rerun seed N; every failure message names the seed.
class AdapterDifferential : public ::testing::Test {
 protected:
  static constexpr uint32_t kDefaultSeed = 1221;

  AdapterDifferential() : seed(ChosenSeed()), rng(seed), trace_(__FILE__, __LINE__, SeedNote(seed)) {}

  static void Gfx(platform::Adapter& a, uint8_t index, uint8_t value) {
    a.Out(platform::kGfxIndexPort, index);
    a.Out(platform::kGfxDataPort, value);
  }
  static void MapMask(platform::Adapter& a, uint8_t value) {
    a.Out(platform::kSeqIndexPort, platform::kSeqMapMask);
    a.Out(platform::kSeqDataPort, value);
  }
  // The same write state in every adapter given.
  static void Program(std::initializer_list<platform::Adapter*> adapters, uint8_t function, uint8_t mode,
                      uint8_t mapMask, uint8_t bitMask) {
    for (platform::Adapter* a : adapters) {
      Gfx(*a, platform::kGfxFunctionSelect, function);
      Gfx(*a, platform::kGfxMode, mode);
      Gfx(*a, platform::kGfxBitMask, bitMask);
      MapMask(*a, mapMask);
    }
  }

  const uint32_t seed;
  std::mt19937 rng;

 private:
  static uint32_t ChosenSeed() { return TestSeed(kDefaultSeed); }

  ::testing::ScopedTrace trace_;
};

}  // namespace svga::test
