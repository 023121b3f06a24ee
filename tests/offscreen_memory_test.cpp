// Off-screen video memory under hostile words: the cursor's save area
// changes only when SetCursor saves an arrow, AreaStore only when SaveRect
// stores an area, and the rest of it never.
#include "hostile.h"
#include "seed.h"

#include <random>

namespace svga::test {
namespace {

constexpr uint32_t kOffScreen = 0x18000;            // B000h:8000h
constexpr uint32_t kCursorSave = 0x10000 + 0x80C8;  // 30 byte addresses
constexpr uint32_t kAreaStore = 0x10000 + 0x80E8;   // to the end of the window

const char* const kEntries[] = {"SetCursor",  "SetCursorStyle", "SaveRect",      "RestoreRect", "CaptureMonochrome",
                                "DrawBitmap", "SetOrigin",      "SetClipWindow", "SetScale",    "MoveTo",
                                "InvertRect", "FillRect",       "DrawLine"};

TEST(OffScreenMemory, ChangesOnlyThroughTheEntriesThatOwnIt) {
  for (const uint32_t seed : TestSeeds(1, 16)) {
    std::mt19937 rng(seed);
    TestPc t;
    t.Open(4);
    for (uint32_t a = kOffScreen; a < platform::Adapter::kAddressCount; ++a) t.Adapter().SetWord(a, a * 2654435761u);
    auto word = [&] {
      return rng() % 4 == 0 ? static_cast<int>(static_cast<int16_t>(rng()))
                            : kHostileWords[rng() % std::size(kHostileWords)];
    };
    for (int i = 0; i < 200; ++i) {
      t.Host().Memory().Reset();
      const std::string name = kEntries[rng() % std::size(kEntries)];
      const EntryInfo* e = FindEntry(name);
      ASSERT_NE(e, nullptr) << name;
      std::vector<uint16_t> words;
      std::string call = name;
      for (char kind : e->args) {
        if (kind == 'p') {
          const FarPtr p = rng() % 2 ? t.Buffer(256, static_cast<uint8_t>(rng())) : FarPtr::At(0xFFFF, 0xFFF8);
          words.push_back(p.seg);
          words.push_back(p.off);
          call += " ptr";
        } else {
          words.push_back(static_cast<uint16_t>(word()));
          call.append(" ").append(std::to_string(static_cast<int16_t>(words.back())));
        }
      }
      const std::vector<uint32_t> before = t.Planes();
      WriteAudit audit(t.Host());
      audit.Before(*e, words);
      const platform::CallResult r = t.Host().Call(e->index, words);
      ASSERT_TRUE(r.ok) << "seed " << seed << " call " << i << ": " << call << ": " << r.Fault();
      ASSERT_EQ(audit.After(), "") << "seed " << seed << " call " << i;
      const std::vector<uint32_t> after = t.Planes();
      for (uint32_t a = kOffScreen; a < platform::Adapter::kAddressCount; ++a) {
        if (after[a] == before[a]) continue;
        const bool saveArea = a >= kCursorSave && a < kCursorSave + 30 && name == "SetCursor";
        const bool store = a >= kAreaStore && name == "SaveRect";
        ASSERT_TRUE(saveArea || store) << "seed " << seed << " call " << i << ": " << call << " wrote off-screen at "
                                       << std::hex << a;
      }
    }
  }
}

}  // namespace
}  // namespace svga::test
