// Screen-area save, restore and capture: whole screen bytes moved through the
// latches, in device pixels and rows, with no clipping or mapping.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace svga {

class Driver;
using platform::FarPtr;

// CaptureInfo, written for the host: the image's far pointer, then its
// bytes per row.
inline constexpr uint16_t kCaptureBytesPerRow = 128;
inline constexpr uint16_t kCaptureMaxRows = 128;  // what the ScratchBuffer holds

void SaveRect(Driver& d, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void RestoreRect(Driver& d);
void CaptureMonochrome(Driver& d, uint16_t firstRow, uint16_t rowCount, FarPtr info);

}  // namespace svga
