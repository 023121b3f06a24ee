// The board fuzzer's inputs replayed as the fuzzer runs them: every input
// that ever failed (fuzz/regressions/board), its seed corpus
// (fuzz/corpus/board) and the example board, each read, planned and played
// under the write audit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "board/tests/board_fixture.h"
#include "board/tests/fuzz_board.h"

namespace svga1024::board {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& f : fs::directory_iterator(fs::path(SVGA_SOURCE_DIR) / folder))
    if (f.is_regular_file() && f.path().filename().string()[0] != '.') files.push_back(f.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(BoardFuzzReplay, EveryInputThatEverFailedNowPasses) {
  for (const fs::path& p : Inputs("fuzz/regressions/board"))
    EXPECT_EQ(test::RunBoardInput(test::FileBytes(p.string())), "") << p.filename();
}

TEST(BoardFuzzReplay, TheSeedCorpusPasses) {
  std::vector<fs::path> seeds = Inputs("fuzz/corpus/board");
  EXPECT_FALSE(seeds.empty());
  const std::vector<fs::path> example = Inputs("examples/board");
  seeds.insert(seeds.end(), example.begin(), example.end());
  for (const fs::path& p : seeds) EXPECT_EQ(test::RunBoardInput(test::FileBytes(p.string())), "") << p.filename();
}

}  // namespace
}  // namespace svga1024::board
