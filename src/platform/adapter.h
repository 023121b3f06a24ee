// The VGA-compatible planar adapter of the emulated PC: the sequencer and
// graphics-controller register blocks, four 128 KiB planes and the latches.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/aligned.h"
#include "platform/isa.h"

namespace svga::platform {

struct CombineKernels;

// I/O ports.
inline constexpr uint16_t kSeqIndexPort = 0x3C4;
inline constexpr uint16_t kSeqDataPort = 0x3C5;
inline constexpr uint16_t kGfxIndexPort = 0x3CE;
inline constexpr uint16_t kGfxDataPort = 0x3CF;

// Sequencer register indexes.
inline constexpr uint8_t kSeqReset = 0;
inline constexpr uint8_t kSeqClockingMode = 1;
inline constexpr uint8_t kSeqMapMask = 2;
inline constexpr uint8_t kSeqCharacterMap = 3;
inline constexpr uint8_t kSeqMemoryMode = 4;
inline constexpr uint8_t kSeqRegisterCount = 5;

// Graphics-controller register indexes.
inline constexpr uint8_t kGfxSetReset = 0;
inline constexpr uint8_t kGfxEnableSetReset = 1;
inline constexpr uint8_t kGfxColorCompare = 2;
inline constexpr uint8_t kGfxFunctionSelect = 3;  // bits 0-2 rotate, bits 3-4 function
inline constexpr uint8_t kGfxReadMapSelect = 4;
inline constexpr uint8_t kGfxMode = 5;  // bits 0-1 write mode, bit 3 read mode
inline constexpr uint8_t kGfxMisc = 6;
inline constexpr uint8_t kGfxColorDontCare = 7;
inline constexpr uint8_t kGfxBitMask = 8;
inline constexpr uint8_t kGfxRegisterCount = 9;

// Function-select values (bits 3-4 of graphics controller 3).
inline constexpr uint8_t kFunctionNone = 0x00;
inline constexpr uint8_t kFunctionAnd = 0x08;
inline constexpr uint8_t kFunctionOr = 0x10;
inline constexpr uint8_t kFunctionXor = 0x18;

// Register bits that exist; reserved bits read back as 0.
inline constexpr std::array<uint8_t, kSeqRegisterCount> kSeqWritable = {0x03, 0x3D, 0x0F, 0x3F, 0x0E};
inline constexpr std::array<uint8_t, kGfxRegisterCount> kGfxWritable = {0x0F, 0x0F, 0x0F, 0x1F, 0x03,
                                                                        0x7B, 0x0F, 0x0F, 0xFF};

// A plane word holds plane k in byte k. The processor byte as the write
// pipeline sees it before the map mask picks the planes: one copy in each.
inline constexpr uint32_t ExpandByte(uint8_t b) { return uint32_t{b} * 0x01010101u; }

// The logical function of graphics controller 3 (bits 3-4) applied to the
// processor data and the latches.
inline constexpr uint32_t ApplyFunction(uint32_t data, uint32_t latch, uint8_t function) {
  switch (function & 0x18) {
    case kFunctionAnd: return data & latch;
    case kFunctionOr: return data | latch;
    case kFunctionXor: return data ^ latch;
    default: return data;
  }
}

// A plane mask (bit k = plane k) expanded to a word mask.
inline constexpr std::array<uint32_t, 16> kPlaneWordMask = [] {
  std::array<uint32_t, 16> t{};
  for (uint32_t m = 0; m < 16; ++m)
    for (uint32_t k = 0; k < 4; ++k)
      if (m & (1u << k)) t[m] |= 0xFFu << (8 * k);
  return t;
}();

// The combines and WithCombine are always inlined, so that in the
// instruction-set clones of the run forms (combine.cpp) they are compiled
// for the vector unit of the clone that holds them.
#if SVGA_ISA_CLONES
#define SVGA_INLINE_IN_CLONES [[gnu::always_inline]]
#else
#define SVGA_INLINE_IN_CLONES
#endif

// The write of mode 0 without rotate, set/reset or bit mask, where the
// latches hold the addressed word itself (each write follows its own read):
// the logical function combines `data` (the written byte in the enabled
// planes) with the old word, and the disabled planes keep their bits. Apply
// does it in place, on one word or on a vector of words alike.
// The one-word form every combine shares: the old word with Apply done on
// it.
template <typename Combine>
struct CombineWord {
  SVGA_INLINE_IN_CLONES uint32_t operator()(uint32_t old, uint32_t data) const {
    static_cast<const Combine&>(*this).Apply(old, data);
    return old;
  }
};
struct CombineNone : CombineWord<CombineNone> {
  uint32_t keep;  // ~map mask
  template <typename W>
  SVGA_INLINE_IN_CLONES void Apply(W& old, const W& data) const {
    old = (old & keep) | data;
  }
};
struct CombineAnd : CombineWord<CombineAnd> {
  uint32_t keep;
  template <typename W>
  SVGA_INLINE_IN_CLONES void Apply(W& old, const W& data) const {
    old &= data | keep;
  }
};
struct CombineOr : CombineWord<CombineOr> {
  template <typename W>
  SVGA_INLINE_IN_CLONES void Apply(W& old, const W& data) const {
    old |= data;
  }
};
struct CombineXor : CombineWord<CombineXor> {
  template <typename W>
  SVGA_INLINE_IN_CLONES void Apply(W& old, const W& data) const {
    old ^= data;
  }
};

// Picks the combine for the function-select value once and runs `body`
// with it; every run form shares this one choice.
template <typename Body>
SVGA_INLINE_IN_CLONES inline decltype(auto) WithCombine(uint8_t function, uint32_t mapMask, Body&& body) {
  switch (function & 0x18) {
    case kFunctionAnd: return body(CombineAnd{{}, ~mapMask});
    case kFunctionOr: return body(CombineOr{});
    case kFunctionXor: return body(CombineXor{});
    default: return body(CombineNone{{}, ~mapMask});
  }
}

// Byte addresses of the adapter's 128 KiB window wrap with this mask.
inline constexpr uint32_t kAddressMask = 0x1FFFF;

// Read-then-write accesses straight into the planes, for painters that
// compute their bytes one at a time (a line's pixels, grid dots): the same
// result as Adapter::ReadWrite in the simple write mode, with the mode's
// choices made once. Adapter::Direct hands one out and takes the latches
// back.
template <typename Combine>
class DirectWriter {
 public:
  DirectWriter(uint32_t* planes, uint32_t mapMask, uint32_t latches, Combine combine)
      : planes_(planes), mapMask_(mapMask), latches_(latches), combine_(combine) {}
  // Address a (wrapping in the window) read, then written with value.
  void ReadWrite(uint32_t a, uint8_t value) {
    uint32_t& word = planes_[a & kAddressMask];
    latches_ = word;
    word = combine_(latches_, ExpandByte(value) & mapMask_);
  }
  uint32_t Latches() const { return latches_; }

 private:
  uint32_t* planes_;
  uint32_t mapMask_;
  uint32_t latches_;
  Combine combine_;
};

// One row's bytes for Adapter::ReadWriteSpans: `bytes` consecutive byte
// addresses from `address`, the first written with `first`, the last with
// `last`, those between with the call's middle value (a one-byte span takes
// `first`).
struct ByteSpan {
  uint32_t address;
  uint32_t bytes;
  uint8_t first;
  uint8_t last;
};

// One row's pixels for Adapter::ReadWritePixelRuns: pixels x0 to x1 of row
// y (x0 <= x1), eight to a byte, 128 bytes to a row; the bytes at the ends
// take only the run's pixels.
struct PixelRun {
  int16_t y;
  int16_t x0;
  int16_t x1;
};

// The run that row pair `pair` (two little-endian 16-bit ends, as
// Adapter::ReadWriteRowPairs takes them) gives on row y: its ends cut to lo
// to hi and moved by shift; false when nothing of it is left.
inline bool RowPairRun(const uint8_t* pair, int32_t y, int32_t lo, int32_t hi, int32_t shift, PixelRun& run) {
  const int32_t x0 = std::max<int32_t>(static_cast<int16_t>(pair[0] | pair[1] << 8), lo) + shift;
  const int32_t x1 = std::min<int32_t>(static_cast<int16_t>(pair[2] | pair[3] << 8), hi) + shift;
  if (x0 > x1) return false;
  run = {static_cast<int16_t>(y), static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
  return true;
}

// One port write, as a test sees it.
struct PortWrite {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite&) const = default;
};

class Adapter {
 public:
  // Byte addresses 0 to 1FFFFh: the window A000h:0000h to B000h:FFFFh.
  static constexpr uint32_t kAddressCount = 0x20000;
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;
  static constexpr uint32_t kBytesPerRow = 128;

  Adapter();

  // The instruction-set clone of the run, span and block forms: the one
  // chosen at start-up (StartupIsa) until UseIsa picks another. UseIsa
  // refuses, returning false, a clone this processor cannot run.
  bool UseIsa(Isa isa);
  Isa CurrentIsa() const { return isa_; }

  // Port access. Only a data-port write changes a register, and with it
  // what is derived from that register.
  void Out(uint16_t port, uint8_t value) {
    if (trace_) trace_->push_back({port, value});
    switch (port) {
      case kSeqIndexPort: seqIndex_ = value; break;
      case kSeqDataPort: SeqData(seqIndex_, value); break;
      case kGfxIndexPort: gfxIndex_ = value; break;
      case kGfxDataPort: GfxData(gfxIndex_, value); break;
      default: break;
    }
  }
  // A register write: `index` to the index port `indexPort` (sequencer or
  // graphics controller), then `value` to its data port. The same as the
  // two Out calls, without reading back the index just written.
  void OutIndexed(uint16_t indexPort, uint8_t index, uint8_t value) {
    if (trace_ || (indexPort != kSeqIndexPort && indexPort != kGfxIndexPort)) [[unlikely]] {
      Out(indexPort, index);
      Out(static_cast<uint16_t>(indexPort + 1), value);
      return;
    }
    if (indexPort == kSeqIndexPort) {
      seqIndex_ = index;
      SeqData(index, value);
    } else {
      gfxIndex_ = index;
      GfxData(index, value);
    }
  }
  uint8_t In(uint16_t port) const;

  // Processor access at byte address a (0 to 1FFFFh). A read loads the four
  // latches; a write goes through the write pipeline.
  uint8_t Read(uint32_t a) {
    a &= kAddressCount - 1;
    latches_ = planes_[a];
    return ReadResult();
  }
  void Write(uint32_t a, uint8_t value) {
    a &= kAddressCount - 1;
    planes_[a] = Pipeline(value, planes_[a]);
  }
  // A read whose value is not used, then a write to the same address: the
  // read-before-write by which the driver paints pixels.
  void ReadWrite(uint32_t a, uint8_t value) {
    a &= kAddressCount - 1;
    latches_ = planes_[a];
    planes_[a] = Pipeline(value, latches_);
  }

  // Runs, exactly equivalent to the single accesses in address order.
  // Read then write each of n bytes from a with the same value.
  void ReadWriteRun(uint32_t a, uint32_t n, uint8_t value) {
    if (n <= 4) {
      // Short runs (the middle of a narrow span) as the single accesses.
      for (uint32_t i = 0; i < n; ++i) ReadWrite(a + i, value);
      return;
    }
    ReadWriteRunLong(a, n, value);
  }
  // Runs body(writer) with a DirectWriter when the write mode is the simple
  // one, and returns true; otherwise returns false without running it, and
  // the caller takes ReadWrite.
  template <typename Body>
  bool Direct(Body&& body) {
    if (!simpleMode0_) return false;
    latches_ = WithCombine(gfx_[kGfxFunctionSelect], mapMaskWord_, [&](auto combine) {
      DirectWriter writer(planes_.data(), mapMaskWord_, latches_, combine);
      body(writer);
      return writer.Latches();
    });
    return true;
  }
  // The spans in order, each byte read then written as ReadWrite does: the
  // rows of a filled area under the write state standing for the whole
  // primitive.
  void ReadWriteSpans(const ByteSpan* spans, uint32_t count, uint8_t middle);
  // ReadWriteSpans of `rows` spans of `bytes` bytes with the same first and
  // last values, row r from a + r * 128: the rows of a rectangle.
  void ReadWriteBlock(uint32_t a, uint32_t rows, uint32_t bytes, uint8_t first, uint8_t middle, uint8_t last);
  // The runs in order, each byte read then written as ReadWrite does, with
  // the mask of the run's pixels in it: the rows of a filled area.
  void ReadWritePixelRuns(const PixelRun* runs, uint32_t count);
  // A block of `rows` rows of `width` bytes, row r from a + r * step
  // (wrapping in the window): in order, read each byte, then write the next
  // of `values` there. With step -128, rows going up the screen.
  void ReadWriteRows(uint32_t a, int32_t step, uint32_t width, const uint8_t* values, uint32_t rows);
  // ReadWriteRows with row r's `width` values from values + r * valueStep:
  // valueStep 0 gives every row the same values (the rows of a pattern,
  // such as a dot grid's).
  void ReadWriteRows(uint32_t a, int32_t step, uint32_t width, const uint8_t* values, uint32_t valueStep,
                     uint32_t rows);
  // ReadWritePixelRuns of `count` runs given as pairs of little-endian
  // 16-bit columns (left, then right), four bytes each: run i on row row0 +
  // i, from max(left, lo) + shift to min(right, hi) + shift, none when that
  // is empty. The rows of a row-span table, painted straight from it.
  void ReadWriteRowPairs(const uint8_t* pairs, uint32_t count, int32_t row0, int32_t lo, int32_t hi, int32_t shift);
  // Eight rows of `width` bytes, row k from a + k * step, given as columns:
  // byte c of row k takes byte k of columns[c]. The same accesses as
  // ReadWriteRows of those rows; `columns` holds whole groups of eight
  // (those past `width` are not used): the rows of a string of glyph cells.
  void ReadWriteColumns(uint32_t a, int32_t step, uint32_t width, const uint64_t* columns);
  // Whether writing two masks with no bit in common one after the other
  // gives the planes that writing their union once gives: the simple write
  // mode under OR or XOR. The latches still differ (the last byte read), so
  // a painter that merges masks makes the last access alone.
  bool MergesMasks() const {
    const uint8_t function = gfx_[kGfxFunctionSelect] & 0x18;
    return simpleMode0_ && (function == kFunctionOr || function == kFunctionXor);
  }
  // Write n bytes from a with the same value, no reads.
  void WriteRun(uint32_t a, uint32_t n, uint8_t value);
  // For each i: read src + i, write dst + i with value.
  void CopyRun(uint32_t src, uint32_t dst, uint32_t n, uint8_t value) {
    if ((gfx_[kGfxMode] & 0x03) == 1 && n <= 16 && src + n <= kAddressCount && dst + n <= kAddressCount) {
      // Latch copy of a few bytes, in order, so that overlapping ranges
      // behave as the single accesses do.
      uint32_t* p = planes_.data();
      for (uint32_t i = 0; i < n; ++i) {
        latches_ = p[src + i];
        p[dst + i] = (latches_ & mapMaskWord_) | (p[dst + i] & ~mapMaskWord_);
      }
      return;
    }
    CopyRunSlow(src, dst, n, value);
  }
  // For each i in order: ReadWrite(base + offsets[i], values[i]); the
  // scattered pixels of a line.
  void ReadWriteEach(uint32_t base, const uint16_t* offsets, const uint8_t* values, uint32_t n);

  // Mode 37h as the video BIOS leaves it: planar, all planes enabled,
  // set/reset disabled, function none, rotate 0, write mode 0, read mode 0,
  // read map 0, bit mask FFh.
  void SetPlanarModeDefaults();

  // Register state, for tests and the BIOS.
  uint8_t SeqRegister(uint8_t index) const { return seq_[index % kSeqRegisterCount]; }
  uint8_t GfxRegister(uint8_t index) const { return gfx_[index % kGfxRegisterCount]; }
  uint32_t Latches() const { return latches_; }

  // Direct plane access for tests, tools and the screen dump; these bypass
  // the processor interface and touch no latch.
  uint32_t Word(uint32_t a) const { return planes_[a & (kAddressCount - 1)]; }
  void SetWord(uint32_t a, uint32_t w) { planes_[a & (kAddressCount - 1)] = w; }
  // All words at once, read-only, for snapshots of the whole screen.
  const uint32_t* Words() const { return planes_.data(); }
  uint8_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, uint8_t value);
  void Clear();

  // Port-write trace for tests; off unless a vector is given.
  void TracePorts(std::vector<PortWrite>* trace) { trace_ = trace; }

 private:
  uint8_t ReadResult() const;
  // A write to the data port of a register block with `index` selected.
  void SeqData(uint8_t index, uint8_t value) {
    if (index >= kSeqRegisterCount) return;
    const uint8_t v = value & kSeqWritable[index];
    seq_[index] = v;
    if (index == kSeqMapMask) mapMaskWord_ = kPlaneWordMask[v & 0x0F];
  }
  void GfxData(uint8_t index, uint8_t value) {
    if (index >= kGfxRegisterCount) return;
    gfx_[index] = value & kGfxWritable[index];
    RecomputeMode();
  }
  uint32_t Pipeline(uint8_t value, uint32_t old) const {
    if (simpleMode0_) {
      // Write mode 0 with no rotate, set/reset or bit mask: the function
      // combines the byte with the latches, the map mask picks the planes.
      const uint32_t result = ApplyFunction(ExpandByte(value), latches_, gfx_[kGfxFunctionSelect]);
      return (result & mapMaskWord_) | (old & ~mapMaskWord_);
    }
    return SlowPipeline(value, old);
  }
  uint32_t SlowPipeline(uint8_t value, uint32_t old) const;
  void ReadWriteRunLong(uint32_t a, uint32_t n, uint8_t value);
  // Whether the rows of ReadWriteRows go to the combine loops.
  bool RowsInVectors(uint32_t a, int32_t step, uint32_t width, uint32_t rows) const;
  void CopyRunSlow(uint32_t src, uint32_t dst, uint32_t n, uint8_t value);
  void Recompute() {
    mapMaskWord_ = kPlaneWordMask[seq_[kSeqMapMask] & 0x0F];
    RecomputeMode();
  }
  void RecomputeMode() {
    simpleMode0_ = (gfx_[kGfxMode] & 0x03) == 0 && (gfx_[kGfxEnableSetReset] & 0x0F) == 0 &&
                   (gfx_[kGfxFunctionSelect] & 0x07) == 0 && gfx_[kGfxBitMask] == 0xFF;
  }

  // One word per byte address, plane k in bits 8k..8k+7: the screen's rows
  // and the off-screen rows 768 to 1023 after them, 64-byte aligned
  // (kVectorAlignment), so that every row starts a cache line.
  AlignedVector<uint32_t> planes_;
  uint32_t latches_ = 0;
  std::array<uint8_t, kSeqRegisterCount> seq_{};
  std::array<uint8_t, kGfxRegisterCount> gfx_{};
  uint8_t seqIndex_ = 0;
  uint8_t gfxIndex_ = 0;
  // Derived from the registers on every write to them.
  uint32_t mapMaskWord_ = 0xFFFFFFFF;
  bool simpleMode0_ = true;  // write mode 0, no set/reset, rotate 0, bit mask FFh
  std::vector<PortWrite>* trace_ = nullptr;
  Isa isa_;
  const CombineKernels* kernels_;
};

}  // namespace svga::platform
