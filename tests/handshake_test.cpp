#include "fixture.h"

namespace svga::test {
namespace {

TEST(Handshake, ColorsMagicWritesRecordWithoutDos) {
  TestPc t(0xA55A);
  std::vector<platform::DosCall> log;
  t.Pc().dos.TraceCalls(&log);
  FarPtr record;
  const platform::CallResult r = t.Host().Handshake(0xA55A, &record);
  ASSERT_TRUE(r.ok) << r.fault;
  EXPECT_EQ(r.regs.ax, 0x04C1);
  EXPECT_EQ(t.Word(record, 0), 13);
  EXPECT_EQ(t.Word(record, 2), kEntryTableOffset);
  EXPECT_EQ(t.Word(record, 4), t.Host().LoadSegment());
  EXPECT_EQ(t.Word(record, 6), 0xA55A);
  EXPECT_EQ(t.Word(record, 8), 16);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(t.Pc().dos.Console(), "");
}

}  // namespace
}  // namespace svga::test
