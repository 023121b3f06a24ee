// The driver: one object holding the driver's data block, behind the code of
// one loaded image. Routines are plain functions over it; the dispatch that
// makes it a module of the call gate is the top layer's (driver/module.h).
#pragma once

#include <cstdint>

#include "core/cursor_state.h"
#include "core/draw_state.h"
#include "core/saved_area.h"
#include "core/tables.h"
#include "core/text_state.h"
#include "platform/machine.h"

namespace svga {

// The display lifetime's own variables and the two memory blocks.
struct DisplayState {
  uint8_t savedVideoMode = 2;
  uint8_t savedVideoPage = 0;
  FarPtr ScratchBuffer;               // offset 0; segment 0 = no buffer
  FarPtr ScratchUpperHalf;            // offset 2000h, same segment
  uint16_t scaleTableParagraphs = 0;  // size of the ScaleTable block
};

inline constexpr uint16_t kScratchParagraphs = 0x0400;  // 16 KiB
inline constexpr uint16_t kScratchBytes = 0x4000;
inline constexpr uint16_t kScratchUpperOffset = 0x2000;

class Driver : public platform::NativeModule {
 public:
  Driver(platform::Machine& machine, uint16_t codeSegment) : pc(machine), codeSeg(codeSegment) {}

  platform::Machine& pc;
  uint16_t codeSeg;                                 // the load segment of the image
  uint16_t videoSeg = platform::kLowWindowSegment;  // the current video segment

  DrawState state;
  ColorState colors;
  DisplayState display;
  TextState text;
  CursorState cursor;
  SavedAreaState savedArea;
};

}  // namespace svga
