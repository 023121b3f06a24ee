// What the bad-input suites share: one table of words outside the drawing
// contract, and a guard that copies conventional memory and the adapter's
// planes before a call and names the first byte the call changed outside
// the places it may write.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace svga::test {

// Words at and around every bound the driver knows (bytes, the screen's
// rows and columns, the two windows, the off-screen areas, 16-bit wrap),
// and a few bit patterns.
inline constexpr int16_t kHostileWords[] = {
    0,     1,      2,      3,      7,      8,      15,     16,     100,   0x00FF, 0x0100, 300,
    500,   511,    512,    752,    766,    767,    768,    1016,   1017,  1023,   1024,   2000,
    2047,  4096,   8191,   16383,  20000,  30000,  32766,  32767,  0x2AAA, 0x5555, 0x7FF0, -1,
    -2,    -8,     -100,   -16384, -20000, -30000, -32767, -32768, -0x5556};

// A range of addresses, end exclusive: linear addresses of conventional
// memory, or byte addresses of the adapter (all four planes).
struct Region {
  uint32_t begin, end;
  bool Contains(uint32_t a) const { return a >= begin && a < end; }
};

inline bool InAny(const std::vector<Region>& regions, uint32_t a) {
  for (const Region& r : regions)
    if (r.Contains(a)) return true;
  return false;
}

// The screen's rows of the adapter, and everything from the host's stack up.
inline constexpr Region kScreenRows{0, 768 * 128};
inline constexpr Region kStackAndAbove{uint32_t{platform::kStackSegment} * 16, platform::kConventionalSize};

class MemoryGuard {
 public:
  enum What : unsigned { kConventional = 1, kVideo = 2, kBoth = 3 };

  explicit MemoryGuard(TestPc& t, What what = kBoth) : t_(t) {
    if (what & kConventional) {
      const uint8_t* m = t.Pc().bus.Conventional();
      conventional_.assign(m, m + platform::kConventionalSize);
    }
    if (what & kVideo) {
      video_.resize(platform::Adapter::kAddressCount);
      for (uint32_t a = 0; a < video_.size(); ++a) video_[a] = t.Adapter().Word(a);
    }
  }

  // The first conventional byte that changed outside `allowed`; empty when
  // there is none.
  std::string ConventionalChange(const std::vector<Region>& allowed) const {
    const uint8_t* now = t_.Pc().bus.Conventional();
    for (uint32_t a = 0; a < conventional_.size(); ++a) {
      // Whole unchanged pages are skipped at once.
      if ((a & 0xFFF) == 0 && a + 0x1000 <= conventional_.size() &&
          std::memcmp(now + a, conventional_.data() + a, 0x1000) == 0) {
        a += 0xFFF;
        continue;
      }
      if (now[a] != conventional_[a] && !InAny(allowed, a)) return "wrote conventional memory at linear " + Hex(a);
    }
    return "";
  }

  // The first adapter byte address whose planes changed outside `allowed`;
  // empty when there is none.
  std::string VideoChange(const std::vector<Region>& allowed) const {
    for (uint32_t a = 0; a < video_.size(); ++a)
      if (t_.Adapter().Word(a) != video_[a] && !InAny(allowed, a)) return "wrote video address " + Hex(a);
    return "";
  }

  // Both: a drawing call may write the screen's rows and the stack, and
  // whatever else the caller allows.
  std::string Changes(std::vector<Region> conventional = {}, std::vector<Region> video = {}) const {
    conventional.push_back(kStackAndAbove);
    video.push_back(kScreenRows);
    const std::string c = ConventionalChange(conventional);
    return c.empty() ? VideoChange(video) : c;
  }

 private:
  static std::string Hex(uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05Xh", a);
    return buf;
  }

  TestPc& t_;
  std::vector<uint8_t> conventional_;
  std::vector<uint32_t> video_;
};

}  // namespace svga::test
