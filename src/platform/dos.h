// DOS memory management and console output of the emulated PC: a real chain
// of memory control blocks in conventional memory, first-fit allocation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace svga::platform {

inline constexpr uint16_t kDosErrorChainBroken = 7;
inline constexpr uint16_t kDosErrorNoMemory = 8;
inline constexpr uint16_t kDosErrorBadBlock = 9;

// What an interrupt 21h memory call hands back: carry clear and AX the
// segment (48h) on success; carry set, AX the error and BX the largest block
// available (48h, 4Ah) on failure.
struct DosResult {
  bool carry = false;
  uint16_t ax = 0;
  uint16_t bx = 0;
};

// One request, for tests that check the sequence the driver makes.
struct DosCall {
  uint8_t function = 0;  // 48h, 49h, 4Ah, 09h
  uint16_t bx = 0;       // paragraphs asked for (48h, 4Ah)
  uint16_t es = 0;       // block segment (49h, 4Ah)
  DosResult result;
};

struct MemoryBlock {
  uint16_t mcb = 0;  // segment of the control block; the block starts one paragraph above
  char type = 'Z';
  uint16_t owner = 0;  // 0 = free
  uint16_t size = 0;   // paragraphs
  uint16_t Segment() const { return static_cast<uint16_t>(mcb + 1); }
  bool Free() const { return owner == 0; }
};

struct ChainReport {
  bool ok = true;
  std::string problem;  // empty when ok
  std::vector<MemoryBlock> blocks;
};

class Dos {
 public:
  // The arena runs from the control block at `firstMcb` up to, not
  // including, paragraph `arenaEnd`.
  Dos(Bus& bus, uint16_t firstMcb, uint16_t arenaEnd);

  // One free block over the whole arena; console emptied.
  void Reset();

  DosResult Allocate(uint16_t paragraphs);                  // 48h
  DosResult Free(uint16_t segment);                         // 49h
  DosResult Resize(uint16_t segment, uint16_t paragraphs);  // 4Ah
  void PrintString(uint16_t seg, uint16_t off);             // 09h

  // Walks the chain and checks every block: type 'M' or 'Z', the last one
  // 'Z', and the sizes ending exactly at the end of the arena.
  ChainReport Verify() const;
  uint16_t LargestFree() const;

  const std::string& Console() const { return console_; }
  void ClearConsole() { console_.clear(); }

  // The owner recorded in blocks allocated from now on (the caller's PSP).
  void SetOwner(uint16_t owner) { owner_ = owner == 0 ? 1 : owner; }
  void TraceCalls(std::vector<DosCall>* log) { log_ = log; }

  uint16_t FirstMcb() const { return firstMcb_; }
  uint16_t ArenaEnd() const { return arenaEnd_; }

 private:
  MemoryBlock ReadMcb(uint16_t mcb) const;
  void WriteMcb(const MemoryBlock& b);
  bool Valid(const MemoryBlock& b) const;
  // Joins the free blocks that follow a free block, as DOS does on its walk.
  void MergeFollowing(MemoryBlock& b);
  bool FindBlock(uint16_t segment, MemoryBlock& out) const;
  DosResult Log(uint8_t function, uint16_t bx, uint16_t es, DosResult r);

  Bus& bus_;
  uint16_t firstMcb_;
  uint16_t arenaEnd_;
  uint16_t owner_ = 0x0100;
  std::string console_;
  std::vector<DosCall>* log_ = nullptr;
};

}  // namespace svga::platform
