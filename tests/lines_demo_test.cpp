// The lines section of the bundled demo script names built entries with
// the right number of tokens and plays through the entry table.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "lines_support.h"

namespace svga::test {
namespace {

// The tokens this section uses: words, and words:N,N,... point lists.
std::vector<Arg> Tokens(TestPc& t, std::istringstream& in, std::string& error) {
  std::vector<Arg> args;
  std::string token;
  while (in >> token) {
    if (token.rfind("words:", 0) == 0) {
      std::vector<uint8_t> bytes;
      std::istringstream list(token.substr(6));
      std::string n;
      while (std::getline(list, n, ',')) {
        const int w = std::stoi(n);
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
      }
      args.emplace_back(t.Bytes(bytes));
    } else {
      size_t used = 0;
      const int w = std::stoi(token, &used, 0);
      if (used != token.size()) error = "bad token " + token;
      args.emplace_back(w);
    }
  }
  return args;
}

TEST(DemoScript, LinesSectionPlays) {
  std::ifstream file(std::string(SVGA_SOURCE_DIR) + "/examples/demo.calls");
  ASSERT_TRUE(file) << "examples/demo.calls";
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetColor", {14});
  bool inSection = false;
  int calls = 0;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.find("# --- lines:") == 0) inSection = true;
    if (line.find("# --- end of lines ---") == 0) inSection = false;
    if (!inSection || line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name;
    in >> name;
    const EntryInfo* e = FindEntry(name);
    ASSERT_TRUE(e) << "demo.calls:" << number << ": " << name;
    std::string error;
    const std::vector<Arg> args = Tokens(t, in, error);
    ASSERT_EQ(error, "") << "demo.calls:" << number;
    ASSERT_EQ(args.size(), e->args.size()) << "demo.calls:" << number << ": " << line;
    std::vector<uint16_t> words;
    for (const Arg& a : args) words.insert(words.end(), a.words.begin(), a.words.end());
    const platform::CallResult r = t.Host().Call(e->index, words);
    ASSERT_TRUE(r.ok) << "demo.calls:" << number << ": " << r.Fault();
    ++calls;
  }
  EXPECT_GT(calls, 0);
  // It draws only in its block of the screen and leaves the state as found.
  for (const Pixel& p : LitPixels(t.Adapter()))
    ASSERT_TRUE(p.first <= 340 && p.second <= 560) << p.first << "," << p.second;
  EXPECT_EQ(t.Drv().state.color, 14);
  EXPECT_EQ(t.Drv().state.scale, 1);
  EXPECT_EQ(t.Drv().state.clipXMax, 1023);
  if (const char* dump = std::getenv("SVGA_DEMO_DUMP")) {
    std::ofstream out(dump);
    for (int y = 0; y < 768; ++y) {
      for (int x = 0; x < 1024; ++x) out << "0123456789abcdef"[t.PixelAt(x, y)];
      out << '\n';
    }
  }
}

}  // namespace
}  // namespace svga::test
