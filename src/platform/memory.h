// The memory bus of the emulated PC: real-mode addresses, conventional
// memory below A0000h, the adapter's window from A0000h to BFFFFh, and ROM
// above it (reads FFh, writes ignored). Far-pointer accesses of the driver
// and the host go through here by default, so no address can reach native
// memory outside the model.
//
// A few hot paths skip the per-byte decoding and touch the model's memory
// directly; each checks its bounds first and takes the bus path for anything
// else, so the bytes seen and written are the ones the bus would give:
//  - conventional memory through Conventional(), only for ranges that lie
//    below A0000h without the offset wrapping in its segment, where an
//    access has no side effect: the call gate's stack pushes, argument reads
//    and stub checks, the host's entry table slot, Read() and Read16() here
//    (Read16 serves the mapping's ScaleTable look-ups on every drawn
//    point), and the row-span table of the area entries inside the driver's
//    own ScratchBuffer block;
//  - the adapter's planes, written only by the device layer through
//    Adapter's span, run and direct-writer forms (span batches, glyph and
//    grid cells, line pixels), which give the same planes and latches as
//    single accesses through the window and keep their addresses inside the
//    window by masking.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/adapter.h"
#include "platform/aligned.h"

namespace svga::platform {

inline constexpr uint32_t kMemorySize = 0x100000;       // 1 MiB, addresses wrap
inline constexpr uint32_t kConventionalSize = 0xA0000;  // 640 KiB
inline constexpr uint32_t kVideoWindowBase = 0xA0000;
inline constexpr uint32_t kVideoWindowSize = 0x20000;

// A far pointer as it lies in memory: offset word, then segment word. It is
// made by At(segment, offset), in the order seg:off is written, and cannot
// be brace-built, so that the two words are never swapped by accident.
struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;

  constexpr FarPtr() = default;
  static constexpr FarPtr At(uint16_t segment, uint16_t offset) { return FarPtr(segment, offset); }
  bool operator==(const FarPtr&) const = default;

 private:
  constexpr FarPtr(uint16_t segment, uint16_t offset) : off(offset), seg(segment) {}
};

constexpr uint32_t Linear(uint16_t seg, uint16_t off) { return ((uint32_t{seg} << 4) + off) & (kMemorySize - 1); }

class Bus {
 public:
  explicit Bus(Adapter& adapter) : conventional_(kConventionalSize, 0), adapter_(adapter) {}

  uint8_t Read8(uint32_t linear) {
    linear &= kMemorySize - 1;
    if (linear < kConventionalSize) return conventional_[linear];
    if (linear < kVideoWindowBase + kVideoWindowSize) return adapter_.Read(linear - kVideoWindowBase);
    return 0xFF;
  }
  void Write8(uint32_t linear, uint8_t value) {
    linear &= kMemorySize - 1;
    if (linear < kConventionalSize) {
      conventional_[linear] = value;
    } else if (linear < kVideoWindowBase + kVideoWindowSize) {
      adapter_.Write(linear - kVideoWindowBase, value);
    }
  }

  uint8_t Read8(uint16_t seg, uint16_t off) { return Read8(Linear(seg, off)); }
  void Write8(uint16_t seg, uint16_t off, uint8_t v) { Write8(Linear(seg, off), v); }

  // A word at offset FFFFh takes its high byte from offset 0 of the same
  // segment, as on the 8086. Both bytes in conventional memory, where a
  // read has no side effect, are read from there at once.
  uint16_t Read16(uint16_t seg, uint16_t off) {
    const uint32_t linear = Linear(seg, off);
    if (off != 0xFFFF && linear + 2 <= kConventionalSize)
      return static_cast<uint16_t>(conventional_[linear] | (conventional_[linear + 1] << 8));
    return static_cast<uint16_t>(Read8(seg, off) | (Read8(seg, static_cast<uint16_t>(off + 1)) << 8));
  }
  void Write16(uint16_t seg, uint16_t off, uint16_t v) {
    Write8(seg, off, static_cast<uint8_t>(v));
    Write8(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
  }
  FarPtr ReadFar(uint16_t seg, uint16_t off) {
    const uint16_t offset = Read16(seg, off);
    return FarPtr::At(Read16(seg, static_cast<uint16_t>(off + 2)), offset);
  }

  uint8_t Read8(FarPtr p) { return Read8(p.seg, p.off); }
  void Write8(FarPtr p, uint8_t v) { Write8(p.seg, p.off, v); }
  uint16_t Read16(FarPtr p) { return Read16(p.seg, p.off); }
  void Write16(FarPtr p, uint16_t v) { Write16(p.seg, p.off, v); }

  // n bytes from seg:off, the offset wrapping within the segment: the same
  // as n calls of Read8. Bytes in conventional memory, where a read has no
  // side effect, are copied as a block.
  void Read(uint16_t seg, uint16_t off, uint8_t* out, size_t n) {
    const uint32_t linear = Linear(seg, off);
    if (uint32_t{off} + n <= 0x10000 && linear + n <= kConventionalSize) {
      std::copy_n(conventional_.data() + linear, n, out);
      return;
    }
    for (size_t i = 0; i < n; ++i) out[i] = Read8(seg, static_cast<uint16_t>(off + i));
  }

  // Block copies for the host side (loader, script buffers), byte by byte
  // through the same decoding.
  void WriteBlock(uint32_t linear, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) Write8(static_cast<uint32_t>(linear + i), data[i]);
  }
  std::vector<uint8_t> ReadBlock(uint32_t linear, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = Read8(static_cast<uint32_t>(linear + i));
    return out;
  }

  // Conventional memory without side effects, for the DOS model and tests.
  uint8_t* Conventional() { return conventional_.data(); }
  const uint8_t* Conventional() const { return conventional_.data(); }
  Adapter& VideoAdapter() { return adapter_; }

 private:
  AlignedVector<uint8_t> conventional_;  // 64-byte aligned (kVectorAlignment): address 0 starts a cache line
  Adapter& adapter_;
};

}  // namespace svga::platform
