// The long random campaign: seeded runs of audited calls over several
// threads, each run on a machine of its own. Prints the calls played, the
// time and every finding with the seed that reproduces it (rerun one with
// SVGA_CAMPAIGN_SEED in the test program, or --first-seed S --calls N).
//
//   svga_campaign [--calls N] [--calls-per-seed N] [--first-seed S] [--threads T]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_player.h"

int main(int argc, char** argv) {
  uint64_t calls = 10'000'000;
  uint64_t perSeed = 10'000;
  uint32_t firstSeed = 1'000'000;
  unsigned threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const uint64_t v = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--calls")) calls = v;
    else if (!std::strcmp(argv[i], "--calls-per-seed")) perSeed = v == 0 ? 1 : v;
    else if (!std::strcmp(argv[i], "--first-seed")) firstSeed = static_cast<uint32_t>(v);
    else if (!std::strcmp(argv[i], "--threads")) threads = v == 0 ? 1 : static_cast<unsigned>(v);
    else {
      std::fprintf(stderr, "usage: svga_campaign [--calls N] [--calls-per-seed N] [--first-seed S] [--threads T]\n");
      return 2;
    }
  }
  const uint64_t seeds = (calls + perSeed - 1) / perSeed;
  std::atomic<uint64_t> next{0}, played{0};
  std::mutex lock;
  std::vector<std::string> findings;
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    for (uint64_t k; (k = next++) < seeds;) {
      const auto seed = static_cast<uint32_t>(firstSeed + k);
      svga::test::CallPlayer player;
      svga::test::SeededSource source(seed);
      std::string failure = player.Loaded() ? player.Start(source, true) : "the driver did not load";
      // Calls of entries: the steps that only poke a scale do not count.
      while (failure.empty() && player.Calls() < perSeed) {
        failure = player.Step(source, true);
        if (!failure.empty()) failure = "call " + std::to_string(player.Calls()) + ": " + failure;
      }
      played += player.Calls();
      if (!failure.empty()) {
        const std::lock_guard<std::mutex> g(lock);
        findings.push_back("seed " + std::to_string(seed) + ", " + failure);
        std::fprintf(stderr, "finding: %s\n", findings.back().c_str());
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu calls in %llu seeds from %u, %.1f s on %u threads (%.0f calls/s), %zu findings\n",
              static_cast<unsigned long long>(played.load()), static_cast<unsigned long long>(seeds), firstSeed,
              seconds, threads, static_cast<double>(played.load()) / seconds, findings.size());
  return findings.empty() ? 0 : 1;
}
