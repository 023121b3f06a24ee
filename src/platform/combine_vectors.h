// The vectors of plane words that the combine loops work in, and eight
// plane words as one unit in each clone.
// Private to combine.cpp, the one translation unit that holds the clones'
// entry points, into which every body here is inlined.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/adapter.h"

namespace svga::platform {
namespace {

// The bodies below are always inlined into the entry points of each clone
// at the end of combine.cpp, so that their loops are compiled for the vector
// unit of the clone that holds them.
#if defined(__GNUC__)
#define SVGA_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define SVGA_ALWAYS_INLINE inline
#endif

// The same bits seen as another type of the same size. The compiler's own
// cast: the toolchain of the page has a library without std::bit_cast.
template <class To, class From>
SVGA_ALWAYS_INLINE constexpr To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

// Vectors of plane words: four (16 bytes, which every clone has) and eight
// (32 bytes, a whole AVX register). A chunk of a row is loaded, combined and
// stored as one vector, never in parts. Vectors are passed by reference
// only, so no call between the bodies depends on the clone's vector unit.
using Words4 = uint32_t __attribute__((vector_size(16)));
using Words8 = uint32_t __attribute__((vector_size(32)));

template <typename V>
inline constexpr uint32_t kLanes = sizeof(V) / sizeof(uint32_t);

template <typename V>
SVGA_ALWAYS_INLINE void LoadWords(V& v, const uint32_t* p) {
  std::memcpy(&v, p, sizeof v);
}
template <typename V>
SVGA_ALWAYS_INLINE void StoreWords(uint32_t* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// A bitwise combine whose result is the same for an old word of all zeros
// and of all ones does not depend on the old word at all (AND with 0 in
// every plane, OR of FFh in every plane, a plain write to all planes).
template <typename Combine>
bool IgnoresOld(Combine combine, uint32_t data) {
  return combine(0u, data) == combine(~0u, data);
}

// Eight plane words as the clone's vectors: one vector of eight, or two of
// four. Expand gives word k the byte k of `bytes` (byte 0 the lowest) in
// each of its four planes.
template <typename V>
struct EightWords;

template <>
struct EightWords<Words8> {
  Words8 v;

  SVGA_ALWAYS_INLINE static EightWords Expand(uint64_t bytes) {
    using Bytes = uint8_t __attribute__((vector_size(32)));
    using Quads = uint64_t __attribute__((vector_size(32)));
    // Copied rather than cast: a cast would return the wide vector from a
    // function built without the clone's vector unit.
    const Quads q = {bytes, bytes, bytes, bytes};
    Bytes b;
    std::memcpy(&b, &q, sizeof b);
    // Within each half of the vector: bytes 0 to 3 of the low copy, 4 to 7
    // of the high one, each four times.
    const Bytes e = __builtin_shufflevector(b, b, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 20, 20, 20, 20, 21,
                                            21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23);
    EightWords w;
    std::memcpy(&w.v, &e, sizeof w.v);
    return w;
  }
  SVGA_ALWAYS_INLINE static EightWords Load(const uint32_t* p) {
    EightWords w;
    LoadWords(w.v, p);
    return w;
  }
  SVGA_ALWAYS_INLINE void Store(uint32_t* p) const { StoreWords(p, v); }
  SVGA_ALWAYS_INLINE void And(uint32_t m) { v &= m; }
  template <typename Combine>
  SVGA_ALWAYS_INLINE void Apply(Combine combine, const EightWords& data) {
    combine.Apply(v, data.v);
  }
  // Words where `pick` is not 0 from `with`, the others as they are.
  SVGA_ALWAYS_INLINE void Pick(const EightWords& with, const EightWords& pick) {
    const Words8 take = reinterpret_cast<Words8>(pick.v != 0);
    v = (with.v & take) | (v & ~take);
  }
  // Words 0 to m - 1 all ones, the others 0.
  SVGA_ALWAYS_INLINE static EightWords FirstLanes(uint32_t m) {
    const Words8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    EightWords w;
    w.v = reinterpret_cast<Words8>(lane < m);
    return w;
  }
};

template <>
struct EightWords<Words4> {
  Words4 lo, hi;

  SVGA_ALWAYS_INLINE static EightWords Expand(uint64_t bytes) {
    using Bytes = uint8_t __attribute__((vector_size(16)));
    using Halves = uint16_t __attribute__((vector_size(16)));
    using Quads = uint64_t __attribute__((vector_size(16)));
    // Built in a register: a trip through memory, eight bytes stored and
    // sixteen loaded, would wait for the store.
    const Bytes b = BitCast<Bytes>(Quads{bytes, 0});
    // Each byte twice, then each pair of bytes twice: the interleaves that
    // every clone has.
    const Bytes twice = __builtin_shufflevector(b, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    Halves h;
    std::memcpy(&h, &twice, sizeof h);
    const Halves low = __builtin_shufflevector(h, h, 0, 8, 1, 9, 2, 10, 3, 11);
    const Halves high = __builtin_shufflevector(h, h, 4, 12, 5, 13, 6, 14, 7, 15);
    EightWords w;
    std::memcpy(&w.lo, &low, sizeof w.lo);
    std::memcpy(&w.hi, &high, sizeof w.hi);
    return w;
  }
  SVGA_ALWAYS_INLINE static EightWords Load(const uint32_t* p) {
    EightWords w;
    LoadWords(w.lo, p);
    LoadWords(w.hi, p + 4);
    return w;
  }
  SVGA_ALWAYS_INLINE void Store(uint32_t* p) const {
    StoreWords(p, lo);
    StoreWords(p + 4, hi);
  }
  SVGA_ALWAYS_INLINE void And(uint32_t m) {
    lo &= m;
    hi &= m;
  }
  template <typename Combine>
  SVGA_ALWAYS_INLINE void Apply(Combine combine, const EightWords& data) {
    combine.Apply(lo, data.lo);
    combine.Apply(hi, data.hi);
  }
  SVGA_ALWAYS_INLINE void Pick(const EightWords& with, const EightWords& pick) {
    const Words4 takeLo = reinterpret_cast<Words4>(pick.lo != 0);
    const Words4 takeHi = reinterpret_cast<Words4>(pick.hi != 0);
    lo = (with.lo & takeLo) | (lo & ~takeLo);
    hi = (with.hi & takeHi) | (hi & ~takeHi);
  }
  SVGA_ALWAYS_INLINE static EightWords FirstLanes(uint32_t m) {
    const Words4 low = {0, 1, 2, 3}, high = {4, 5, 6, 7};
    EightWords w;
    w.lo = reinterpret_cast<Words4>(low < m);
    w.hi = reinterpret_cast<Words4>(high < m);
    return w;
  }
};

}  // namespace
}  // namespace svga::platform
