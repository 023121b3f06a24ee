// The random campaign: seeded sequences of in-contract and hostile calls,
// each under the write audit, and the checksum of the screen and of the
// driver's memory after each run pinned, so that any change of behaviour
// shows. A changed checksum is updated only on purpose, with the reason in
// the commit. SVGA_CAMPAIGN_SEED=N plays one seed alone and prints its
// checksum.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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
    {1, 0xB6115D2F11230507ull},
    {2, 0x92B5CA297DB4290Eull},
    {3, 0x44374D5DF37ED438ull},
    {4, 0x1F3480D6D574273Bull},
    {5, 0xDC4529EECE0F9942ull},
    {6, 0x50D3C4802CC42075ull},
    {7, 0x34FB0F8A4BAE5753ull},
    {8, 0x50A283F91BA86AF9ull},
    {9, 0x5F4B3230F3F2E597ull},
    {10, 0x054686360CEC184Eull},
    {11, 0x369BE8E42E3CFB9Bull},
    {12, 0x6D3D2EAECA9AF974ull},
    {13, 0x20E765BA5F239487ull},
    {14, 0xAB0EAF35C93850BCull},
    {15, 0x6DD2EC72E907A3FCull},
    {16, 0xCBCA2CFF3620E0DCull},
    {17, 0xC9D617BCD7CDB36Full},
    {18, 0x9F6B14FDD45CA364ull},
    {19, 0x52895D254D814C37ull},
    {20, 0xA31BAE78BE3FE24Eull},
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

INSTANTIATE_TEST_SUITE_P(Seeds, Campaign, ::testing::ValuesIn(kPinned),
                         [](const ::testing::TestParamInfo<Pinned>& p) { return "seed" + std::to_string(p.param.seed); });

TEST(CampaignSeed, One) {
  const char* one = std::getenv("SVGA_CAMPAIGN_SEED");
  if (!one) GTEST_SKIP() << "set SVGA_CAMPAIGN_SEED to play one seed";
  uint64_t checksum = 0;
  const auto seed = static_cast<uint32_t>(std::strtoul(one, nullptr, 10));
  EXPECT_EQ(PlaySeed(seed, checksum), "");
  std::printf("seed %u checksum 0x%016llX\n", seed, static_cast<unsigned long long>(checksum));
}

}  // namespace
}  // namespace svga::test
