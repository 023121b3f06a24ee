#include "platform/dos.h"

#include <algorithm>

namespace svga::platform {

namespace {
constexpr uint32_t kMaxPrintLength = 0x10000;  // one segment: a string without "$" ends there
}

Dos::Dos(Bus& bus, uint16_t firstMcb, uint16_t arenaEnd) : bus_(bus), firstMcb_(firstMcb), arenaEnd_(arenaEnd) {
  Reset();
}

void Dos::Reset() {
  WriteMcb({firstMcb_, 'Z', 0, static_cast<uint16_t>(arenaEnd_ - firstMcb_ - 1)});
  console_.clear();
}

MemoryBlock Dos::ReadMcb(uint16_t mcb) const {
  const uint8_t* m = bus_.Conventional() + uint32_t{mcb} * 16;
  MemoryBlock b;
  b.mcb = mcb;
  b.type = static_cast<char>(m[0]);
  b.owner = static_cast<uint16_t>(m[1] | (m[2] << 8));
  b.size = static_cast<uint16_t>(m[3] | (m[4] << 8));
  return b;
}

void Dos::WriteMcb(const MemoryBlock& b) {
  uint8_t* m = bus_.Conventional() + uint32_t{b.mcb} * 16;
  std::fill(m, m + 16, uint8_t{0});
  m[0] = static_cast<uint8_t>(b.type);
  m[1] = static_cast<uint8_t>(b.owner);
  m[2] = static_cast<uint8_t>(b.owner >> 8);
  m[3] = static_cast<uint8_t>(b.size);
  m[4] = static_cast<uint8_t>(b.size >> 8);
}

// A control block is sound when its type is 'M' or 'Z' and its block ends
// inside the arena; an 'M' block must leave room for the next control block.
bool Dos::Valid(const MemoryBlock& b) const {
  if (b.mcb < firstMcb_ || b.mcb >= arenaEnd_) return false;
  const uint32_t end = uint32_t{b.mcb} + 1 + b.size;
  if (b.type == 'Z') return end == arenaEnd_;
  if (b.type == 'M') return end < arenaEnd_;
  return false;
}

void Dos::MergeFollowing(MemoryBlock& b) {
  while (b.type == 'M') {
    const MemoryBlock next = ReadMcb(static_cast<uint16_t>(b.mcb + 1 + b.size));
    if (!Valid(next) || !next.Free()) break;
    b.size = static_cast<uint16_t>(b.size + 1 + next.size);
    b.type = next.type;
    WriteMcb(b);
  }
}

DosResult Dos::Log(uint8_t function, uint16_t bx, uint16_t es, DosResult r) {
  if (log_) log_->push_back({function, bx, es, r});
  return r;
}

DosResult Dos::Allocate(uint16_t paragraphs) {
  uint16_t largest = 0;
  uint16_t at = firstMcb_;
  for (;;) {
    MemoryBlock b = ReadMcb(at);
    if (!Valid(b)) return Log(0x48, paragraphs, 0, {true, kDosErrorChainBroken, 0});
    if (b.Free()) {
      MergeFollowing(b);
      if (b.size >= paragraphs) {
        if (b.size > paragraphs) {
          // Split: the rest becomes a free block of its own, possibly of
          // size 0.
          WriteMcb({static_cast<uint16_t>(b.mcb + 1 + paragraphs), b.type, 0,
                    static_cast<uint16_t>(b.size - paragraphs - 1)});
          b.type = 'M';
        }
        b.owner = owner_;
        b.size = paragraphs;
        WriteMcb(b);
        return Log(0x48, paragraphs, 0, {false, b.Segment(), 0});
      }
      largest = std::max(largest, b.size);
    }
    if (b.type == 'Z') break;
    at = static_cast<uint16_t>(b.mcb + 1 + b.size);
  }
  return Log(0x48, paragraphs, 0, {true, kDosErrorNoMemory, largest});
}

bool Dos::FindBlock(uint16_t segment, MemoryBlock& out) const {
  uint16_t at = firstMcb_;
  for (;;) {
    const MemoryBlock b = ReadMcb(at);
    if (!Valid(b)) return false;
    if (b.Segment() == segment) {
      out = b;
      return true;
    }
    if (b.type == 'Z') return false;
    at = static_cast<uint16_t>(b.mcb + 1 + b.size);
  }
}

DosResult Dos::Free(uint16_t segment) {
  if (!Verify().ok) return Log(0x49, 0, segment, {true, kDosErrorChainBroken, 0});
  MemoryBlock b;
  if (!FindBlock(segment, b)) return Log(0x49, 0, segment, {true, kDosErrorBadBlock, 0});
  b.owner = 0;
  WriteMcb(b);
  return Log(0x49, 0, segment, {false, 0, 0});
}

DosResult Dos::Resize(uint16_t segment, uint16_t paragraphs) {
  if (!Verify().ok) return Log(0x4A, paragraphs, segment, {true, kDosErrorChainBroken, 0});
  MemoryBlock b;
  if (!FindBlock(segment, b)) return Log(0x4A, paragraphs, segment, {true, kDosErrorBadBlock, 0});
  if (paragraphs > b.size) {
    // Growing takes the free blocks that follow.
    const MemoryBlock before = b;
    b.owner = 0;
    MergeFollowing(b);
    b.owner = before.owner;
    WriteMcb(b);
    if (b.size < paragraphs) return Log(0x4A, paragraphs, segment, {true, kDosErrorNoMemory, b.size});
  }
  if (paragraphs < b.size) {
    WriteMcb(
        {static_cast<uint16_t>(b.mcb + 1 + paragraphs), b.type, 0, static_cast<uint16_t>(b.size - paragraphs - 1)});
    b.type = 'M';
  }
  b.size = paragraphs;
  WriteMcb(b);
  return Log(0x4A, paragraphs, segment, {false, segment, 0});
}

void Dos::PrintString(uint16_t seg, uint16_t off) {
  for (uint32_t i = 0; i < kMaxPrintLength; ++i) {
    const uint8_t c = bus_.Read8(seg, static_cast<uint16_t>(off + i));
    if (c == '$') break;
    console_.push_back(static_cast<char>(c));
  }
  Log(0x09, 0, seg, {false, 0, 0});
}

ChainReport Dos::Verify() const {
  ChainReport report;
  uint16_t at = firstMcb_;
  for (;;) {
    const MemoryBlock b = ReadMcb(at);
    if (!Valid(b)) {
      report.ok = false;
      report.problem = "bad memory control block at segment " + std::to_string(at);
      return report;
    }
    report.blocks.push_back(b);
    if (b.type == 'Z') return report;
    at = static_cast<uint16_t>(b.mcb + 1 + b.size);
  }
}

uint16_t Dos::LargestFree() const {
  // Adjacent free blocks count as one, as they would after DOS joins them.
  uint16_t largest = 0;
  uint32_t run = 0;
  bool inRun = false;
  for (const MemoryBlock& b : Verify().blocks) {
    if (b.Free()) {
      run = inRun ? run + 1 + b.size : b.size;
      inRun = true;
      largest = static_cast<uint16_t>(std::max<uint32_t>(largest, std::min<uint32_t>(run, 0xFFFF)));
    } else {
      inRun = false;
    }
  }
  return largest;
}

}  // namespace svga::platform
