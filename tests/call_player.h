// Sequences of entry calls made from a stream of numbers: a seeded generator
// for the random campaign, or the bytes of a fuzzer input. Each call gets
// words (hostile, in-contract or raw), and pointers to strings, point lists,
// bitmaps and result buffers placed in host memory, or hostile pointers
// (the vector table, video memory, ROM, the 1 MiB wrap, the end of a
// segment). Every call may run under the write audit. The player depends
// on nothing of the test framework, so the fuzzer uses it as it is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/driver.h"
#include "driver/entry_table.h"
#include "driver/image.h"
#include "host/host.h"
#include "hostile_words.h"
#include "write_audit.h"

namespace svga::test {

// Where the numbers come from. Below(n) gives a value in [0, n).
class ValueSource {
 public:
  virtual ~ValueSource() = default;
  virtual uint32_t Below(uint32_t n) = 0;
  virtual bool Exhausted() const = 0;
};

class SeededSource : public ValueSource {
 public:
  explicit SeededSource(uint32_t seed) : rng_(seed) {}
  uint32_t Below(uint32_t n) override { return static_cast<uint32_t>(rng_() % n); }
  bool Exhausted() const override { return false; }

 private:
  std::mt19937 rng_;
};

// Reads one byte for a choice of at most 256, two for more; zeros once the
// bytes run out.
class ByteSource : public ValueSource {
 public:
  explicit ByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t Below(uint32_t n) override {
    uint32_t v = Byte();
    if (n > 256) v |= uint32_t{Byte()} << 8;
    return v % n;
  }
  bool Exhausted() const override { return at_ >= bytes_.size(); }

 private:
  uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

class CallPlayer {
 public:
  // A machine with the driver loaded and the handshake made.
  CallPlayer() : pc_(host::MakeMachine()), host_(*pc_), audit_(host_) {
    loaded_ = host_.Load(BuildDriverFile()).ok() && host_.Handshake(0xA55A).ok;
  }

  bool Loaded() const { return loaded_; }
  host::Host& Host() { return host_; }
  uint64_t Calls() const { return calls_; }
  // How often each entry was called.
  const std::array<uint32_t, kEntryCount>& Reached() const { return reached_; }

  // A start as a host makes it, most of the time: the display open with a
  // ScaleTable, the whole screen as clip window.
  std::string Start(ValueSource& s, bool audited) {
    if (s.Below(4) == 0) return "";
    const uint16_t maxScale = s.Below(3) == 0 ? Word(s) : 4;
    FarPtr seg, status;
    host_.Memory().Reset();
    host_.Memory().Reserve(2, 0xEE, seg);
    host_.Memory().Reserve(1, 0xEE, status);
    const uint16_t open[] = {seg.seg, seg.off, maxScale, status.seg, status.off};
    std::string failure = Play(*FindEntry("OpenDisplay"), open, audited);
    const uint16_t clip[] = {0, 0, 1023, 767};
    if (failure.empty()) failure = Play(*FindEntry("SetClipWindow"), clip, audited);
    return failure;
  }

  // One call with the words given, as a host makes it, under the audit
  // (pointer words already placed in host memory); empty, or the failure.
  std::string PlayAudited(const EntryInfo& e, std::span<const uint16_t> words) { return Play(e, words, true); }

  // Plays one call drawn from `s`; empty, or the failure with the call.
  std::string Step(ValueSource& s, bool audited) {
    host_.Memory().Reset();
    if (s.Below(64) == 0) {
      // A scale no entry would set (0 among them): the mapping must still
      // stay sound.
      Drv().state.scale = Word(s);
      return "";
    }
    const EntryInfo& e = kEntryTable[s.Below(kEntryTable.size())];
    const EntryRights rights = RightsOf(e.name);
    std::vector<uint16_t> words;
    for (size_t arg = 0; arg < e.args.size(); ++arg) {
      if (e.args[arg] != 'p') {
        words.push_back(Word(s));
        continue;
      }
      bool result = false;
      for (const auto& [i, bytes] : rights.results) result = result || i == static_cast<int>(arg);
      const FarPtr p = Pointer(s, e, result, words);
      words.push_back(p.seg);
      words.push_back(p.off);
    }
    return Play(e, words, audited);
  }

  // The screen and the driver's memory after a run: the four planes, the
  // data segment, the ScaleTable and the ScratchBuffer by their sizes, the
  // DOS chain, and the results of every call.
  uint64_t Checksum() {
    uint64_t h = 0xCBF29CE484222325ull;
    auto add = [&h](uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
    auto add16 = [&](uint16_t w) {
      add(static_cast<uint8_t>(w));
      add(static_cast<uint8_t>(w >> 8));
    };
    for (uint32_t a = 0; a < platform::Adapter::kAddressCount; ++a) {
      const uint32_t w = pc_->adapter.Word(a);
      for (int k = 0; k < 4; ++k) add(static_cast<uint8_t>(w >> (8 * k)));
    }
    const uint8_t* m = pc_->bus.Conventional();
    const uint32_t data = uint32_t{host_.LoadSegment()} * 16 + kDataOffset;
    for (uint32_t i = 0; i < kDataBytes; ++i) add(m[data + i]);
    const Driver& d = Drv();
    if (d.state.scaleTableSeg != 0)
      for (uint32_t i = 0; i < uint32_t{d.display.scaleTableParagraphs} * 16; ++i)
        add(m[uint32_t{d.state.scaleTableSeg} * 16 + i]);
    if (d.display.ScratchBuffer.seg != 0)
      for (uint32_t i = 0; i < kScratchBytes; ++i) add(m[uint32_t{d.display.ScratchBuffer.seg} * 16 + i]);
    for (const platform::MemoryBlock& b : pc_->dos.Verify().blocks) {
      add16(b.mcb);
      add(static_cast<uint8_t>(b.type));
      add16(b.owner);
      add16(b.size);
    }
    for (int k = 0; k < 8; ++k) add(static_cast<uint8_t>(results_ >> (8 * k)));
    return h;
  }

 private:
  Driver& Drv() { return *static_cast<Driver*>(pc_->gate.Module(host_.LoadSegment())); }

  std::string Play(const EntryInfo& e, std::span<const uint16_t> words, bool audited) {
    ++calls_;
    ++reached_[e.index];
    if (audited) {
      audit_.Before(e, words);
    }
    const platform::CallResult r = host_.Call(e.index, words);
    results_ = (results_ ^ (uint64_t{r.regs.dx} << 16 | r.regs.ax)) * 0x100000001B3ull;
    std::string failure = audited ? audit_.After() : "";
    if (!r.ok && failure.empty()) failure = DescribeCall(e, words) + ": " + r.Fault();
    if (failure.empty() && !audited) {
      const platform::ChainReport chain = pc_->dos.Verify();
      if (!chain.ok) failure = DescribeCall(e, words) + ": DOS chain broken: " + chain.problem;
    }
    return failure;
  }

  static uint16_t Word(ValueSource& s) {
    switch (s.Below(8)) {
      case 0:
      case 1:
      case 2: return static_cast<uint16_t>(kHostileWords[s.Below(std::size(kHostileWords))]);
      case 3: return static_cast<uint16_t>(s.Below(65536));
      case 7: return static_cast<uint16_t>(s.Below(16));
      default: return static_cast<uint16_t>(static_cast<int>(s.Below(1200)) - 100);  // around the screen
    }
  }

  FarPtr Place(const std::vector<uint8_t>& bytes) {
    FarPtr p;
    if (!host_.Memory().Place(bytes, p)) return {};
    return p;
  }

  std::vector<uint8_t> Bytes(ValueSource& s, uint32_t n, bool text) {
    std::vector<uint8_t> b(n);
    for (uint8_t& c : b) c = static_cast<uint8_t>(text && s.Below(8) != 0 ? 32 + s.Below(95) : s.Below(256));
    return b;
  }

  // The pointer argument of `e`; `words` holds the arguments before it.
  FarPtr Pointer(ValueSource& s, const EntryInfo& e, bool result, const std::vector<uint16_t>& words) {
    if (s.Below(5) != 0) {
      if (result) {
        FarPtr p;
        host_.Memory().Reserve(16, static_cast<uint8_t>(s.Below(256)), p);
        return p;
      }
      const std::string_view name = e.name;
      if (name == "DrawPointList") {
        const uint32_t count = words.empty() ? 0 : std::min<uint32_t>(static_cast<int16_t>(words[0]) & 0xFF, 255);
        std::vector<uint8_t> list;
        const uint32_t listWords = 2 * count + s.Below(4);
        for (uint32_t i = 0; i < listWords; ++i) {
          const uint16_t w = s.Below(2) ? Word(s) : static_cast<uint16_t>(static_cast<int>(s.Below(41)) - 20);
          list.push_back(static_cast<uint8_t>(w));
          list.push_back(static_cast<uint8_t>(w >> 8));
        }
        return Place(list);
      }
      if (name == "DrawBitmap") return Place(Bytes(s, s.Below(4) == 0 ? s.Below(4096) : s.Below(96), false));
      if (e.strings == StringForm::kCounted) {
        const uint32_t n = s.Below(8) == 0 ? s.Below(256) : s.Below(24);
        std::vector<uint8_t> text = Bytes(s, n + 1 + s.Below(3), true);
        text[0] = static_cast<uint8_t>(s.Below(8) == 0 ? s.Below(256) : n);
        if (s.Below(8) == 0 && text.size() > 1) text[1] = 0xFF;  // the escape of the alternate symbols
        return Place(text);
      }
      if (e.strings == StringForm::kZeroTerminated) {
        std::vector<uint8_t> text = Bytes(s, s.Below(8) == 0 ? s.Below(400) : s.Below(24), true);
        if (s.Below(8) != 0) text.push_back(0);
        return Place(text);
      }
    }
    switch (s.Below(6)) {
      case 0: return FarPtr::At(0x0000, static_cast<uint16_t>(s.Below(0x400)));  // the vector table
      case 1: {
        const auto off = static_cast<uint16_t>(s.Below(65536));
        return FarPtr::At(s.Below(2) ? uint16_t{0xA000} : uint16_t{0xB000}, off);
      }
      case 2: return FarPtr::At(0xF000, static_cast<uint16_t>(s.Below(65536)));        // ROM
      case 3: return FarPtr::At(0xFFFF, static_cast<uint16_t>(0xFFF0 + s.Below(16)));  // the 1 MiB wrap
      case 4: {  // the end of a segment in host memory
        FarPtr p;
        host_.Memory().Reserve(64, static_cast<uint8_t>(s.Below(256)), p);
        return FarPtr::At(static_cast<uint16_t>(p.seg - 0x0FFC), static_cast<uint16_t>(0xFFC0 + s.Below(64)));
      }
      default: {
        FarPtr p;
        host_.Memory().Reserve(4096, static_cast<uint8_t>(s.Below(256)), p);
        return FarPtr::At(p.seg, static_cast<uint16_t>(s.Below(4000)));
      }
    }
  }

  std::unique_ptr<platform::Machine> pc_;
  host::Host host_;
  WriteAudit audit_;
  bool loaded_ = false;
  uint64_t calls_ = 0;
  uint64_t results_ = 0;
  std::array<uint32_t, kEntryCount> reached_{};
};

// A fuzzer input played as the fuzzer plays it: the start, then calls
// until the bytes run out (at most kMaxFuzzCalls), every one audited.
inline constexpr int kMaxFuzzCalls = 400;
inline std::string PlayFuzzInput(CallPlayer& player, std::span<const uint8_t> bytes) {
  if (!player.Loaded()) return "the driver did not load";
  ByteSource source(bytes);
  std::string failure = player.Start(source, true);
  for (int i = 0; failure.empty() && i < kMaxFuzzCalls && !source.Exhausted(); ++i) failure = player.Step(source, true);
  return failure;
}

}  // namespace svga::test
