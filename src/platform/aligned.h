// Storage for the arrays that vector loops walk: the plane words and
// conventional memory. Each starts on a 64-byte boundary, a cache line and
// the width of the widest vector unit the combine loops are built for, so
// that a row of plane words (128 words, 512 bytes) covers whole cache lines
// and no vector read-modify-write of a row's words straddles two of them.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace svga::platform {

inline constexpr std::size_t kVectorAlignment = 64;

template <typename T>
struct VectorAlignedAllocator {
  using value_type = T;

  VectorAlignedAllocator() = default;
  template <typename U>
  VectorAlignedAllocator(const VectorAlignedAllocator<U>&) {}

  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kVectorAlignment}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{kVectorAlignment}); }

  template <typename U>
  bool operator==(const VectorAlignedAllocator<U>&) const {
    return true;
  }
};

// A vector whose elements start on a kVectorAlignment boundary.
template <typename T>
using AlignedVector = std::vector<T, VectorAlignedAllocator<T>>;

}  // namespace svga::platform
