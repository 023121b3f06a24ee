// The choice of the instruction-set clone at start-up, the refusal of a
// clone the processor cannot run, and the alignment the clones' vector
// loops rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/isa.h"
#include "platform/machine.h"

namespace svga::platform {
namespace {

bool UpToAvx2(Isa isa) { return isa != Isa::kAvx512; }
bool DefaultOnly(Isa isa) { return isa == Isa::kDefault; }
bool Every(Isa) { return true; }

TEST(Isa, ChoiceFromTheVariableAndTheProcessor) {
  struct Case {
    const char* requested;
    bool (*supported)(Isa);
    Isa chosen;
    const char* note;  // "" when the request is taken as it stands
  };
  const Case cases[] = {
      {nullptr, UpToAvx2, Isa::kAvx2, ""},
      {"", Every, Isa::kAvx512, ""},
      {nullptr, DefaultOnly, Isa::kDefault, ""},
      {"default", Every, Isa::kDefault, ""},
      {"avx2", UpToAvx2, Isa::kAvx2, ""},
      {"avx512", Every, Isa::kAvx512, ""},
      {"avx512", UpToAvx2, Isa::kAvx2, "SVGA_ISA=avx512: this processor has no AVX-512: using the avx2 clone"},
      {"avx512", DefaultOnly, Isa::kDefault, "SVGA_ISA=avx512: this processor has no AVX-512: using the default clone"},
      {"avx2", DefaultOnly, Isa::kDefault, "SVGA_ISA=avx2: this processor has no AVX2: using the default clone"},
      {"AVX2", UpToAvx2, Isa::kAvx2, "SVGA_ISA=AVX2 is not one of default, avx2, avx512: using the avx2 clone"},
      {"sse4", DefaultOnly, Isa::kDefault,
       "SVGA_ISA=sse4 is not one of default, avx2, avx512: using the default clone"},
  };
  for (const Case& c : cases) {
    const IsaChoice choice = ChooseIsa(c.requested, c.supported);
    const std::string what = c.requested ? std::string("SVGA_ISA=") + c.requested : "SVGA_ISA unset";
    EXPECT_EQ(choice.isa, c.chosen) << what;
    if (IsaBuilt(Isa::kAvx2)) {
      EXPECT_EQ(choice.note, c.note) << what;
    }
  }
}

TEST(Isa, AnAdapterRunsOnlyClonesTheProcessorHas) {
  Adapter a;
  EXPECT_EQ(a.CurrentIsa(), StartupIsa());
  EXPECT_TRUE(IsaSupported(StartupIsa()));
  for (const Isa isa : kIsas) {
    const Isa before = a.CurrentIsa();
    EXPECT_EQ(a.UseIsa(isa), IsaSupported(isa)) << IsaName(isa);
    EXPECT_EQ(a.CurrentIsa(), IsaSupported(isa) ? isa : before) << IsaName(isa);
  }
  for (const Isa isa : SupportedIsas()) EXPECT_TRUE(IsaSupported(isa)) << IsaName(isa);
}

// Every row of plane words starts a cache line, and so does conventional
// memory, so that no vector read-modify-write of a row straddles two.
TEST(Isa, PlanesAndMemoryStartOnCacheLines) {
  Machine pc;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pc.adapter.Words()) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pc.bus.Conventional()) % 64, 0u);
  Adapter copy = pc.adapter;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.Words()) % 64, 0u);
}

}  // namespace
}  // namespace svga::platform
