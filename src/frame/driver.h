// The driver: one object holding the driver's data block, behind the code of
// one loaded image. Routines are plain functions over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "adapter/frame_buffer.h"
#include "adapter/saved_area.h"
#include "areas/area_state.h"
#include "cursor/cursor_state.h"
#include "frame/draw_state.h"
#include "lines/line_state.h"
#include "platform/machine.h"
#include "text/bitmap_state.h"
#include "text/text_state.h"

namespace svga {

// The display lifetime's own variables and the two memory blocks.
struct DisplayState {
  uint8_t savedVideoMode = 2;
  uint8_t savedVideoPage = 0;
  FarPtr ScratchBuffer;     // offset 0; segment 0 = no buffer
  FarPtr ScratchUpperHalf;  // offset 2000h, same segment
  uint16_t scaleTableParagraphs = 0;  // size of the ScaleTable block
};

inline constexpr uint16_t kScratchParagraphs = 0x0400;  // 16 KiB
inline constexpr uint16_t kScratchBytes = 0x4000;
inline constexpr uint16_t kScratchUpperOffset = 0x2000;

class Driver : public platform::NativeModule {
 public:
  Driver(platform::Machine& machine, uint16_t codeSegment) : pc(machine), codeSeg(codeSegment) {}

  std::optional<platform::Registers> Run(uint16_t routine, std::span<const uint16_t> args) override;

  platform::Machine& pc;
  uint16_t codeSeg;                  // the load segment of the image
  uint16_t videoSeg = platform::kLowWindowSegment;  // the current video segment

  DrawState state;
  ColorState colors;
  DisplayState display;
  LineWork lines;
  AreaWork areas;
  TextState text;
  BitmapWork bitmap;
  CursorState cursor;
  SavedAreaState savedArea;
};

// The native code behind a loaded driver image; installed in the machine's
// call gate so that far calls into the image reach the driver.
std::unique_ptr<platform::NativeModule> MakeDriverModule(platform::Machine& pc, uint16_t codeSegment);
void InstallDriverCode(platform::Machine& pc);

}  // namespace svga
