// Differential tests of the combine loops, run once for every
// instruction-set clone (platform/isa.h): the test's parameter is the clone
// its fast side runs. A clone this processor cannot run is skipped, and the
// skip names it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/adapter.h"
#include "platform/isa.h"

namespace svga::test {

template <typename Base = ::testing::Test>
class EveryClone : public Base, public ::testing::WithParamInterface<platform::Isa> {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (!platform::IsaSupported(Clone()))
      GTEST_SKIP() << "this processor cannot run the " << platform::IsaName(Clone()) << " clone";
  }
  platform::Isa Clone() const { return this->GetParam(); }
  // The clone under test, in the adapter of the fast side.
  void UseClone(platform::Adapter& adapter) const { EXPECT_TRUE(adapter.UseIsa(Clone())); }
};

inline std::string CloneName(const ::testing::TestParamInfo<platform::Isa>& info) {
  return std::string(platform::IsaName(info.param));
}

}  // namespace svga::test

// Instantiates the TEST_Ps of `suite` once per clone, named by the clone.
#define SVGA_EVERY_CLONE(suite) \
  INSTANTIATE_TEST_SUITE_P(Clones, suite, ::testing::ValuesIn(::svga::platform::kIsas), ::svga::test::CloneName)
