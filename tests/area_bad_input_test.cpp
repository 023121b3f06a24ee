// The area entries over out-of-contract words and drawing states: nothing
// may be written outside the ScratchBuffer, the screen's rows of video
// memory and the stack, and the DOS chain stays intact.
#include "area_fixture.h"
#include "hostile.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace svga::test {
namespace {

struct State {
  const char* name;
  std::function<void(TestPc&)> set;
};

const State kStates[] = {
    {"full screen", [](TestPc& t) { t.OpenFullScreen(); }},
    {"xor",
     [](TestPc& t) {
       t.OpenFullScreen();
       t.Call("SetXorMode");
     }},
    {"scale 3",
     [](TestPc& t) {
       t.OpenFullScreen(4);
       t.Call("SetClipWindow", {0, 0, 3071, 2303});
       t.Call("SetScale", {3});
     }},
    {"scale 5 without its table",
     [](TestPc& t) {
       t.OpenFullScreen(4);
       t.Call("SetScale", {5});
     }},
    {"scale 0",
     [](TestPc& t) {
       t.OpenFullScreen();
       t.Drv().state.scale = 0;
     }},
    {"origin above and left of the screen",
     [](TestPc& t) {
       t.OpenFullScreen();
       t.Call("SetOrigin", {-500, -3000});
       t.Call("SetClipWindow", {-32768, -32768, 32767, 32767});
     }},
    {"origin far below the screen",
     [](TestPc& t) {
       t.OpenFullScreen();
       t.Call("SetOrigin", {2000, 30000});
     }},
    {"window far off the screen",
     [](TestPc& t) {
       t.OpenFullScreen();
       t.Call("SetClipWindow", {30000, -32768, 32767, -20000});
     }},
    {"inverted window",
     [](TestPc& t) {
       t.OpenFullScreen();
       t.Call("SetClipWindow", {500, 500, 100, 100});
     }},
    {"no scratch buffer",
     [](TestPc& t) {
       t.OpenFullScreen();
       t.Call("FreeTables");
     }},
    {"display never opened",
     [](TestPc& t) {
       t.Call("SetClipWindow", {0, 0, 1023, 767});
     }},
};

struct BadCall {
  const char* entry;
  std::vector<int> words;
};

const BadCall kCalls[] = {
    {"DrawOval", {500, 400, 32767, 32767, 0}},
    {"DrawOval", {500, 400, 32767, 32767, 1}},
    {"DrawOval", {0, 0, 32767, 1, 1}},
    {"DrawOval", {0, 0, 1, 32767, 0}},
    {"DrawOval", {500, 400, -1, -1, 1}},
    {"DrawOval", {-32768, 32767, 20000, 20000, 1}},
    {"DrawOvalRel", {32767, -32768, 300, 100, 1}},
    {"DrawTrace", {-32768, -32768, 32767, 32767, 9, 2}},
    {"DrawTrace", {-32768, 0, 32767, 1, 65535, 2}},
    {"DrawTrace", {0, 0, 1000, 700, 65535, 1}},
    {"DrawTrace", {0, 0, 1000, 1000, 65535, 2}},
    {"DrawTrace", {100, 100, 100, 100, 65535, 2}},
    {"DrawTrace", {500, 400, 520, 390, -7, 0}},
    {"DrawTrace", {-20000, 300, 20000, 400, 41, 2}},
    {"DrawTrace", {300, -20000, 400, 20000, 41, 2}},
    {"DrawTraceRel", {-32768, 32767, 5, 2}},
    {"DrawThickArc", {500, 400, 510, 400, 500, 390, 32767, 32767}},
    {"DrawThickArc", {500, 400, 510, 400, 500, 390, 32000, 767}},
    {"DrawThickArc", {500, 400, 500, 400, 500, 400, 50, 9}},
    {"DrawThickArc", {500, 400, -32768, -32768, -32768, 32767, 100, 21}},
    {"DrawThickArc", {0, 0, 32767, 32767, 32767, -32768, 1000, 999}},
    {"DrawThickArc", {500, 400, 510, 400, 500, 390, 5, -3}},
    {"DrawThickArc", {500, 400, 510, 400, 500, 390, -5, 3}},
    {"DrawThickArc", {-32768, -32768, 32767, 0, 0, 32767, 30000, 2767}},
};

TEST(AreaBadInput, NoWriteOutsideTheScratchBufferAndTheScreen) {
  for (const State& state : kStates)
    for (const BadCall& call : kCalls) {
      TestPc t;
      state.set(t);
      std::vector<Arg> args(call.words.begin(), call.words.end());
      std::ostringstream text;
      text << state.name << ": " << call.entry;
      for (int w : call.words) text << ' ' << static_cast<int16_t>(w);
      const std::string described = text.str();

      const MemoryGuard guard(t);
      std::vector<uint16_t> words;
      for (const Arg& a : args) words.insert(words.end(), a.words.begin(), a.words.end());
      WriteAudit audit(t.Host());
      audit.Before(*FindEntry(call.entry), words);
      const platform::CallResult r = t.Host().Call(FindEntry(call.entry)->index, words);
      ASSERT_TRUE(r.ok) << described << ": " << r.Fault();
      ASSERT_EQ(audit.After(), "") << state.name;

      const uint32_t scratch = uint32_t{t.Drv().display.ScratchBuffer.seg} * 16;
      std::vector<Region> allowed;
      if (scratch != 0) allowed.push_back({scratch, scratch + kScratchBytes});
      const std::string changed = guard.Changes(allowed);
      ASSERT_EQ(changed, "") << described;
      const platform::ChainReport chain = t.Pc().dos.Verify();
      ASSERT_TRUE(chain.ok) << described << ": " << chain.problem;
    }
}

}  // namespace
}  // namespace svga::test
