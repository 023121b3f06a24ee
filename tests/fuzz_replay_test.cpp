// The fuzzer's inputs replayed as the fuzzer plays them: every input that
// ever failed (fuzz/regressions) and the corpus (fuzz/corpus), each under
// the write audit. The corpus reaches every entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "call_player.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const char* folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& f : fs::directory_iterator(fs::path(SVGA_SOURCE_DIR) / "fuzz" / folder))
    if (f.is_regular_file() && f.path().filename().string()[0] != '.') files.push_back(f.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, EveryInputThatEverFailedNowPasses) {
  for (const fs::path& p : Inputs("regressions")) {
    CallPlayer player;
    EXPECT_EQ(PlayFuzzInput(player, Read(p)), "") << p.filename();
  }
}

// The corpus in shards, so that the test runner can spread them.
constexpr size_t kShards = 8;

std::array<uint32_t, kEntryCount> PlayShard(size_t shard) {
  std::array<uint32_t, kEntryCount> reached{};
  const std::vector<fs::path> corpus = Inputs("corpus");
  EXPECT_FALSE(corpus.empty());
  for (size_t i = shard; i < corpus.size(); i += kShards) {
    CallPlayer player;
    EXPECT_EQ(PlayFuzzInput(player, Read(corpus[i])), "") << corpus[i].filename();
    for (size_t k = 0; k < kEntryCount; ++k) reached[k] += player.Reached()[k];
  }
  return reached;
}

class FuzzCorpus : public ::testing::TestWithParam<size_t> {};

TEST_P(FuzzCorpus, PassesUnderTheAudit) { PlayShard(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shards, FuzzCorpus, ::testing::Range(size_t{1}, kShards));

// Shard 0, an eighth of the corpus, already reaches every entry.
TEST(FuzzReplay, TheSeedCorpusReachesEveryEntry) {
  const std::array<uint32_t, kEntryCount> reached = PlayShard(0);
  for (const EntryInfo& e : kEntryTable) EXPECT_GT(reached[e.index], 0u) << e.name << " is not reached";
}

}  // namespace
}  // namespace svga::test
