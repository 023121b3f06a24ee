// The drawing state and the world-to-device mapping.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace svga {

class Driver;
using platform::FarPtr;

// The settings SaveState keeps and RestoreState puts back: the colour, the
// scale, the current position, the clip window and the origin.
struct DrawSettings {
  uint8_t color = 15;
  uint16_t scale = 1;
  int16_t curX = 0;
  int16_t curY = 0;
  int16_t clipXMin = 0;
  int16_t clipYMin = 0;
  int16_t clipXMax = 0;
  int16_t clipYMax = 0;
  int16_t originX = 0;
  int16_t originY = 0;
  friend bool operator==(const DrawSettings&, const DrawSettings&) = default;
};

// The drawing state that lasts between calls: the current settings (the
// base), the cursor's position and kind, the ScaleTable, and the settings
// SaveState kept. Values that live for one call are not here.
struct DrawState : DrawSettings {
  int16_t cursorX = 0;
  int16_t cursorY = 0;
  uint8_t cursorShown = 0;
  uint8_t cursorKind = 0;  // 0 bitmap arrow, other crosshair
  int16_t cursorSize = 10;
  uint16_t scaleTableScale = 0xFFFF;  // FFFFh: not filled for any scale
  DrawSettings saved;
  uint16_t scaleTableSeg = 0;  // 0: no table
  uint8_t displayOpen = 0;
  friend bool operator==(const DrawState&, const DrawState&) = default;
};

// The scale the mapping divides by. SetScale never stores 0, but the
// mapping must not divide by it whatever the data block holds: 0 counts
// as 1.
inline uint16_t EffectiveScale(const DrawState& st) { return st.scale == 0 ? 1 : st.scale; }

// a + b in the 16-bit world arithmetic, wrapping.
inline int16_t WorldAdd(int16_t a, int32_t b) { return static_cast<int16_t>(a + b); }

// World-to-device mapping of a world point inside the clip window:
// device = T(world - clip minimum) + origin, 16-bit wrapping.
int16_t MapX(Driver& d, int16_t x);
int16_t MapY(Driver& d, int16_t y);
// T(i): i at scale 1, ScaleTable[i] otherwise.
uint16_t ScaleLookup(Driver& d, uint16_t i);

// Entries.
void GetScreenSize(Driver& d, FarPtr maxXOut, FarPtr maxYOut);
uint16_t GetScale(Driver& d);
void SetScale(Driver& d, uint16_t s);
void SetClipWindow(Driver& d, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
void SetOrigin(Driver& d, int16_t x, int16_t y);
void SaveState(Driver& d);
void RestoreState(Driver& d);
void MoveTo(Driver& d, int16_t x, int16_t y);
void MoveRel(Driver& d, int16_t dx, int16_t dy);

}  // namespace svga
