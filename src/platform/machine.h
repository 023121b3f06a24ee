// The emulated PC: memory bus, adapter, DOS, video BIOS, processor stack and
// the call gate, with the memory layout every host and test shares.
#pragma once

#include <cstdint>

#include "platform/adapter.h"
#include "platform/bios.h"
#include "platform/call_gate.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace svga::platform {

// Conventional memory:
//   0000h-07FFh  interrupt vectors, BIOS data and DOS itself (unused here)
//   0800h-93C0h  the DOS memory arena (first control block at 0800h)
//   93C1h-9EFFh  host memory outside the arena: the host's own buffers
//   9F00h-9FFFh  the host's stack (SS 9F00h, SP from 1000h downward)
inline constexpr uint16_t kArenaFirstMcb = 0x0800;
inline constexpr uint16_t kArenaEnd = 0x93C1;
inline constexpr uint16_t kHostMemorySegment = 0x93C1;
inline constexpr uint16_t kHostMemoryEnd = 0x9F00;
inline constexpr uint16_t kStackSegment = 0x9F00;
inline constexpr uint16_t kStackTop = 0x1000;

inline constexpr uint16_t kLowWindowSegment = 0xA000;
inline constexpr uint16_t kHighWindowSegment = 0xB000;

struct Cpu {
  uint16_t ss = kStackSegment;
  uint16_t sp = kStackTop;
};

struct Machine {
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The state a fresh PC starts in: text mode 03h, page 0, cursor home,
  // video memory 0, one free block over the arena.
  Adapter adapter;
  Bus bus{adapter};
  Dos dos{bus, kArenaFirstMcb, kArenaEnd};
  VideoBios bios{adapter};
  Cpu cpu;
  CallGate gate{*this, bus.Conventional()};
};

}  // namespace svga::platform
