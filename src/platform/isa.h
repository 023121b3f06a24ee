// The instruction-set clones of the adapter's combine loops (the rows of
// fills, the spans and the runs), and the clone a new adapter starts with.
// Each clone is the same source compiled for a wider vector unit; which one
// runs is chosen at start-up from the processor and SVGA_ISA, so that tests
// and benchmarks can run every clone the processor has, not only the one it
// would pick.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The AVX clones exist in x86-64 builds of g++ and clang.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define SVGA_ISA_CLONES 1
#else
#define SVGA_ISA_CLONES 0
#endif

namespace svga::platform {

enum class Isa : uint8_t { kDefault, kAvx2, kAvx512 };
// Narrowest first.
inline constexpr std::array<Isa, 3> kIsas = {Isa::kDefault, Isa::kAvx2, Isa::kAvx512};

// "default", "avx2", "avx512": the values SVGA_ISA takes.
std::string_view IsaName(Isa isa);
std::optional<Isa> ParseIsa(std::string_view name);

// Compiled into this program.
bool IsaBuilt(Isa isa);
// Compiled, and the processor and the system run it. The default clone
// always runs.
bool IsaSupported(Isa isa);
// The supported clones, narrowest first.
std::vector<Isa> SupportedIsas();

struct IsaChoice {
  Isa isa = Isa::kDefault;
  std::string note;  // why the request was not taken as it stands; empty when it was
};

// The clone for SVGA_ISA's value `requested` (null when it is not set), of
// those `supported` accepts (which must accept the default clone). Nothing
// or an empty value: the widest supported clone. A clone that cannot run
// here: the widest supported clone narrower than it, with a note. A name
// that is no clone: the widest supported clone, with a note.
IsaChoice ChooseIsa(const char* requested, bool (*supported)(Isa));

// ChooseIsa for this process's SVGA_ISA and processor, made once; its note,
// if any, is printed once on standard error.
Isa StartupIsa();

}  // namespace svga::platform
