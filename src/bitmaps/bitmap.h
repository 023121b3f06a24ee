// Monochrome bitmaps: one-bit images placed in world units, clipped to the
// clip window and drawn at device resolution in the current colour, with
// optional quarter turns and mirroring through the ScratchBuffer.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace svga {

class Driver;
using platform::FarPtr;

// Transform codes (the low byte of the argument).
inline constexpr uint8_t kTransformNone = 0;
inline constexpr uint8_t kTransformTurnLeft = 1;         // a quarter turn counter-clockwise
inline constexpr uint8_t kTransformTurnRight = 3;        // a quarter turn clockwise
inline constexpr uint8_t kTransformMirror = 4;           // bit 2: mirrored first
inline constexpr uint16_t kTransformHalfBytes = 0x2000;  // each half of the ScratchBuffer

// The placement of one DrawBitmap call, worked out from its words and the
// drawing state.
struct BitmapPlacement {
  int16_t x = 0;  // world position of the top-left corner
  int16_t y = 0;
  // Pixels cut at each side by the clip window.
  int16_t top = 0;
  int16_t bottom = 0;
  int16_t left = 0;
  int16_t right = 0;
  int16_t devX0 = 0;  // device column of bitmap column 0
  int16_t devY = 0;   // device row of the first row drawn
  int16_t rows = 0;   // rows drawn
  // Whole bytes dropped at each side when the image is clipped across.
  int16_t leftBytes = 0;
  int16_t rightBytes = 0;
};

// Entry. height and widthBytes describe the image as drawn (after any
// transform); lastColumn and lastRow the stored source, for the transform.
void DrawBitmap(Driver& d, FarPtr bitmap, int16_t height, int16_t widthBytes, int16_t dx, int16_t dy,
                uint16_t lastColumn, uint16_t lastRow, uint16_t transform);

// Internal routines. TransformBitmap points `bitmap` at the transformed
// image in the ScratchBuffer; false when there is no ScratchBuffer to work in.
bool TransformBitmap(Driver& d, FarPtr& bitmap, uint16_t lastColumn, uint16_t lastRow, uint16_t transform);
void DrawBitmapRow(Driver& d, FarPtr bitmap, int16_t rows, int16_t count, int16_t devX, int16_t devY);

}  // namespace svga
