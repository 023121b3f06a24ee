// The seeds of the randomised tests, read in one place. SVGA_SEED=N reruns
// every randomised test with seed N alone: the seed a failure message names.
// Without it each test plays its own seeds; SVGA_SEEDS=N makes a test that
// plays a range of seeds play them up to N, for a longer hunt.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace svga::test {

inline std::optional<uint32_t> SeedFromEnvironment(const char* name = "SVGA_SEED") {
  const char* given = std::getenv(name);
  if (!given || !*given) return std::nullopt;
  return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
}

// A test's seed: SVGA_SEED, or the test's own.
inline uint32_t TestSeed(uint32_t own) { return SeedFromEnvironment().value_or(own); }

// A test's seeds: SVGA_SEED alone, or first to last (to SVGA_SEEDS when set).
inline std::vector<uint32_t> TestSeeds(uint32_t first, uint32_t last) {
  if (const std::optional<uint32_t> one = SeedFromEnvironment()) return {*one};
  last = SeedFromEnvironment("SVGA_SEEDS").value_or(last);
  std::vector<uint32_t> seeds;
  for (uint32_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
  return seeds;
}

// "seed N (rerun with SVGA_SEED=N)", for failure messages.
inline std::string SeedNote(uint32_t seed) {
  return "seed " + std::to_string(seed) + " (rerun with SVGA_SEED=" + std::to_string(seed) + ")";
}

}  // namespace svga::test
