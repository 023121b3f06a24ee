// The random campaign: seeded sequences of in-contract and hostile calls,
// each under the write audit, and the checksum of the screen and of the
// driver's memory after each run pinned, so that any change of behaviour
// shows. A changed checksum is updated only on purpose, with the reason in
// the commit. One seed plays alone with
// --gtest_filter='Seeds/Campaign.*/seedN'; a failure names the call.
#include <gtest/gtest.h>

#include <cstdio>

#include "call_player.h"

namespace svga::test {
namespace {

struct Pinned {
  uint32_t seed;
  uint64_t checksum;
};

constexpr uint32_t kCallsPerSeed = 5000;

// A run: the start, then kCallsPerSeed calls; "" or the first failure.
std::string PlaySeed(uint32_t seed, uint64_t& checksum) {
  CallPlayer player;
  if (!player.Loaded()) return "the driver did not load";
  SeededSource source(seed);
  std::string failure = player.Start(source, true);
  for (uint32_t i = 0; failure.empty() && i < kCallsPerSeed; ++i) {
    failure = player.Step(source, true);
    if (!failure.empty()) failure = "call " + std::to_string(i) + ": " + failure;
  }
  checksum = player.Checksum();
  return failure;
}

constexpr Pinned kPinned[] = {
    {1, 0x07B17EE70679A686ull},  {2, 0x146AA791C6D3B246ull},  {3, 0x6CD713D65E91170Cull},  {4, 0x581DC042A8AC1C78ull},
    {5, 0x838B7A06E4CC5A5Full},  {6, 0x14F79D44D0DA76F5ull},  {7, 0x8F5EA1D12FEC3CA3ull},  {8, 0x50B6ED2A82D358FEull},
    {9, 0xD38B27CC6D3FBFA8ull},  {10, 0x2F763E553C1386F5ull}, {11, 0x4C71CCB588B19D80ull}, {12, 0x280F261D0B273437ull},
    {13, 0x3D46BE6B6D575825ull}, {14, 0x6B66BA2C3B3518DBull}, {15, 0x209EBF850FAEE3CAull}, {16, 0xC053CD02728AA1DAull},
    {17, 0x8D9E560D8B2EA655ull}, {18, 0x31D4F55F1AF371C1ull}, {19, 0xF4D8E6F4226FE34Bull}, {20, 0x3793E019C47ED93Full},
};

class Campaign : public ::testing::TestWithParam<Pinned> {};

TEST_P(Campaign, PlaysItsSeedUnderTheAuditToThePinnedChecksum) {
  const Pinned p = GetParam();
  uint64_t checksum = 0;
  const std::string failure = PlaySeed(p.seed, checksum);
  EXPECT_EQ(failure, "") << "seed " << p.seed;
  char got[32];
  std::snprintf(got, sizeof got, "0x%016llX", static_cast<unsigned long long>(checksum));
  EXPECT_EQ(checksum, p.checksum) << "seed " << p.seed << " checksum " << got;
}

INSTANTIATE_TEST_SUITE_P(Seeds, Campaign, ::testing::ValuesIn(kPinned), [](const ::testing::TestParamInfo<Pinned>& p) {
  return "seed" + std::to_string(p.param.seed);
});

}  // namespace
}  // namespace svga::test
