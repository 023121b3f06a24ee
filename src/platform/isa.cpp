#include "platform/isa.h"

#include <cstdio>
#include <cstdlib>

namespace svga::platform {

namespace {

// The processor feature each clone needs, as a message names it.
std::string_view FeatureName(Isa isa) {
  switch (isa) {
    case Isa::kAvx2: return "AVX2";
    case Isa::kAvx512: return "AVX-512";
    default: return "x86-64";
  }
}

// The widest supported clone of the first `count` of kIsas.
Isa WidestSupported(bool (*supported)(Isa), size_t count) {
  Isa widest = Isa::kDefault;
  for (size_t i = 0; i < count; ++i)
    if (supported(kIsas[i])) widest = kIsas[i];
  return widest;
}

}  // namespace

std::string_view IsaName(Isa isa) {
  switch (isa) {
    case Isa::kAvx2: return "avx2";
    case Isa::kAvx512: return "avx512";
    default: return "default";
  }
}

std::optional<Isa> ParseIsa(std::string_view name) {
  for (const Isa isa : kIsas)
    if (IsaName(isa) == name) return isa;
  return std::nullopt;
}

bool IsaBuilt(Isa isa) { return isa == Isa::kDefault || SVGA_ISA_CLONES; }

bool IsaSupported(Isa isa) {
#if SVGA_ISA_CLONES
  __builtin_cpu_init();
  switch (isa) {
    case Isa::kDefault: return true;
    case Isa::kAvx2: return __builtin_cpu_supports("avx2");
    case Isa::kAvx512: return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return isa == Isa::kDefault;
#endif
}

std::vector<Isa> SupportedIsas() {
  std::vector<Isa> isas;
  for (const Isa isa : kIsas)
    if (IsaSupported(isa)) isas.push_back(isa);
  return isas;
}

IsaChoice ChooseIsa(const char* requested, bool (*supported)(Isa)) {
  const Isa widest = WidestSupported(supported, kIsas.size());
  if (requested == nullptr || *requested == '\0') return {widest, ""};
  const std::string given = "SVGA_ISA=" + std::string(requested);
  const std::optional<Isa> isa = ParseIsa(requested);
  if (!isa)
    return {widest,
            given + " is not one of default, avx2, avx512: using the " + std::string(IsaName(widest)) + " clone"};
  if (supported(*isa)) return {*isa, ""};
  const Isa fallback = WidestSupported(supported, static_cast<size_t>(*isa));
  const std::string why = IsaBuilt(*isa) ? "this processor has no " + std::string(FeatureName(*isa))
                                         : "this build has no " + std::string(IsaName(*isa)) + " clone";
  return {fallback, given + ": " + why + ": using the " + std::string(IsaName(fallback)) + " clone"};
}

Isa StartupIsa() {
#if defined(__EMSCRIPTEN__)
  // The page has no environment to choose from, and only the default clone.
  return Isa::kDefault;
#else
  static const Isa chosen = [] {
    const IsaChoice choice = ChooseIsa(std::getenv("SVGA_ISA"), IsaSupported);
    if (!choice.note.empty()) std::fprintf(stderr, "svga1024: %s\n", choice.note.c_str());
    return choice.isa;
  }();
  return chosen;
#endif
}

}  // namespace svga::platform
