// The emulated PC: memory bus, adapter pipeline, DOS memory blocks, BIOS.
#include <gtest/gtest.h>

#include <random>

#include "adapter_differential.h"
#include "device_compare.h"
#include "every_clone.h"
#include "platform/machine.h"

namespace svga::platform {
namespace {

TEST(Bus, RealModeAddressingWrapsAtOneMegabyte) {
  Machine pc;
  EXPECT_EQ(Linear(0x1234, 0x0010), 0x12350u);
  EXPECT_EQ(Linear(0xFFFF, 0x0010), 0x00000u);
  EXPECT_EQ(Linear(0xFFFF, 0xFFFF), 0x0FFEFu);
  pc.bus.Write8(0xFFFF, 0x0015, 0x42);  // linear 00005h
  EXPECT_EQ(pc.bus.Conventional()[5], 0x42);
}

TEST(Bus, WordAtSegmentEndWrapsWithinTheSegment) {
  Machine pc;
  pc.bus.Write16(0x1000, 0xFFFF, 0xBEEF);
  EXPECT_EQ(pc.bus.Read8(0x1000, 0xFFFF), 0xEF);
  EXPECT_EQ(pc.bus.Read8(0x1000, 0x0000), 0xBE);
  EXPECT_EQ(pc.bus.Read16(0x1000, 0xFFFF), 0xBEEF);
}

TEST(Bus, WindowReachesTheAdapterAndRomIgnoresWrites) {
  Machine pc;
  pc.adapter.Out(kSeqIndexPort, kSeqMapMask);
  pc.adapter.Out(kSeqDataPort, 0x0F);
  pc.bus.Write8(0xB000, 0x0001, 0xA5);  // byte address 10001h
  EXPECT_EQ(pc.adapter.Word(0x10001), 0xA5A5A5A5u);
  pc.bus.Write8(0xC000, 0x0000, 0x12);
  EXPECT_EQ(pc.bus.Read8(0xC000, 0x0000), 0xFF);
  EXPECT_EQ(pc.bus.Read8(0xF000, 0xFFFF), 0xFF);
}

void Gfx(Adapter& a, uint8_t index, uint8_t value) {
  a.Out(kGfxIndexPort, index);
  a.Out(kGfxDataPort, value);
}
void MapMask(Adapter& a, uint8_t value) {
  a.Out(kSeqIndexPort, kSeqMapMask);
  a.Out(kSeqDataPort, value);
}

// Write mode 0 on a byte whose planes hold 0F, 33, 55, FF: the written byte
// combines with the latches by the function in the enabled planes only.
TEST(Adapter, WriteModeZeroFunctionsAndMapMask) {
  struct Case {
    uint8_t function, mapMask, value;
    uint32_t expect;
  };
  const uint32_t start = 0xFF55330F;  // plane 0 = 0Fh ... plane 3 = FFh
  const Case cases[] = {
      {kFunctionNone, 0x0F, 0xF0, 0xF0F0F0F0}, {kFunctionOr, 0x0F, 0xF0, 0xFFF5F3FF},
      {kFunctionXor, 0x0F, 0xF0, 0x0FA5C3FF},  {kFunctionAnd, 0x0F, 0xF0, 0xF0503000},
      {kFunctionOr, 0x05, 0xF0, 0xFFF533FF},   {kFunctionXor, 0x00, 0xFF, start},
  };
  for (const Case& c : cases) {
    Adapter a;
    a.SetWord(7, start);
    Gfx(a, kGfxFunctionSelect, c.function);
    MapMask(a, c.mapMask);
    a.Read(7);
    a.Write(7, c.value);
    EXPECT_EQ(a.Word(7), c.expect) << "function " << int(c.function) << " mask " << int(c.mapMask);
  }
}

TEST(Adapter, LatchCopyReadMapAndOtherWriteModes) {
  Adapter a;
  a.SetWord(1, 0x11223344);
  a.SetWord(2, 0x55667788);
  // Write mode 1 stores the latches whatever byte is written.
  Gfx(a, kGfxMode, 0x01);
  a.Read(1);
  a.Write(2, 0x00);
  EXPECT_EQ(a.Word(2), 0x11223344u);
  Gfx(a, kGfxMode, 0x00);
  // Read mode 0 returns the plane the read map select names.
  for (uint8_t p = 0; p < 4; ++p) {
    Gfx(a, kGfxReadMapSelect, p);
    EXPECT_EQ(a.Read(1), static_cast<uint8_t>(0x11223344u >> (8 * p)));
  }
  // Write mode 2: each plane takes one bit of the value, through the bit mask.
  Gfx(a, kGfxMode, 0x02);
  Gfx(a, kGfxBitMask, 0x0F);
  a.Read(2);
  a.Write(2, 0x05);
  EXPECT_EQ(a.Word(2), 0x102F304Fu);  // latches from the copy above
  // Set/reset in write mode 0 replaces the data of the enabled planes.
  Gfx(a, kGfxMode, 0x00);
  Gfx(a, kGfxBitMask, 0xFF);
  Gfx(a, kGfxEnableSetReset, 0x01);
  Gfx(a, kGfxSetReset, 0x01);
  a.Read(3);
  a.Write(3, 0x00);
  EXPECT_EQ(a.Word(3), 0x000000FFu);
}

// Runs equal the single accesses they stand for, in every mode and every
// instruction-set clone.
using AdapterRuns = test::EveryClone<test::AdapterDifferential>;

TEST_P(AdapterRuns, MatchSingleAccesses) {
  for (int round = 0; round < 200; ++round) {
    Adapter fast, slow;
    UseClone(fast);
    for (uint32_t a = 0; a < 512; ++a) {
      const auto w = static_cast<uint32_t>(rng());
      fast.SetWord(a, w);
      slow.SetWord(a, w);
    }
    const uint8_t regs[] = {static_cast<uint8_t>(rng() & 0x1F), static_cast<uint8_t>(rng() & 3),
                            static_cast<uint8_t>(rng() & 15), static_cast<uint8_t>(rng())};
    Program({&fast, &slow}, static_cast<uint8_t>(regs[0] & 0x18), regs[1], regs[2],
            round % 3 == 0 ? regs[3] : uint8_t{0xFF});
    const auto at = static_cast<uint32_t>(rng() % 200);
    const auto n = static_cast<uint32_t>(rng() % 200 + 1);
    const auto src = static_cast<uint32_t>(rng() % 300);
    const auto value = static_cast<uint8_t>(rng());
    const int kind = round % 3;
    if (kind == 0) {
      fast.ReadWriteRun(at, n, value);
      for (uint32_t i = 0; i < n; ++i) slow.ReadWrite(at + i, value);
    } else if (kind == 1) {
      fast.WriteRun(at, n, value);
      for (uint32_t i = 0; i < n; ++i) slow.Write(at + i, value);
    } else {
      fast.CopyRun(src, at, n, value);
      for (uint32_t i = 0; i < n; ++i) {
        slow.Read(src + i);
        slow.Write(at + i, value);
      }
    }
    ASSERT_TRUE(test::SameAdapter(fast, slow)) << "round " << round;
  }
}
SVGA_EVERY_CLONE(AdapterRuns);

// A word read equals its two byte reads wherever it lies: in conventional
// memory, across its end into the adapter's window, at offset FFFFh (the
// high byte from offset 0) and across the 1 MiB wrap.
TEST(Bus, WordReadsEqualTheirTwoByteReads) {
  Machine pc;
  std::mt19937 rng(7);
  for (uint32_t a = 0; a < kConventionalSize; a += 1 + static_cast<uint32_t>(rng() % 61))
    pc.bus.Conventional()[a] = static_cast<uint8_t>(rng());
  for (uint32_t a = 0; a < 0x20000; a += 1 + static_cast<uint32_t>(rng() % 13))
    pc.adapter.SetWord(a, static_cast<uint32_t>(rng()));
  const uint16_t segments[] = {0x0000, 0x1234, 0x9FFF, 0x9FF0, 0xA000, 0xF000, 0xFFFF, 0x93C1};
  const uint16_t offsets[] = {0x0000, 0x0001, 0x000E, 0x000F, 0x0010, 0x7FFF, 0xFFFE, 0xFFFF};
  for (const uint16_t seg : segments)
    for (const uint16_t off : offsets) {
      const auto bytes = static_cast<uint16_t>(pc.bus.Read8(seg, off) |
                                               pc.bus.Read8(seg, static_cast<uint16_t>(off + 1)) << 8);
      const uint32_t latches = pc.adapter.Latches();
      EXPECT_EQ(pc.bus.Read16(seg, off), bytes) << std::hex << seg << ":" << off;
      EXPECT_EQ(pc.adapter.Latches(), latches) << std::hex << seg << ":" << off;  // the same reads, the same latches
    }
}

TEST(Adapter, PixelViewMatchesPlanes) {
  Adapter a;
  a.SetPixel(9, 1, 0x0B);
  EXPECT_EQ(a.Word(129), (0x40u << 0) | (0x40u << 8) | (0x40u << 24));
  EXPECT_EQ(a.Pixel(9, 1), 0x0B);
  EXPECT_EQ(a.Pixel(8, 1), 0);
}

TEST(Adapter, ReservedRegisterBitsReadBackAsZero) {
  Adapter a;
  a.Out(kGfxIndexPort, kGfxReadMapSelect);
  a.Out(kGfxDataPort, 0xFF);
  EXPECT_EQ(a.In(kGfxDataPort), 0x03);
  a.Out(kSeqIndexPort, kSeqMapMask);
  a.Out(kSeqDataPort, 0xFF);
  EXPECT_EQ(a.SeqRegister(kSeqMapMask), 0x0F);
}

class DosTest : public ::testing::Test {
 protected:
  Machine pc;
  Dos& dos = pc.dos;
  const uint16_t total = kArenaEnd - kArenaFirstMcb - 1;
};

TEST_F(DosTest, FirstFitSplitsAndRefusalReportsLargest) {
  const DosResult a = dos.Allocate(0x100);
  ASSERT_FALSE(a.carry);
  EXPECT_EQ(a.ax, kArenaFirstMcb + 1);
  const DosResult b = dos.Allocate(0x200);
  EXPECT_EQ(b.ax, kArenaFirstMcb + 1 + 0x101);
  const DosResult refused = dos.Allocate(0xFF00);
  EXPECT_TRUE(refused.carry);
  EXPECT_EQ(refused.ax, kDosErrorNoMemory);
  EXPECT_EQ(refused.bx, total - 0x100 - 1 - 0x200 - 1);
  // Freeing the first block: the next fitting request takes it again.
  EXPECT_FALSE(dos.Free(a.ax).carry);
  EXPECT_EQ(dos.Allocate(0x80).ax, a.ax);
  EXPECT_TRUE(dos.Verify().ok);
}

TEST_F(DosTest, FreeJoinsNeighboursOnTheNextWalk) {
  const uint16_t a = dos.Allocate(0x100).ax;
  const uint16_t b = dos.Allocate(0x100).ax;
  dos.Allocate(0x10);
  dos.Free(a);
  dos.Free(b);
  EXPECT_EQ(dos.Allocate(0x201).ax, a);  // both blocks and b's control block
  EXPECT_TRUE(dos.Verify().ok);
}

TEST_F(DosTest, BadBlockAndBrokenChain) {
  EXPECT_EQ(dos.Free(0x1234).ax, kDosErrorBadBlock);
  EXPECT_TRUE(dos.Free(0x1234).carry);
  const uint16_t a = dos.Allocate(0x10).ax;
  EXPECT_EQ(dos.Free(static_cast<uint16_t>(a + 1)).ax, kDosErrorBadBlock);
  pc.bus.Conventional()[(a - 1u) * 16u] = 'X';
  EXPECT_FALSE(dos.Verify().ok);
  EXPECT_EQ(dos.Allocate(0x10).ax, kDosErrorChainBroken);
  EXPECT_EQ(dos.Free(a).ax, kDosErrorChainBroken);
}

TEST_F(DosTest, ResizeShrinksAndGrowsIntoFreeSpace) {
  const uint16_t a = dos.Allocate(0x100).ax;
  EXPECT_FALSE(dos.Resize(a, 0x40).carry);
  EXPECT_EQ(dos.Verify().blocks[0].size, 0x40);
  EXPECT_FALSE(dos.Resize(a, 0x300).carry);
  EXPECT_EQ(dos.Verify().blocks[0].size, 0x300);
  const DosResult tooBig = dos.Resize(a, 0xFFF0);
  EXPECT_TRUE(tooBig.carry);
  EXPECT_EQ(tooBig.ax, kDosErrorNoMemory);
  EXPECT_EQ(tooBig.bx, total);
  EXPECT_TRUE(dos.Verify().ok);
  EXPECT_EQ(dos.Resize(0x2222, 1).ax, kDosErrorBadBlock);
}

TEST_F(DosTest, PrintStringStopsAtDollar) {
  const char text[] = "Hi\r\n$not this";
  pc.bus.WriteBlock(Linear(0x9000, 0), reinterpret_cast<const uint8_t*>(text), sizeof text);
  dos.PrintString(0x9000, 0);
  EXPECT_EQ(dos.Console(), "Hi\r\n");
}

TEST(VideoBios, ModeSetRecordsAndProgramsPlanarDefaults) {
  Machine pc;
  EXPECT_EQ(pc.bios.GetMode().mode, 0x03);
  pc.adapter.Out(kGfxIndexPort, kGfxBitMask);
  pc.adapter.Out(kGfxDataPort, 0x00);
  pc.bios.SelectPage(2);
  pc.bios.SetCursor(2, 5, 7);
  EXPECT_EQ(pc.bios.GetMode().page, 2);
  EXPECT_EQ(pc.bios.Cursor(2), (CursorPosition{5, 7}));
  pc.bios.SetMode(0x37);
  EXPECT_EQ(pc.bios.Mode(), 0x37);
  EXPECT_EQ(pc.bios.Page(), 0);
  EXPECT_EQ(pc.adapter.GfxRegister(kGfxBitMask), 0xFF);
  EXPECT_EQ(pc.adapter.GfxRegister(kGfxEnableSetReset), 0x00);
  EXPECT_EQ(pc.adapter.GfxRegister(kGfxMode) & 3, 0);
  EXPECT_EQ(pc.adapter.SeqRegister(kSeqMapMask), 0x0F);
}

}  // namespace
}  // namespace svga::platform
