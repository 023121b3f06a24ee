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
#include "hostile_words.h"
#include "write_audit.h"

namespace svga::test {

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

// One call by name through the host, under the write audit; empty, or the
// failure with the call.
inline std::string AuditedCall(TestPc& t, std::string_view name, std::initializer_list<Arg> args) {
  const EntryInfo* e = FindEntry(name);
  if (!e) return "no entry " + std::string(name);
  std::vector<uint16_t> words;
  for (const Arg& a : args) words.insert(words.end(), a.words.begin(), a.words.end());
  WriteAudit audit(t.Host());
  return audit.Call(*e, words);
}

}  // namespace svga::test
