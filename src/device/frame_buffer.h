// Addressing of the planar frame buffer through its two 64 KiB windows and
// the register programmings the driver uses.
#pragma once

#include <cstdint>

#include "core/tables.h"
#include "platform/machine.h"

namespace svga {

class Driver;

// Selects the window of row y (rows from 512, compared signed, are in the
// high window), loads the current video segment, and returns the byte
// offset of (x, y) in it. For a pixel on the screen that is its address.
// The saved-area and capture entries also pass rows taken straight from
// the host, before they bound them: a row off the screen gives row 0's
// offset, so that RowOffsetTable is never read outside.
uint16_t PixelAddress(Driver& d, int16_t x, int16_t y);
// Select a window, skipped when VideoWindow says it is already selected.
void SelectLowWindow(Driver& d);
void SelectHighWindow(Driver& d);
// Selects the window of `row` (from kFirstHighRow the high window) whatever
// VideoWindow says. VideoWindow only caches which segment is loaded; a
// routine whose offset has stepped across the end of the low window, or
// that starts a pass at a row of its own choosing, cannot trust that cache.
void ForceRowWindow(Driver& d, int32_t row);

// Register routines: each writes exactly its port sequence.
void ApplyColorRegisters(Driver& d);  // seq 2 := mapMask; gfx 3 := RasterOp
void SetXorFunction(Driver& d);       // gfx 3 := 18h
void ResetWriteState(Driver& d);      // gfx 5 := 00h; gfx 3 := 10h
void SetLatchCopyMode(Driver& d);     // gfx 5 := 01h; seq 2 := 0Fh
void EnableAllPlanes(Driver& d);      // seq 2 := 0Fh
void SetAndAllPlanes(Driver& d);      // gfx 5 := 00h; gfx 3 := 08h; seq 2 := 0Fh
void WriteSequencer(Driver& d, uint8_t index, uint8_t value);
void WriteGraphics(Driver& d, uint8_t index, uint8_t value);

}  // namespace svga
