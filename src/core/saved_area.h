// The saved screen area and its record.
#pragma once

#include <cstdint>

namespace svga {

// AreaStore: off-screen video memory from B000h:80E8h to the end of the high
// window, directly above the cursor's save area. Not cleared at open.
inline constexpr uint16_t kAreaStoreOffset = 0x80E8;
inline constexpr uint32_t kAreaStoreBytes = 0x10000 - kAreaStoreOffset;  // 32,536 per plane

// The one saved area, stored packed from the start of AreaStore.
struct SavedArea {
  uint16_t areaRow = 0;     // first device row
  uint16_t areaRows = 0;    // number of rows
  uint16_t areaOffset = 0;  // offset, in the window of areaRow, of the first byte
  uint16_t areaBytes = 0;   // bytes per row
};

struct SavedAreaState {
  SavedArea area;
  uint8_t areaSaved = 0;  // FFh while a saved area waits in AreaStore
};

}  // namespace svga
