#include "driver/display.h"

#include "core/color.h"
#include "core/driver.h"
#include "device/video.h"

namespace svga {

namespace {

constexpr uint16_t kProbeParagraphs = 0xFF00;  // more than DOS can ever grant
constexpr uint16_t kHighClearBytes = 0x80E8;   // rows 512-767 and the cursor's save area

void WriteStatus(Driver& d, FarPtr status, uint8_t value) { d.pc.bus.Write8(status, value); }

}  // namespace

// Relies on DOS's first fit: the placeholder takes the lower part of the
// largest free block, the kept block lands directly above it at the top, and
// releasing the placeholder leaves the memory below in one piece.
Placement PlaceBlockHigh(Driver& d, uint16_t paragraphs) {
  platform::Dos& dos = d.pc.dos;
  platform::DosResult probe = dos.Allocate(kProbeParagraphs);
  if (!probe.carry) {
    // A DOS that grants the probe has no largest block to report; give the
    // memory back and place nothing.
    dos.Free(probe.ax);
    return {false, 0, platform::kDosErrorNoMemory};
  }
  const uint16_t largest = probe.bx;
  const auto placeholderSize = static_cast<uint16_t>(largest - paragraphs - 2);
  const platform::DosResult placeholder = dos.Allocate(placeholderSize);
  if (placeholder.carry) return {false, 0, placeholder.ax};
  const platform::DosResult kept = dos.Allocate(paragraphs);
  if (kept.carry) {
    dos.Free(placeholder.ax);
    return {false, 0, kept.ax};
  }
  dos.Free(placeholder.ax);
  return {true, kept.ax, 0};
}

uint16_t ScaleTableParagraphs(uint16_t maxScale) {
  uint32_t p = uint32_t{maxScale} * scaleTableBase;
  if (p >= 65536 || p == 0) p = 32768;
  return static_cast<uint16_t>(p / 8 + 1);
}

uint16_t AllocateTables(Driver& d, FarPtr scratchSegmentOut, uint16_t maxScale, FarPtr status) {
  DrawState& st = d.state;
  if (st.scaleTableSeg == 0) {
    st.scaleTableSeg = 0;
    st.scaleTableScale = 0xFFFF;
    if (maxScale != 1) {
      const uint16_t n = ScaleTableParagraphs(maxScale);
      const Placement block = PlaceBlockHigh(d, n);
      if (!block.ok) {
        WriteStatus(d, status, kStatusNoScaleTable);
        return 0;
      }
      st.scaleTableSeg = block.segment;
      d.display.scaleTableParagraphs = n;
      // Entry i := i over the whole block; entries past the first 32,768
      // are never addressed, but the block is filled all the same.
      const uint32_t base = uint32_t{block.segment} << 4;
      for (uint32_t i = 0; i < uint32_t{n} * 8; ++i) {
        d.pc.bus.Write8(base + 2 * i, static_cast<uint8_t>(i));
        d.pc.bus.Write8(base + 2 * i + 1, static_cast<uint8_t>(i >> 8));
      }
    }
  }
  AllocateScratch(d, scratchSegmentOut, status);
  SetNormalMode(d);
  return 0;
}

uint8_t AllocateScratch(Driver& d, FarPtr scratchSegmentOut, FarPtr status) {
  DisplayState& ds = d.display;
  if (ds.ScratchBuffer.seg == 0) {
    const Placement block = PlaceBlockHigh(d, kScratchParagraphs);
    if (!block.ok) {
      const auto code = static_cast<uint8_t>(block.error);
      WriteStatus(d, status, code);
      return code;
    }
    ds.ScratchBuffer = FarPtr::At(block.segment, 0);
    ds.ScratchUpperHalf = FarPtr::At(block.segment, kScratchUpperOffset);
  }
  d.pc.bus.Write16(scratchSegmentOut, ds.ScratchBuffer.seg);
  WriteStatus(d, status, kStatusOk);
  return kStatusOk;
}

uint16_t OpenDisplay(Driver& d, FarPtr scratchSegmentOut, uint16_t maxScale, FarPtr status) {
  AllocateTables(d, scratchSegmentOut, maxScale, status);
  if (d.state.displayOpen == 0xFF) {
    // Success only when the ScratchBuffer exists; otherwise the status keeps
    // the error code the allocation step just wrote.
    if (d.display.ScratchBuffer.seg != 0) WriteStatus(d, status, kStatusOk);
  } else {
    d.state.displayOpen = 0xFF;
    EnterGraphicsMode(d, scratchSegmentOut, maxScale, status);
  }
  d.state.scale = 1;
  SetNormalMode(d);
  return 0;
}

uint8_t EnterGraphicsMode(Driver& d, FarPtr scratchSegmentOut, uint16_t /*maxScale*/, FarPtr status) {
  const platform::VideoModeInfo mode = d.pc.bios.GetMode();
  d.display.savedVideoMode = mode.mode;
  d.display.savedVideoPage = mode.page;
  d.pc.bios.SetMode(platform::kPlanarMode);
  const uint8_t scratch = AllocateScratch(d, scratchSegmentOut, status);
  if (scratch != kStatusOk) return scratch;
  // Under AND a written 0 clears all eight pixels of a byte in every plane,
  // whatever the latches hold, so the clear needs no reads.
  SetAndAllPlanes(d);
  ForceRowWindow(d, kFirstHighRow);
  VideoWriteRun(d, 0, kHighClearBytes, 0);
  SelectLowWindow(d);
  VideoWriteRun(d, 0, 0x10000, 0);
  ResetWriteState(d);
  WriteStatus(d, status, kStatusOk);
  return kStatusOk;
}

void CloseDisplay(Driver& d) {
  if (d.state.displayOpen != 0) {
    d.state.displayOpen = 0;
    LeaveGraphicsMode(d);
  }
  FreeTables(d);
}

void LeaveGraphicsMode(Driver& d) {
  d.pc.bios.SetMode(d.display.savedVideoMode);
  d.pc.bios.SelectPage(d.display.savedVideoPage);
  d.pc.bios.SetCursor(d.display.savedVideoPage, 0, 0);
  FreeScratch(d);
}

void FreeTables(Driver& d) {
  if (d.state.scaleTableSeg != 0) {
    d.pc.dos.Free(d.state.scaleTableSeg);
    d.state.scaleTableSeg = 0;
    d.display.scaleTableParagraphs = 0;
  }
  d.state.scaleTableScale = 0xFFFF;
  FreeScratch(d);
}

void FreeScratch(Driver& d) {
  DisplayState& ds = d.display;
  if (ds.ScratchBuffer.seg != 0) {
    d.pc.dos.Free(ds.ScratchBuffer.seg);
    ds.ScratchBuffer = {};
    ds.ScratchUpperHalf = {};
  }
}

FarPtr GetScratchBuffer(Driver& d) { return d.display.ScratchBuffer; }

}  // namespace svga
