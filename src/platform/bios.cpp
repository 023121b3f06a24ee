#include "platform/bios.h"

namespace svga::platform {

VideoModeInfo VideoBios::GetMode() const {
  return {mode_, page_, static_cast<uint8_t>(mode_ == kPlanarMode ? 128 : 80)};
}

// Bit 7 of the mode asks to keep video memory; this BIOS never clears it, so
// whatever lies in off-screen memory survives a mode set.
void VideoBios::SetMode(uint8_t mode) {
  mode_ = mode & 0x7F;
  page_ = 0;
  cursor_ = {};
  ++modeSets_;
  if (mode_ == kPlanarMode) adapter_.SetPlanarModeDefaults();
}

void VideoBios::SelectPage(uint8_t page) { page_ = page & 7; }

void VideoBios::SetCursor(uint8_t page, uint8_t row, uint8_t column) { cursor_[page & 7] = {row, column}; }

}  // namespace svga::platform
