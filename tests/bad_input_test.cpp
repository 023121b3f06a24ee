// Every entry over hostile words, under the write audit: no crash, no
// undefined behaviour, no byte of conventional or video memory changed
// outside what the entry may touch (its own blocks, the result bytes of the
// pointers it writes through, the stack, the control blocks for the entries
// that call DOS, the screen and the off-screen areas it owns); the DOS chain
// intact.
#include "hostile.h"
#include "seed.h"
#include "write_audit.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace svga::test {
namespace {

class HostileCalls {
 public:
  explicit HostileCalls(uint32_t seed) : rng_(seed), seed_(seed) {}

  uint16_t Word() {
    if (rng_() % 4 == 0) return static_cast<uint16_t>(rng_());
    return static_cast<uint16_t>(kHostileWords[rng_() % std::size(kHostileWords)]);
  }

  // Pointers outside the DOS arena and the image (host memory, the vector
  // table, video memory, ROM, the 1 MiB wrap), so the chain can be checked.
  FarPtr Pointer(TestPc& t) {
    switch (rng_() % 6) {
      case 0: return t.Buffer(64, static_cast<uint8_t>(rng_()));
      case 1: return FarPtr::At(0x0000, static_cast<uint16_t>(rng_() % 0x3F0));
      case 2: {
        const auto off = static_cast<uint16_t>(rng_());
        return FarPtr::At(rng_() % 2 ? uint16_t{0xA000} : uint16_t{0xB000}, off);
      }
      case 3: return FarPtr::At(0xF000, static_cast<uint16_t>(rng_()));
      case 4: return FarPtr::At(0xFFFF, 0xFFF8);
      default: {
        const FarPtr p = t.Buffer(4096, static_cast<uint8_t>(rng_()));
        return FarPtr::At(p.seg, static_cast<uint16_t>(rng_() % 4000));
      }
    }
  }

  const EntryInfo& PickEntry() { return kEntryTable[rng_() % kEntryTable.size()]; }

  uint32_t Seed() const { return seed_; }
  uint32_t Next() { return static_cast<uint32_t>(rng_()); }

 private:
  std::mt19937 rng_;
  uint32_t seed_;
};

void RunSequence(uint32_t seed, int calls) {
  HostileCalls h(seed);
  TestPc t;
  WriteAudit audit(t.Host());
  // Mostly with the display open, as a host would.
  if (h.Next() % 4 != 0) t.Open(static_cast<uint16_t>(h.Next() % 3 == 0 ? h.Word() : 4));
  for (int i = 0; i < calls; ++i) {
    t.Host().Memory().Reset();
    const EntryInfo& e = h.PickEntry();
    std::vector<uint16_t> words;
    std::string call(e.name);
    for (char kind : e.args) {
      if (kind == 'p') {
        const FarPtr p = h.Pointer(t);
        words.push_back(p.seg);
        words.push_back(p.off);
        char buf[16];
        std::snprintf(buf, sizeof buf, " %04X:%04X", p.seg, p.off);
        call += buf;
      } else {
        words.push_back(h.Word());
        call.append(" ").append(std::to_string(static_cast<int16_t>(words.back())));
      }
    }
    audit.Before(e, words);
    const platform::CallResult r = t.Host().Call(e.index, words);
    ASSERT_TRUE(r.ok) << "seed " << seed << " call " << i << ": " << call << ": " << r.Fault();
    const std::string stray = audit.After();
    ASSERT_EQ(stray, "") << "seed " << seed << " call " << i;
    const platform::ChainReport chain = t.Pc().dos.Verify();
    ASSERT_TRUE(chain.ok) << "seed " << seed << " call " << i << ": " << call << ": " << chain.problem;
  }
}

TEST(BadInput, EveryBuiltEntryOverHostileWords) {
  for (const uint32_t seed : TestSeeds(1, 24)) RunSequence(seed, 150);
}

}  // namespace
}  // namespace svga::test
