// The host side: loads the driver file the way DOS's load-overlay service
// does, makes the handshake and calls entries by index through the entry
// table it received. It reaches the driver only through the loaded image and
// far calls.
#pragma once

#include <svga1024/result.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace svga::host {

using platform::FarPtr;

// The host's own memory, outside the DOS arena: a bump allocator that the
// caller resets between calls.
class HostMemory {
 public:
  explicit HostMemory(platform::Bus& bus) : bus_(bus) {}

  // Places bytes at a fresh paragraph-aligned buffer whose remaining bytes
  // up to the next paragraph are zero; false when the host memory is full.
  bool Place(std::span<const uint8_t> bytes, FarPtr& where);
  // The same with `n` bytes of `fill`.
  bool Reserve(size_t n, uint8_t fill, FarPtr& where);
  // The paragraphs a buffer of `n` bytes takes (an empty one takes one).
  static constexpr size_t Paragraphs(size_t n) { return n == 0 ? 1 : (n + 15) / 16; }
  void Reset() { nextParagraph_ = platform::kHostMemorySegment; }
  static constexpr size_t Capacity() { return size_t{platform::kHostMemoryEnd - platform::kHostMemorySegment} * 16; }

 private:
  platform::Bus& bus_;
  uint32_t nextParagraph_ = platform::kHostMemorySegment;
};

// A machine with the driver's native code installed behind its call gate.
std::unique_ptr<platform::Machine> MakeMachine();

// The largest driver file the loader reads: its load image must fit in
// conventional memory, so anything larger is not a driver.
inline constexpr size_t kMaxDriverFileBytes = size_t{1} << 20;

// Reads a whole driver file (at most kMaxDriverFileBytes); the error names
// the file and the reason.
svga1024::Result<std::vector<uint8_t>> ReadFile(const std::string& path);
// Reads what is left of an open file or stream, at most `limit` bytes; the
// error is the reason alone (the system's error text, or the limit).
svga1024::Result<std::string> ReadDescriptor(int fd, size_t limit);

// Allocates filler blocks from DOS until the largest free block is exactly
// `paragraphs`; an error when it is smaller already.
svga1024::Status LeaveLargestFree(platform::Dos& dos, uint16_t paragraphs);

class Host {
 public:
  explicit Host(platform::Machine& pc) : pc_(pc), memory_(pc.bus) {}

  // Allocates a DOS block for the load image, copies it there and applies
  // the relocations.
  svga1024::Status Load(std::span<const uint8_t> file);
  svga1024::Status LoadFile(const std::string& path);
  uint16_t LoadSegment() const { return loadSegment_; }
  uint16_t BlockParagraphs() const { return blockParagraphs_; }

  // Far-calls offset 0 of the image with a pointer to `record`. On success
  // the entry table pointer the record received is kept for Call.
  platform::CallResult Handshake(FarPtr record);
  // Fills a record in host memory with `magic` (other words EEh) and makes
  // the handshake with it; the record's address is returned in `record`.
  platform::CallResult Handshake(uint16_t magic, FarPtr* record = nullptr);

  // Calls entry `index` through the entry table, `words` in push order.
  // The slot is read on every call, so a table the host rewrites takes
  // effect at once. A slot in conventional memory whose offset does not
  // wrap is read straight from memory (the bytes Read16 would return);
  // anything else goes through the bus. Inline: this is the path of every
  // call.
  [[gnu::always_inline]] platform::CallResult Call(unsigned index, std::span<const uint16_t> words) {
    if (!handshakeDone_) return NoHandshake();
    const uint64_t at = uint64_t{entryTable_.off} + 2 * uint64_t{index};
    const uint32_t base = platform::Linear(entryTable_.seg, 0);
    uint16_t off;
    if (at + 2 <= 0x10000 && base + at + 2 <= platform::kConventionalSize) {
      const uint8_t* slot = pc_.bus.Conventional() + base + at;
      off = static_cast<uint16_t>(slot[0] | slot[1] << 8);
    } else {
      off = SlotThroughBus(index);
    }
    return pc_.gate.FarCall(entryTable_.seg, off, words);
  }

  FarPtr EntryTable() const { return entryTable_; }
  bool HandshakeDone() const { return handshakeDone_; }
  HostMemory& Memory() { return memory_; }
  platform::Machine& Pc() { return pc_; }

 private:
  static platform::CallResult NoHandshake();
  uint16_t SlotThroughBus(unsigned index);

  platform::Machine& pc_;
  HostMemory memory_;
  uint16_t loadSegment_ = 0;
  uint16_t blockParagraphs_ = 0;
  FarPtr entryTable_;
  bool handshakeDone_ = false;
};

}  // namespace svga::host
