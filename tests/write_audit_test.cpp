// The write audit itself: a driver with a planted fault (a stray write after
// an entry's own work) must fail it, and the same calls without the fault
// must pass, so that a weakened audit is noticed.
#include "write_audit.h"

#include "driver/handshake.h"
#include "fixture.h"

#include <functional>
#include <memory>

namespace svga::test {
namespace {

enum class Plant { kNone, kScratchControlBlock, kPastScratch, kPastScaleTable, kRow768 };

// The real driver, plus one stray write after `entry` has run.
class PlantedDriver : public Driver {
 public:
  PlantedDriver(platform::Machine& machine, uint16_t codeSegment, Plant plant, uint8_t entry)
      : Driver(machine, codeSegment), plant_(plant), entry_(entry) {}

  // The dispatch of the driver's own module, then the stray write.
  std::optional<platform::Registers> Run(uint16_t routine, std::span<const uint16_t> args) override {
    if (routine == kHandshakeRoutine) {
      if (args.size() < 2) return std::nullopt;
      return platform::Registers{HandshakeEntry(*this, platform::FarPtr::At(args[0], args[1])), 0};
    }
    if (routine >= kEntryTable.size()) return std::nullopt;
    const platform::Registers r = kEntryTable[routine].routine(*this, args);
    if (routine == entry_) Stray();
    return r;
  }

 private:
  void Stray() {
    uint8_t* m = pc.bus.Conventional();
    const uint32_t scratch = uint32_t{display.ScratchBuffer.seg} * 16;
    switch (plant_) {
      case Plant::kNone: break;
      case Plant::kScratchControlBlock:  // four bytes the chain walk does not read
        for (uint32_t i = 8; i < 12; ++i) m[scratch - 16 + i] ^= 0x41;
        break;
      case Plant::kPastScratch: m[scratch + kScratchBytes] ^= 0x01; break;
      case Plant::kPastScaleTable: {
        const uint32_t end = (uint32_t{state.scaleTableSeg} + display.scaleTableParagraphs) * 16;
        for (uint32_t i = 0; i < 16; ++i) pc.bus.Write8(end + i, static_cast<uint8_t>(i));
        break;
      }
      case Plant::kRow768:  // one bitmap byte one row below the screen
        pc.adapter.SetWord(768 * 128 + 40, pc.adapter.Word(768 * 128 + 40) ^ 0x00FF00FFu);
        break;
    }
  }

  Plant plant_;
  uint8_t entry_;
};

// A fresh load of the driver with `plant` behind its image.
void Replant(TestPc& t, Plant plant, std::string_view entry) {
  const uint8_t index = FindEntry(entry)->index;
  t.Pc().gate.SetFactory([plant, index](platform::Machine& machine, uint16_t seg) {
    return std::make_unique<PlantedDriver>(machine, seg, plant, index);
  });
  t.Pc().gate.Forget(t.Host().LoadSegment());
  ASSERT_TRUE(t.Host().Handshake(0xA55A).ok);
}

std::vector<uint16_t> Words(TestPc& t, std::initializer_list<Arg> args) {
  std::vector<uint16_t> w;
  for (const Arg& a : args) w.insert(w.end(), a.words.begin(), a.words.end());
  (void)t;
  return w;
}

std::string Linear(uint32_t a) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "linear %05Xh", a);
  return buf;
}

struct Planted {
  Plant plant;
  const char* entry;
  std::function<std::string(Driver&)> where;  // named in the failure
};

TEST(WriteAudit, CatchesEveryPlantedFault) {
  const Planted cases[] = {
      {Plant::kScratchControlBlock, "DrawTrace",
       [](Driver& d) { return Linear(uint32_t{d.display.ScratchBuffer.seg} * 16 - 8); }},
      {Plant::kPastScratch, "DrawThickArc",
       [](Driver& d) { return Linear(uint32_t{d.display.ScratchBuffer.seg} * 16 + kScratchBytes); }},
      {Plant::kPastScaleTable, "SetScale",
       [](Driver& d) { return Linear((uint32_t{d.state.scaleTableSeg} + d.display.scaleTableParagraphs) * 16); }},
      {Plant::kRow768, "DrawBitmap", [](Driver&) { return std::string("off-screen row 768"); }},
  };
  for (const bool planted : {false, true})
    for (const Planted& c : cases) {
      TestPc t;
      Replant(t, planted ? c.plant : Plant::kNone, c.entry);
      t.OpenFullScreen(4);
      WriteAudit audit(t.Host());
      std::vector<uint16_t> words;
      const std::string_view entry = c.entry;
      if (entry == "DrawTrace") words = Words(t, {100, 100, 600, 400, 9, 2});
      if (entry == "DrawThickArc") words = Words(t, {500, 400, 560, 400, 500, 340, 60, 9});
      if (entry == "SetScale") words = Words(t, {3});
      if (entry == "DrawBitmap") words = Words(t, {t.Bytes({0xFF, 0x81, 0xFF}), 3, 1, 5, 7, 7, 2, 0});
      const std::string failure = audit.Call(*FindEntry(entry), words);
      if (!planted) {
        EXPECT_EQ(failure, "") << c.entry;
        continue;
      }
      EXPECT_NE(failure.find(c.where(t.Drv())), std::string::npos) << c.entry << ": " << failure;
      EXPECT_TRUE(failure.starts_with(c.entry)) << failure;
    }
}

// The allowed result bytes are exact: one byte beside a result is a fault.
TEST(WriteAudit, ResultPointersAllowOnlyTheirOwnBytes) {
  TestPc t;
  t.OpenFullScreen();
  WriteAudit audit(t.Host());
  const FarPtr x = t.Buffer(2), y = t.Buffer(2);
  const std::vector<uint16_t> words = Words(t, {x, y});
  const EntryInfo& e = *FindEntry("GetScreenSize");
  EXPECT_EQ(audit.Call(e, words), "");
  audit.Before(e, words);
  ASSERT_TRUE(t.Host().Call(e.index, words).ok);
  t.Pc().bus.Write8(y.seg, 2, 0x77);
  EXPECT_EQ(audit.After(),
            DescribeCall(e, words) + ": wrote " + Linear(platform::Linear(y.seg, 2)) + " (was 00, now 77)");
}

}  // namespace
}  // namespace svga::test
