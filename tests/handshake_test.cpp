// The load image, the handshake and the entry table as the host sees them.
#include "driver/handshake.h"
#include "adapter_differential.h"
#include "driver/entry_table.h"
#include "fixture.h"

namespace svga::test {
namespace {

struct MagicCase {
  uint16_t magic;
  bool writesColors;
  bool resizesAndPrints;
};

class HandshakeMagic : public ::testing::TestWithParam<MagicCase> {};

TEST_P(HandshakeMagic, WritesRecordAndCallsDosAsTheMagicSays) {
  const MagicCase c = GetParam();
  TestPc t;
  std::vector<platform::DosCall> log;
  t.Pc().dos.TraceCalls(&log);
  FarPtr record;
  const platform::CallResult r = t.Host().Handshake(c.magic, &record);
  ASSERT_TRUE(r.ok) << r.Fault();
  EXPECT_EQ(r.regs.ax, 0x04C1);
  EXPECT_EQ(t.Word(record, 0), 13);
  EXPECT_EQ(t.Word(record, 2), kEntryTableOffset);
  EXPECT_EQ(t.Word(record, 4), t.Host().LoadSegment());
  EXPECT_EQ(t.Word(record, 6), c.magic);
  EXPECT_EQ(t.Word(record, 8), c.writesColors ? 16 : 0xEEEE);
  if (c.resizesAndPrints) {
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, 0x4A);
    EXPECT_EQ(log[0].es, t.Host().LoadSegment());
    EXPECT_EQ(log[0].bx, 0x04C1);
    EXPECT_EQ(log[1].function, 0x09);
    EXPECT_EQ(t.Pc().dos.Console(), std::string(SignOnBanner.substr(0, SignOnBanner.size() - 1)));
    // The block at the load segment now holds exactly the resident size.
    bool found = false;
    for (const platform::MemoryBlock& b : t.Pc().dos.Verify().blocks)
      if (b.Segment() == t.Host().LoadSegment()) found = b.size == 0x04C1;
    EXPECT_TRUE(found);
  } else {
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(t.Pc().dos.Console(), "");
  }
  t.ExpectChainIntact();
}

INSTANTIATE_TEST_SUITE_P(Magics, HandshakeMagic,
                         ::testing::Values(MagicCase{0xA55A, true, false}, MagicCase{0xA55B, true, true},
                                           MagicCase{0x0000, false, true}, MagicCase{0xFFFF, false, true}));

TEST(Handshake, RepeatedBannerMagicPrintsAgain) {
  TestPc t;
  t.Host().Handshake(0xA55B);
  t.Host().Handshake(0xA55B);
  const std::string line(SignOnBanner.substr(0, SignOnBanner.size() - 1));
  EXPECT_EQ(t.Pc().dos.Console(), line + line);
}

TEST(Handshake, ShortRecordWithOtherMagicIsNotWrittenPastFourWords) {
  TestPc t;
  const FarPtr record = t.Bytes({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x34, 0x12, 0x77, 0x77});
  ASSERT_TRUE(t.Host().Handshake(record).ok);
  EXPECT_EQ(t.Word(record, 8), 0x7777);
}

TEST(DriverFile, LoadImageHasTheHostsLayout) {
  TestPc t;
  platform::Bus& bus = t.Pc().bus;
  const uint16_t cs = t.Host().LoadSegment();
  // Near jump at 0; far pointer at 3, its segment relocated.
  EXPECT_EQ(bus.Read8(cs, 0), 0xE9);
  const FarPtr name = bus.ReadFar(cs, 3);
  EXPECT_EQ(name.seg, cs + 0x035E);
  std::string s;
  for (uint16_t i = 0; bus.Read8(name.seg, static_cast<uint16_t>(name.off + i)) != 0 && i < 200; ++i)
    s.push_back(static_cast<char>(bus.Read8(name.seg, static_cast<uint16_t>(name.off + i))));
  EXPECT_EQ(s, "Genoa SuperVGA Video Graphics Adapter 1024x768 16 color");
  // The banner from 7 ends in CR LF "$", the entry table follows it.
  std::string banner;
  for (uint16_t i = 7; i < kEntryTableOffset; ++i) banner.push_back(static_cast<char>(bus.Read8(cs, i)));
  EXPECT_TRUE(banner.ends_with("\r\n$"));
  EXPECT_EQ(banner.find('$'), banner.size() - 1);
  // The version line lies in the data segment.
  std::string data;
  for (uint16_t i = 0; i < 0x200; ++i) data.push_back(static_cast<char>(bus.Read8(cs + 0x035E, i)));
  EXPECT_NE(data.find(std::string("   V4.02   12-FEB-91\r\n") + '\0'), std::string::npos);
  EXPECT_EQ(BuildLoadImage().size(), 19441u);
}

TEST(DriverFile, MzHeaderDescribesImageAndOneRelocation) {
  const std::vector<uint8_t> f = BuildDriverFile();
  auto w = [&](size_t at) { return f[at] | (f[at + 1] << 8); };
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[1], 'Z');
  const size_t bytes = size_t(w(4) - 1) * 512 + (w(2) ? w(2) : 512);
  EXPECT_EQ(bytes, f.size());
  EXPECT_EQ(w(6), 1);
  EXPECT_EQ(w(w(0x18)), 5);  // the segment word of the far pointer
  EXPECT_EQ(w(w(0x18) + 2), 0);
  EXPECT_EQ(f.size() - size_t(w(8)) * 16, 19441u);
}

// Every one of the 52 slots leads to a stub whose return removes exactly the
// entry's argument words; the slots come in index order.
TEST(EntryTable, AllSlotsPresentInOrderWithMatchingStubs) {
  TestPc t;
  platform::Bus& bus = t.Pc().bus;
  const FarPtr table = t.Host().EntryTable();
  uint16_t previous = 0;
  for (const EntryInfo& e : kEntryTable) {
    const uint16_t off = bus.Read16(table.seg, static_cast<uint16_t>(table.off + 2 * e.index));
    EXPECT_GT(off, previous) << e.name;
    previous = off;
    EXPECT_EQ(bus.Read8(table.seg, off), 0xCD) << e.name;
    EXPECT_EQ(bus.Read8(table.seg, static_cast<uint16_t>(off + 1)), 0xFE) << e.name;
    EXPECT_EQ(bus.Read16(table.seg, static_cast<uint16_t>(off + 2)), e.index) << e.name;
    const uint8_t ret = bus.Read8(table.seg, static_cast<uint16_t>(off + 4));
    if (e.ArgWords() == 0) {
      EXPECT_EQ(ret, 0xCB) << e.name;
    } else {
      EXPECT_EQ(ret, 0xCA) << e.name;
      EXPECT_EQ(bus.Read16(table.seg, static_cast<uint16_t>(off + 5)), 2 * e.ArgWords()) << e.name;
    }
  }
  EXPECT_EQ(kEntryTable[0].name, "OpenDisplay");
  EXPECT_EQ(kEntryTable[51].name, "CaptureMonochrome");
  EXPECT_EQ(FindEntry("DrawBitmap")->ArgWords(), 9u);
  EXPECT_EQ(FindEntry("DrawThickArc")->ArgWords(), 8u);
  EXPECT_EQ(FindEntry("OpenDisplay")->ArgWords(), 5u);
}

TEST(EntryTable, IgnoredCallRemovesThreeWordsAndChangesNothing) {
  TestPc t;
  t.Call("SetColor", {3});
  const DrawState before = t.Drv().state;
  const uint16_t sp = t.Pc().cpu.sp;
  const platform::CallResult r = t.Host().Call(18, std::vector<uint16_t>{1, 2, 3});
  ASSERT_TRUE(r.ok) << r.Fault();
  EXPECT_EQ(t.Pc().cpu.sp, sp);
  EXPECT_EQ(t.Drv().state, before);
}

TEST(CallGate, WrongArgumentCountUnbalancesTheStack) {
  TestPc t;
  const platform::CallResult r = t.Host().Call(18, std::vector<uint16_t>{1, 2});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.Fault().find("stack unbalanced"), std::string::npos) << r.Fault();
}

TEST(CallGate, CallOutsideTheStubsIsAFaultNotACrash) {
  TestPc t;
  const platform::CallResult r = t.Pc().gate.FarCall(t.Host().LoadSegment(), 0x0100, {});
  EXPECT_FALSE(r.ok);
  const platform::CallResult rom = t.Pc().gate.FarCall(0xF000, 0xFFF0, {});
  EXPECT_FALSE(rom.ok);
}

// The gate keeps each decoded stub, but a stub rewritten in memory, through
// the bus or directly, is decoded afresh on its next call.
TEST(CallGate, ARewrittenStubIsDecodedAfresh) {
  TestPc t;
  platform::Bus& bus = t.Pc().bus;
  const unsigned getColor = FindEntry("GetColor")->index;
  const unsigned getScale = FindEntry("GetScale")->index;
  const FarPtr table = t.Host().EntryTable();
  const uint16_t stub = bus.Read16(table.seg, static_cast<uint16_t>(table.off + 2 * getColor));
  const uint32_t routineAt = platform::Linear(table.seg, static_cast<uint16_t>(stub + 2));
  t.Call("SetColor", {3});
  t.Call("SetScale", {2});
  auto call = [&] { return t.Host().Call(getColor, std::vector<uint16_t>{}); };
  EXPECT_EQ(call().regs.ax, 3);
  bus.Conventional()[routineAt] = static_cast<uint8_t>(getScale);
  EXPECT_EQ(call().regs.ax, 2);
  bus.Write8(routineAt, static_cast<uint8_t>(getColor));
  EXPECT_EQ(call().regs.ax, 3);
  // A NOP where the RETF stood.
  bus.Conventional()[routineAt + 2] = 0x90;
  const platform::CallResult r = call();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.Fault().find("no return"), std::string::npos) << r.Fault();
  bus.Conventional()[routineAt + 2] = platform::kOpRetf;
  EXPECT_EQ(call().regs.ax, 3);
}

// Arguments reach the routine and the stack balances wherever the stack
// lies: with SP wrapping below offset 0, and running into the adapter's
// window, where the words go through the bus.
TEST(CallGate, ArgumentsArriveOnAnyStack) {
  struct Case {
    uint16_t ss, sp;
  };
  for (const Case c : {Case{platform::kStackSegment, 0x1000}, Case{platform::kStackSegment, 2},
                       Case{platform::kStackSegment, 0}, Case{0x9FFF, 0x0020}, Case{0x9FF0, 0x0200}}) {
    TestPc t;
    t.Pc().cpu.ss = c.ss;
    t.Pc().cpu.sp = c.sp;
    const platform::CallResult set = t.Host().Call(FindEntry("SetColor")->index, std::vector<uint16_t>{5});
    ASSERT_TRUE(set.ok) << std::hex << c.ss << ":" << c.sp << ": " << set.Fault();
    EXPECT_EQ(t.Pc().cpu.sp, c.sp);
    EXPECT_EQ(t.Host().Call(FindEntry("GetColor")->index, std::vector<uint16_t>{}).regs.ax, 5)
        << std::hex << c.ss << ":" << c.sp;
    // Four words arrive in push order.
    const platform::CallResult clip = t.Host().Call(FindEntry("SetClipWindow")->index,
                                                    std::vector<uint16_t>{0x1234, 0xFEDC, 0x0102, 0x8001});
    ASSERT_TRUE(clip.ok) << clip.Fault();
    EXPECT_EQ(t.Pc().cpu.sp, c.sp);
    const DrawState& s = t.Drv().state;
    EXPECT_EQ(uint16_t(s.clipXMin), 0x1234);
    EXPECT_EQ(uint16_t(s.clipYMin), 0xFEDC);
    EXPECT_EQ(uint16_t(s.clipXMax), 0x0102);
    EXPECT_EQ(uint16_t(s.clipYMax), 0x8001);
  }
}

// A stub that removes fewer words than were pushed sees the words nearest
// its return address, the last ones pushed; the stack is then unbalanced.
TEST(CallGate, AStubRemovingFewerWordsSeesTheLastPushed) {
  TestPc t;
  const platform::CallResult r = t.Host().Call(FindEntry("SetColor")->index, std::vector<uint16_t>{9, 4});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.Fault().find("stack unbalanced"), std::string::npos) << r.Fault();
  EXPECT_EQ(t.Call("GetColor").ax, 4);
}

// The host reads its entry table on every call: a slot rewritten in memory,
// directly or through the bus, takes effect on the next call.
TEST(CallGate, ARewrittenTableSlotTakesEffectAtOnce) {
  TestPc t;
  platform::Bus& bus = t.Pc().bus;
  const unsigned getColor = FindEntry("GetColor")->index;
  const unsigned getScale = FindEntry("GetScale")->index;
  const FarPtr table = t.Host().EntryTable();
  const uint16_t colorSlot = static_cast<uint16_t>(table.off + 2 * getColor);
  const uint16_t colorStub = bus.Read16(table.seg, colorSlot);
  const uint16_t scaleStub = bus.Read16(table.seg, static_cast<uint16_t>(table.off + 2 * getScale));
  t.Call("SetColor", {3});
  t.Call("SetScale", {2});
  auto call = [&] { return t.Host().Call(getColor, std::vector<uint16_t>{}); };
  EXPECT_EQ(call().regs.ax, 3);
  const uint32_t slotAt = platform::Linear(table.seg, colorSlot);
  bus.Conventional()[slotAt] = static_cast<uint8_t>(scaleStub);
  bus.Conventional()[slotAt + 1] = static_cast<uint8_t>(scaleStub >> 8);
  EXPECT_EQ(call().regs.ax, 2);
  bus.Write16(table.seg, colorSlot, colorStub);
  EXPECT_EQ(call().regs.ax, 3);
  // A slot pointing outside the stubs is a fault, not a crash.
  bus.Write16(table.seg, colorSlot, 0x0100);
  EXPECT_FALSE(call().ok);
}

// The gate's direct stack path (words moved straight into conventional
// memory, the callee handed the caller's words) against the bus path of a
// stack that wraps below offset 0: the same random calls, with argument
// counts that may not match the stub and the same words above SP, give the
// same results, driver state and stack bytes.
using CallGateDifferential = AdapterDifferential;

TEST_F(CallGateDifferential, DirectStackMatchesTheBusPath) {
  TestPc direct, wrapped;
  constexpr uint16_t kDirectSp = 0x1000, kWrappedSp = 2;
  direct.Pc().cpu.sp = kDirectSp;
  wrapped.Pc().cpu.sp = kWrappedSp;
  const std::array<unsigned, 6> entries = {FindEntry("SetColor")->index,  FindEntry("SetClipWindow")->index,
                                           FindEntry("SetOrigin")->index, FindEntry("GetColor")->index,
                                           FindEntry("GetScale")->index,  18};
  std::uniform_int_distribution<int> word(0, 0xFFFF);
  for (int call = 0; call < 400; ++call) {
    // The same words above SP, where a stub removing more than was pushed
    // finds its further arguments.
    for (uint16_t i = 0; i < 16; ++i) {
      const auto w = static_cast<uint16_t>(word(rng));
      direct.Pc().bus.Write16(platform::kStackSegment, static_cast<uint16_t>(kDirectSp + 2 * i), w);
      wrapped.Pc().bus.Write16(platform::kStackSegment, static_cast<uint16_t>(kWrappedSp + 2 * i), w);
    }
    const unsigned index = entries[rng() % entries.size()];
    std::vector<uint16_t> args(rng() % 6);
    for (uint16_t& a : args) a = static_cast<uint16_t>(word(rng));
    const platform::CallResult a = direct.Host().Call(index, args);
    const platform::CallResult b = wrapped.Host().Call(index, args);
    SCOPED_TRACE("call " + std::to_string(call) + ": entry " + std::to_string(index) + ", " +
                 std::to_string(args.size()) + " words");
    ASSERT_EQ(a.ok, b.ok) << a.Fault() << " / " << b.Fault();
    EXPECT_EQ(a.regs.ax, b.regs.ax);
    EXPECT_EQ(a.regs.dx, b.regs.dx);
    EXPECT_EQ(direct.Pc().cpu.sp, kDirectSp);
    EXPECT_EQ(wrapped.Pc().cpu.sp, kWrappedSp);
    // The words the call pushed, return address last.
    for (size_t i = 0; i < args.size() + 2; ++i) {
      const auto off = [&](uint16_t sp) { return static_cast<uint16_t>(sp - 2 * (i + 1)); };
      const uint16_t expected = i < args.size() ? args[i] : 0xFFFF;
      ASSERT_EQ(direct.Pc().bus.Read16(platform::kStackSegment, off(kDirectSp)), expected) << "word " << i;
      ASSERT_EQ(wrapped.Pc().bus.Read16(platform::kStackSegment, off(kWrappedSp)), expected) << "word " << i;
    }
    ASSERT_EQ(direct.Drv().state, wrapped.Drv().state);
  }
}

// The driver behind a module that offers no direct routines, so that every
// call goes through Run: the path the gate's direct call must match.
class RunOnlyDriver final : public Driver {
 public:
  using Driver::Driver;
  std::optional<platform::Registers> Run(uint16_t routine, std::span<const uint16_t> args) override {
    if (routine == kHandshakeRoutine) {
      if (args.size() < 2) return std::nullopt;
      return platform::Registers{HandshakeEntry(*this, platform::FarPtr::At(args[0], args[1])), 0};
    }
    if (routine >= kEntryTable.size()) return std::nullopt;
    return kEntryTable[routine].routine(*this, args);
  }
};

// The gate's direct call of a cached stub against calls through Run, on
// the same random calls, with stub bytes, table slots and the stack
// rewritten between calls: the same outcome, fault, registers, driver state
// and stack bytes every time.
TEST_F(CallGateDifferential, DirectCallsMatchCallsThroughRun) {
  TestPc direct, viaRun;
  viaRun.Pc().gate.SetFactory([](platform::Machine& pc, uint16_t seg) -> std::unique_ptr<platform::NativeModule> {
    return std::make_unique<RunOnlyDriver>(pc, seg);
  });
  viaRun.Pc().gate.Forget(viaRun.Host().LoadSegment());
  direct.Pc().gate.Forget(direct.Host().LoadSegment());

  const std::array<unsigned, 8> entries = {FindEntry("SetColor")->index,         FindEntry("SetClipWindow")->index,
                                           FindEntry("SetOrigin")->index,        FindEntry("GetColor")->index,
                                           FindEntry("GetScale")->index,         FindEntry("MoveTo")->index,
                                           FindEntry("GetScratchBuffer")->index, 18};
  const FarPtr table = direct.Host().EntryTable();
  ASSERT_EQ(table, viaRun.Host().EntryTable());
  const uint32_t stubs = platform::Linear(table.seg, kStubsOffset);
  const uint32_t tableAt = platform::Linear(table.seg, table.off);
  constexpr uint32_t kStubBytes = 7 * (kEntryCount + 1);
  const std::vector<uint8_t> original(direct.Pc().bus.Conventional() + stubs,
                                      direct.Pc().bus.Conventional() + stubs + kStubBytes);
  const std::vector<uint8_t> originalTable(direct.Pc().bus.Conventional() + tableAt,
                                           direct.Pc().bus.Conventional() + tableAt + 2 * kEntryCount);
  auto both = [&](auto&& change) {
    change(direct);
    change(viaRun);
  };
  // Bytes a rewritten stub may hold: the opcodes the gate knows, pop counts
  // even and odd, routine numbers of real and missing routines.
  const std::array<uint8_t, 12> bytes = {0xCA, 0xCB, 0xCD, 0xFE, 0xE9, 0xEB, 0x00, 0x01, 0x02, 0x03, 0x08, 0xFF};
  struct Stack {
    uint16_t ss, sp;
  };
  const std::array<Stack, 5> stacks = {Stack{platform::kStackSegment, 0x1000}, Stack{platform::kStackSegment, 2},
                                       Stack{platform::kStackSegment, 0x0800}, Stack{0x9FFF, 0x0020},
                                       Stack{platform::kStackSegment, 0}};
  std::uniform_int_distribution<int> word(0, 0xFFFF);
  for (int call = 0; call < 3000; ++call) {
    const int change = static_cast<int>(rng() % 16);
    if (change < 3) {
      // A byte of one of the stubs called, or of any stub.
      const unsigned of = entries[rng() % entries.size()];
      const auto stubOf = static_cast<uint16_t>(originalTable[2 * of] | originalTable[2 * of + 1] << 8);
      const uint32_t at = change < 2 ? platform::Linear(table.seg, stubOf) + static_cast<uint32_t>(rng() % 7)
                                     : stubs + static_cast<uint32_t>(rng() % kStubBytes);
      const uint8_t v = bytes[rng() % bytes.size()];
      both([&](TestPc& t) { t.Pc().bus.Write8(at, v); });
    } else if (change == 3) {
      const uint32_t slot = tableAt + 2 * entries[rng() % entries.size()];
      const auto stub = static_cast<uint16_t>(kStubsOffset + rng() % kStubBytes);
      both([&](TestPc& t) { t.Pc().bus.Write16(static_cast<uint16_t>(slot >> 4), slot & 15, stub); });
    } else if (change == 4) {
      both([&](TestPc& t) {
        std::copy(original.begin(), original.end(), t.Pc().bus.Conventional() + stubs);
        std::copy(originalTable.begin(), originalTable.end(), t.Pc().bus.Conventional() + tableAt);
      });
    } else if (change == 5) {
      const Stack st = stacks[rng() % stacks.size()];
      both([&](TestPc& t) {
        t.Pc().cpu.ss = st.ss;
        t.Pc().cpu.sp = st.sp;
      });
    }
    const unsigned index = entries[rng() % entries.size()];
    // As many words as the entry takes half the time, any count up to five
    // otherwise.
    std::vector<uint16_t> args(rng() % 2 ? kEntryTable[index].ArgWords() : rng() % 6);
    for (uint16_t& a : args) a = static_cast<uint16_t>(word(rng));
    // Twice: the first call after a change decodes, the second is direct.
    for (int repeat = 0; repeat < 2; ++repeat) {
      const uint16_t sp = direct.Pc().cpu.sp;
      const platform::CallResult a = direct.Host().Call(index, args);
      const platform::CallResult b = viaRun.Host().Call(index, args);
      SCOPED_TRACE("call " + std::to_string(call) + "." + std::to_string(repeat) + ": entry " + std::to_string(index) +
                   ", " + std::to_string(args.size()) + " words, SP " + std::to_string(sp));
      ASSERT_EQ(a.ok, b.ok) << a.Fault() << " / " << b.Fault();
      ASSERT_EQ(a.Fault(), b.Fault());
      ASSERT_EQ(a.regs.ax, b.regs.ax);
      ASSERT_EQ(a.regs.dx, b.regs.dx);
      ASSERT_EQ(direct.Pc().cpu.sp, sp);
      ASSERT_EQ(viaRun.Pc().cpu.sp, sp);
      const uint32_t stackAt = platform::Linear(direct.Pc().cpu.ss, 0);
      for (uint16_t i = 0; i < 32; ++i) {
        const auto off = static_cast<uint16_t>(sp - 2 * i);
        ASSERT_EQ(direct.Pc().bus.Read16(static_cast<uint16_t>(stackAt >> 4), off),
                  viaRun.Pc().bus.Read16(static_cast<uint16_t>(stackAt >> 4), off))
            << "stack word at SP - " << 2 * i;
      }
      ASSERT_EQ(direct.Drv().state, viaRun.Drv().state);
    }
  }
}

// A stub whose RETF is rewritten after it has been called (and kept) takes
// the new pop count on its next call: the words it removes decide whether
// the stack balances, an odd count included.
TEST(CallGate, ARewrittenPopCountTakesEffectAtOnce) {
  struct Case {
    std::vector<uint8_t> ret;  // the bytes where RETF 2 stood
    bool balances;
  };
  const std::vector<Case> cases = {{{0xCA, 0x02, 0x00}, true},
                                   {{0xCA, 0x04, 0x00}, false},
                                   {{0xCA, 0x03, 0x00}, false},
                                   {{0xCA, 0x01, 0x00}, false},
                                   {{0xCB, 0x90, 0x90}, false}};
  for (const Case& c : cases) {
    TestPc t;
    platform::Bus& bus = t.Pc().bus;
    const unsigned setColor = FindEntry("SetColor")->index;
    const FarPtr table = t.Host().EntryTable();
    const uint16_t stub = bus.Read16(table.seg, static_cast<uint16_t>(table.off + 2 * setColor));
    const uint16_t words[1] = {4};
    ASSERT_TRUE(t.Host().Call(setColor, words).ok);
    ASSERT_TRUE(t.Host().Call(setColor, words).ok);  // the second call is the direct one
    for (size_t i = 0; i < c.ret.size(); ++i)
      bus.Conventional()[platform::Linear(table.seg, static_cast<uint16_t>(stub + 4 + i))] = c.ret[i];
    const uint16_t sp = t.Pc().cpu.sp;
    const uint16_t five[1] = {5};
    SCOPED_TRACE("RETF bytes " + std::to_string(c.ret[0]) + " " + std::to_string(c.ret[1]));
    for (int repeat = 0; repeat < 2; ++repeat) {  // decoded afresh, then kept
      const platform::CallResult r = t.Host().Call(setColor, five);
      EXPECT_EQ(r.ok, c.balances) << "call " << repeat << ": " << r.Fault();
      if (!c.balances) {
        EXPECT_NE(r.Fault().find("stack unbalanced"), std::string::npos) << r.Fault();
      }
      EXPECT_EQ(t.Pc().cpu.sp, sp);
    }
  }
}

// Forgetting an image's native code drops the stubs kept for it: the next
// call reaches a fresh module, never the one dropped.
TEST(CallGate, ForgettingAnImageDropsItsKeptStubs) {
  TestPc t;
  const unsigned getColor = FindEntry("GetColor")->index;
  t.Call("SetColor", {3});
  EXPECT_EQ(t.Host().Call(getColor, std::vector<uint16_t>{}).regs.ax, 3);
  EXPECT_EQ(t.Host().Call(getColor, std::vector<uint16_t>{}).regs.ax, 3);
  t.Pc().gate.Forget(t.Host().LoadSegment());
  const platform::CallResult r = t.Host().Call(getColor, std::vector<uint16_t>{});
  ASSERT_TRUE(r.ok) << r.Fault();
  EXPECT_EQ(r.regs.ax, 15);  // a fresh driver's colour
}

// The fault texts name what went wrong and where.
TEST(CallGate, FaultsSayWhatWentWrong) {
  struct Case {
    platform::CallResult result;
    std::string text;
  };
  platform::CallResult unbalanced = platform::CallResult::Failure(platform::CallFault::kUnbalanced, 0x1234, 0x00AB);
  unbalanced.sp = 0x0FFE;
  unbalanced.expectedSp = 0x1000;
  platform::CallResult routine = platform::CallResult::Failure(platform::CallFault::kNoRoutine, 0x1234, 0x00AB);
  routine.routine = 77;
  const std::vector<Case> cases = {
      {platform::CallResult{}, ""},
      {platform::CallResult::Failure(platform::CallFault::kNoCode, 0x1234, 0x00AB), "no driver code at 1234:00AB"},
      {platform::CallResult::Failure(platform::CallFault::kNoReturn, 0x1234, 0x00AB),
       "no return after the driver code at 1234:00AB"},
      {platform::CallResult::Failure(platform::CallFault::kNoModule, 0x1234, 0x00AB),
       "no native code behind the image at 1234:00AB"},
      {routine, "routine 77 of the image at 1234:00AB has no native code"},
      {unbalanced, "stack unbalanced after the call to 1234:00AB: SP 0FFE, expected 1000"},
      {platform::CallResult::Failure(platform::CallFault::kNoHandshake), "no handshake made yet"},
      {platform::CallResult::Failure(platform::CallFault::kHostMemory), "host memory full"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.Fault(), c.text);
}

TEST(CallGate, ResultsComeBackInAxAndDx) {
  TestPc t;
  EXPECT_EQ(t.Call("GetColor").ax, 15);
  EXPECT_EQ(t.Call("GetScale").ax, 1);
  t.Open();
  const platform::Registers p = t.Call("GetScratchBuffer");
  EXPECT_EQ(p.ax, 0);
  EXPECT_EQ(p.dx, 0x8FC0);
}

}  // namespace
}  // namespace svga::test
