// The write audit: snapshots of conventional memory and of the four planes
// before and after one entry call, and the bytes that call may change. Any
// other changed byte is a failure naming the entry, its words and the
// address. Because it compares memory rather than watching the bus, stores
// that bypass the bus (row spans, glyph rows) are covered too, and nothing
// of it is compiled into the library.
//
// What a call may touch:
//   - the driver's own blocks by their real sizes, before and after the
//     call (the ScaleTable, the ScratchBuffer) and its data segment;
//   - exactly the result bytes of the pointers the entry writes through
//     (a status byte, a segment word, the screen size, the capture record),
//     in conventional or video memory;
//   - the emulated stack below its pointer;
//   - the memory control blocks, only for the entries that call DOS, and
//     only those that the same DOS requests change on a copy of memory;
//   - the screen rows 0-767, only for the entries that draw;
//   - the off-screen areas an entry owns: the cursor's save area for the
//     cursor entries, the saved-area store for SaveRect, and for
//     OpenDisplay its clear, which runs on below row 767 up to the store.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver.h"
#include "driver/entry_table.h"
#include "driver/image.h"
#include "host/host.h"

namespace svga::test {

using platform::FarPtr;

inline constexpr uint32_t kScreenEnd = 1024 / 8 * 768;  // plane addresses of rows 0-767
inline constexpr uint32_t kCursorSaveBegin = 0x10000 + 0x80C8;
inline constexpr uint32_t kCursorSaveEnd = kCursorSaveBegin + 30;  // 15 rows of two byte addresses
inline constexpr uint32_t kAreaStoreBegin = 0x10000 + 0x80E8;

// What an entry may touch beyond the driver's blocks and the stack.
struct EntryRights {
  bool dos = false;         // calls DOS: its control-block changes are allowed
  bool screen = false;      // draws into rows 0-767
  bool cursorSave = false;  // the cursor's save area below the screen
  bool areaStore = false;   // the saved-area store below the screen
  bool openClear = false;   // the clear at open: everything below the screen up to the store
  // Result pointers: argument number (in the entry's argument letters) and
  // the bytes written through it.
  std::array<std::pair<int8_t, uint8_t>, 2> results{{{-1, 0}, {-1, 0}}};
};

inline EntryRights RightsOf(std::string_view name) {
  EntryRights r;
  if (name == "OpenDisplay" || name == "AllocateTables") {
    r.dos = true;
    r.results = {{{0, 2}, {2, 1}}};
    // The open clears the screen and the cursor's save area.
    if (name == "OpenDisplay") r.screen = r.openClear = true;
    return r;
  }
  if (name == "CloseDisplay" || name == "FreeTables") {
    r.dos = true;
    return r;
  }
  if (name == "GetScreenSize") {
    r.results = {{{0, 2}, {1, 2}}};
    return r;
  }
  if (name == "CaptureMonochrome") {
    r.results = {{{2, 6}, {-1, 0}}};
    return r;
  }
  if (name == "SaveRect") {
    r.areaStore = true;
    return r;
  }
  if (name == "SetCursor" || name == "SetCursorStyle") {
    r.screen = r.cursorSave = true;
    return r;
  }
  static constexpr std::string_view kQuiet[] = {"GetScratchBuffer", "GetColor",      "SetColor",  "GetScale",
                                                "SetScale",         "SetClipWindow", "SetOrigin", "SaveState",
                                                "RestoreState",     "IgnoredCall",   "MoveTo",    "MoveRel",
                                                "SetHighlightMode", "SetNormalMode", "SetXorMode"};
  r.screen = std::find(std::begin(kQuiet), std::end(kQuiet), name) == std::end(kQuiet);
  return r;
}

// An entry and its words as a line of a report: words signed, pointers as
// segment:offset.
inline std::string DescribeCall(const EntryInfo& e, std::span<const uint16_t> words) {
  std::string s(e.name);
  size_t i = 0;
  for (char kind : e.args) {
    char buf[24];
    if (kind == 'p' && i + 1 < words.size()) {
      std::snprintf(buf, sizeof buf, " %04X:%04X", words[i], words[i + 1]);
      i += 2;
    } else if (i < words.size()) {
      std::snprintf(buf, sizeof buf, " %d", static_cast<int16_t>(words[i]));
      ++i;
    } else {
      break;
    }
    s += buf;
  }
  return s;
}

class WriteAudit {
 public:
  explicit WriteAudit(host::Host& host) : host_(host) {}

  // Takes the snapshots for a call of `e` with `words` (in push order).
  void Before(const EntryInfo& e, std::span<const uint16_t> words) {
    entry_ = &e;
    words_.assign(words.begin(), words.end());
    platform::Machine& pc = host_.Pc();
    Sync(conventional_, pc.bus.Conventional(), platform::kConventionalSize);
    Sync(planes_, pc.adapter.Words(), platform::Adapter::kAddressCount);
    // The screen rows of an entry that draws need no comparison: it may
    // change any of them.
    planesFrom_ = RightsOf(e.name).screen ? kScreenEnd : 0;
    stackPointer_ = pc.cpu.sp;
    blocksBefore_ = DriverBlocks();
    dosCalls_.clear();
    pc.dos.TraceCalls(&dosCalls_);
  }

  // Empty when the call kept to what it may touch; otherwise the first
  // stray byte, with the call that wrote it.
  std::string After() {
    platform::Machine& pc = host_.Pc();
    pc.dos.TraceCalls(nullptr);
    const EntryRights rights = RightsOf(entry_->name);
    const std::string call = DescribeCall(*entry_, words_);
    if (!rights.dos && !dosCalls_.empty()) return call + ": called DOS";

    std::vector<Region> memory = blocksBefore_;
    const std::vector<Region> after = DriverBlocks();
    memory.insert(memory.end(), after.begin(), after.end());
    memory.push_back({uint32_t{platform::kStackSegment} * 16, uint32_t{platform::kStackSegment} * 16 + stackPointer_});
    std::vector<Region> video;
    if (rights.screen) video.push_back({0, kScreenEnd});
    if (rights.cursorSave) video.push_back({kCursorSaveBegin, kCursorSaveEnd});
    if (rights.openClear) video.push_back({kScreenEnd, kAreaStoreBegin});
    if (rights.areaStore) video.push_back({kAreaStoreBegin, platform::Adapter::kAddressCount});
    for (const auto& [arg, bytes] : rights.results) {
      if (arg < 0) continue;
      const FarPtr p = Pointer(arg);
      for (uint16_t i = 0; i < bytes; ++i) {
        const uint32_t a = platform::Linear(p.seg, static_cast<uint16_t>(p.off + i));
        if (a < platform::kConventionalSize) {
          memory.push_back({a, a + 1});
        } else if (a < platform::kVideoWindowBase + platform::kVideoWindowSize) {
          video.push_back({a - platform::kVideoWindowBase, a - platform::kVideoWindowBase + 1});
        }
      }
    }
    if (!dosCalls_.empty()) AddControlBlocks(memory);

    const uint8_t* now = pc.bus.Conventional();
    for (uint32_t chunk = 0; chunk < platform::kConventionalSize; chunk += kChunk) {
      if (std::memcmp(now + chunk, conventional_.data() + chunk, kChunk) == 0) continue;
      for (uint32_t a = chunk; a < chunk + kChunk; ++a)
        if (now[a] != conventional_[a] && !Inside(memory, a)) return call + ": wrote " + Where(a);
    }
    const uint32_t* words = pc.adapter.Words();
    for (uint32_t chunk = planesFrom_; chunk < platform::Adapter::kAddressCount; chunk += kChunk) {
      if (std::memcmp(words + chunk, planes_.data() + chunk, kChunk * 4) == 0) continue;
      for (uint32_t a = chunk; a < chunk + kChunk; ++a)
        if (words[a] != planes_[a] && !Inside(video, a)) return call + ": wrote " + VideoWhere(a);
    }
    const platform::ChainReport chain = pc.dos.Verify();
    if (!chain.ok) return call + ": DOS chain broken: " + chain.problem;
    return "";
  }

  // One audited call through the host; a fault of the gate is reported as
  // a failure too.
  std::string Call(const EntryInfo& e, std::span<const uint16_t> words) {
    Before(e, words);
    const platform::CallResult r = host_.Call(e.index, words);
    std::string failure = After();
    if (!r.ok && failure.empty()) failure = DescribeCall(e, words) + ": " + r.Fault();
    return failure;
  }

 private:
  struct Region {
    uint32_t begin, end;  // end exclusive
  };
  static constexpr uint32_t kChunk = 0x1000;

  // Brings a snapshot up to date, copying only the chunks that differ: a
  // call changes little, and comparing is cheaper than copying.
  template <typename T>
  static void Sync(std::vector<T>& copy, const T* live, size_t n) {
    if (copy.size() != n) {
      copy.assign(live, live + n);
      return;
    }
    for (size_t chunk = 0; chunk < n; chunk += kChunk) {
      if (std::memcmp(copy.data() + chunk, live + chunk, kChunk * sizeof(T)) == 0) continue;
      for (size_t i = chunk; i < chunk + kChunk; ++i) copy[i] = live[i];
    }
  }

  static bool Inside(const std::vector<Region>& regions, uint32_t a) {
    for (const Region& r : regions)
      if (a >= r.begin && a < r.end) return true;
    return false;
  }

  FarPtr Pointer(int arg) const {
    size_t i = 0;
    for (int k = 0; k < arg; ++k) i += entry_->args[static_cast<size_t>(k)] == 'p' ? 2 : 1;
    if (i + 1 >= words_.size()) return {};
    return FarPtr::At(words_[i], words_[i + 1]);  // the segment word is pushed first
  }

  std::vector<Region> DriverBlocks() {
    std::vector<Region> r;
    const Driver& d = *static_cast<const Driver*>(host_.Pc().gate.Module(host_.LoadSegment()));
    const uint32_t image = uint32_t{host_.LoadSegment()} * 16;
    r.push_back({image + kDataOffset, image + kDataOffset + kDataBytes});
    if (d.state.scaleTableSeg != 0) {
      const uint32_t at = uint32_t{d.state.scaleTableSeg} * 16;
      r.push_back({at, at + uint32_t{d.display.scaleTableParagraphs} * 16});
    }
    if (d.display.ScratchBuffer.seg != 0) {
      const uint32_t at = uint32_t{d.display.ScratchBuffer.seg} * 16;
      r.push_back({at, at + kScratchBytes});
    }
    return r;
  }

  // The control blocks that the logged DOS requests change when replayed on
  // a copy of memory as it was before the call.
  void AddControlBlocks(std::vector<Region>& memory) {
    // One spare machine per thread: the replay needs only its memory and
    // its DOS, which works on whatever memory holds.
    thread_local const std::unique_ptr<platform::Machine> replay = std::make_unique<platform::Machine>();
    uint8_t* copy = replay->bus.Conventional();
    std::memcpy(copy, conventional_.data(), platform::kConventionalSize);
    for (const platform::DosCall& c : dosCalls_) {
      if (c.function == 0x48) replay->dos.Allocate(c.bx);
      if (c.function == 0x49) replay->dos.Free(c.es);
      if (c.function == 0x4A) replay->dos.Resize(c.es, c.bx);
    }
    for (uint32_t p = uint32_t{platform::kArenaFirstMcb} * 16; p < uint32_t{platform::kArenaEnd} * 16; p += 16)
      if (std::memcmp(copy + p, conventional_.data() + p, 16) != 0) memory.push_back({p, p + 16});
  }

  std::string Where(uint32_t a) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "linear %05Xh (was %02X, now %02X)", a, conventional_[a],
                  host_.Pc().bus.Conventional()[a]);
    return buf;
  }
  std::string VideoWhere(uint32_t a) {
    char buf[112];
    const char* part = a < kScreenEnd ? "screen row" : "off-screen row";
    std::snprintf(buf, sizeof buf, "video address %05Xh, %s %u (planes were %08X, now %08X)", a, part, a / 128,
                  planes_[a], host_.Pc().adapter.Word(a));
    return buf;
  }

  host::Host& host_;
  const EntryInfo* entry_ = nullptr;
  std::vector<uint16_t> words_;
  std::vector<uint8_t> conventional_;
  uint32_t planesFrom_ = 0;  // the first plane address compared
  std::vector<uint32_t> planes_;
  uint16_t stackPointer_ = 0;
  std::vector<Region> blocksBefore_;
  std::vector<platform::DosCall> dosCalls_;
};

}  // namespace svga::test
