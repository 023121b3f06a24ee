// Large boards read and planned within 64 MB and four times the file's
// size, under a limit on the address space: each is drawn or refused with
// a message naming the limit, never ended by a refused allocation.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "board/planner.h"
#include "board/reader.h"
#include "board/tests/region_file.h"

namespace svga1024::board {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define SVGA_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SVGA_NO_ADDRESS_LIMIT 1
#endif
#endif

#ifndef SVGA_NO_ADDRESS_LIMIT
// Runs `work` in a child process whose address space may grow by `extra`
// bytes beyond what it holds at the start; its exit status, 3 when an
// allocation was refused, or 128 and the signal that ended it.
int InAddressSpace(uint64_t extra, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const auto now = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{now + extra, now + extra};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
    try {
      _exit(work());
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr const char* kHeader = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n";

std::string Region(int n, int turn) { return CircleRegionFile(n, turn); }

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// 0 drawn, 1 refused naming --max-objects, 2 refused otherwise (10 + kind),
// 4 nothing planned.
int ReadAndPlan(const std::string& file) {
  ReadResult r = ReadLayer(file, "t.gbr", {});
  if (!r.ok) return r.error.message.find("--max-objects") != std::string::npos ? 1 : 10 + int(r.error.kind);
  PlanOptions o;
  o.view = FitView(r.layer.extent);
  std::vector<Layer> layers;
  layers.push_back(std::move(r.layer));
  const PlanResult p = PlanBoard(layers, o);
  return p.plan.size() > 4 ? 0 : 4;
}
#endif

TEST(BoardMemoryTest, LargeBoardsAreDrawnOrRefusedWithinTheBound) {
#ifdef SVGA_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "the sanitizer's own address space cannot be limited";
#else
  const std::string l0 = "/usr/share/doc/gerbv/examples/ekf2/l0.grb";
  struct MemoryCase {
    const char* what;
    std::function<std::string()> make;
    int want;  // as ReadAndPlan returns
  };
  const MemoryCase cases[] = {
      {"a step and repeat of 10^8 copies",
       [] { return std::string(kHeader) + "%SRX10000Y10000I0.001J0.001*%\nD10*\nX0Y0D03*\n%SR*%\nM02*\n"; }, 1},
      {"l0 repeated 100 x 100",
       [&] {
         std::string s = FileText(l0);
         const size_t eol = s.find('\n');
         return eol == std::string::npos ? s : s.insert(eol + 1, "%SRX100Y100I0.1J0.1*%\n");
       },
       1},
      {"a region of 20,000 edges crossing itself", [] { return Region(20000, 9999); }, 0},
      {"a region of 2,000,000 vertices", [] { return Region(2000000, 1); }, 0},
      {"100,000 flashes of a 500-primitive macro",
       [] {
         std::string s = "%FSLAX24Y24*%\n%MOIN*%\n%AMBIG*\n";
         char line[64];
         for (int k = 0; k < 500; ++k) {
           std::snprintf(line, sizeof line, "1,1,0.01,%.3f,0*\n", k * 0.001);
           s += line;
         }
         s += "%\n%ADD11BIG*%\nD11*\n";
         for (int k = 0; k < 100000; ++k) {
           std::snprintf(line, sizeof line, "X%dY%dD03*\n", k % 300 * 200, k / 300 * 200);
           s += line;
         }
         return s + "M02*\n";
       },
       1},
  };
  for (const MemoryCase& c : cases) {
    if (std::string(c.what).starts_with("l0") && !std::filesystem::exists(l0)) continue;
    // The bound counts the file itself; its size is known only once made.
    const size_t size = c.make().size();
    const int status = InAddressSpace((uint64_t{64} << 20) + 4 * uint64_t{size}, [&] { return ReadAndPlan(c.make()); });
    EXPECT_EQ(status, c.want) << c.what << (status == 3 ? ": an allocation was refused" : "");
  }
#endif
}

// A macro of many primitives is placed at each flash instead of copied: its
// flashes, plain, moved, rotated, mirrored and cleared, make the same calls
// as the same primitives from two smaller macros, which are copied.
TEST(BoardMemoryTest, PlacedMacrosDrawAsCopiedOnes) {
  auto macro = [](const char* name, int from, int to) {
    std::string s = std::string("%AM") + name + "*\n";
    char line[96];
    for (int k = from; k < to; ++k) {
      std::snprintf(line, sizeof line, "%d,1,%s0.%02d,0.%02d,0.%02d%s*\n", k % 2 ? 1 : 21, k % 2 ? "" : "0.02,", 10 + k,
                    3 * k, k, k % 2 ? "" : ",30");
      s += line;
    }
    return s + "%\n";
  };
  const std::string flashes =
      "X0Y0D03*\nX12345Y-6789D03*\n%LPC*%\nX500Y500D03*\n%LPD*%\n%LR30*%\nX20000Y10000D03*\n%LMXY*%\n"
      "X-15000Y3000D03*\nM02*\n";
  const std::string head = "%FSLAX24Y24*%\n%MOIN*%\n";
  const std::string placed = head + macro("ALL", 0, 12) + "%ADD10ALL*%\nD10*\n" + flashes;
  const std::string copied = head + macro("A", 0, 6) + macro("B", 6, 12) + "%ADD10A*%\n%ADD11B*%\n";
  std::string both;
  for (size_t at = 0, next; (next = flashes.find("D03*", at)) != std::string::npos; at = next + 4) {
    const size_t start = flashes.rfind('\n', next) == std::string::npos ? 0 : flashes.rfind('\n', next) + 1;
    both += flashes.substr(at, start - at);
    const std::string xy = flashes.substr(start, next - start);
    both += "D10*\n" + xy + "D03*\nD11*\n" + xy + "D03*";
  }
  both += "\nM02*\n";
  ReadResult a = ReadLayer(placed, "a.gbr", {}), b = ReadLayer(copied + both, "b.gbr", {});
  ASSERT_TRUE(a.ok) << FormatError("a.gbr", a.error);
  ASSERT_TRUE(b.ok) << FormatError("b.gbr", b.error);
  EXPECT_FALSE(a.layer.placements.empty());
  PlanOptions o;
  o.view = FitView(a.layer.extent);
  const Plan pa = PlanBoard({a.layer}, o).plan, pb = PlanBoard({b.layer}, o).plan;
  ASSERT_EQ(pa.size(), pb.size());
  EXPECT_GT(pa.size(), 100u) << "every flash drawn";
  for (size_t i = 0; i < pa.size(); ++i) {
    EXPECT_EQ(pa[i].op, pb[i].op) << "call " << i;
    EXPECT_EQ(pa[i].w, pb[i].w) << "call " << i;
  }
}

}  // namespace
}  // namespace svga1024::board
