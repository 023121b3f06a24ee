// Display lifetime: opening and closing the display, and the driver's two
// DOS memory blocks, the ScaleTable and the ScratchBuffer.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace svga {

class Driver;
using platform::FarPtr;

inline constexpr uint8_t kStatusOk = 0;
inline constexpr uint8_t kStatusNoScaleTable = 8;

// Entries.
uint16_t OpenDisplay(Driver& d, FarPtr scratchSegmentOut, uint16_t maxScale, FarPtr status);
void CloseDisplay(Driver& d);
uint16_t AllocateTables(Driver& d, FarPtr scratchSegmentOut, uint16_t maxScale, FarPtr status);
void FreeTables(Driver& d);
FarPtr GetScratchBuffer(Driver& d);

// Internal routines. AllocateScratch and EnterGraphicsMode return the status
// they wrote.
uint8_t EnterGraphicsMode(Driver& d, FarPtr scratchSegmentOut, uint16_t maxScale, FarPtr status);
void LeaveGraphicsMode(Driver& d);
uint8_t AllocateScratch(Driver& d, FarPtr scratchSegmentOut, FarPtr status);
void FreeScratch(Driver& d);

struct Placement {
  bool ok = false;
  uint16_t segment = 0;
  uint16_t error = 0;  // DOS error code of the refused request
};
Placement PlaceBlockHigh(Driver& d, uint16_t paragraphs);

// Paragraphs of the ScaleTable for a maximum scale (1: no table).
uint16_t ScaleTableParagraphs(uint16_t maxScale);

}  // namespace svga
