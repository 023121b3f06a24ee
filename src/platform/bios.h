// The video BIOS of the emulated PC (interrupt 10h): mode, active page and
// text cursor, recorded.
#pragma once

#include <array>
#include <cstdint>

#include "platform/adapter.h"

namespace svga::platform {

inline constexpr uint8_t kPlanarMode = 0x37;  // 1024 x 768, 16 colours, four planes

struct VideoModeInfo {
  uint8_t mode = 0;
  uint8_t page = 0;
  uint8_t columns = 80;
};

struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
  bool operator==(const CursorPosition&) const = default;
};

class VideoBios {
 public:
  explicit VideoBios(Adapter& adapter) : adapter_(adapter) {}

  VideoModeInfo GetMode() const;                              // 0Fh
  void SetMode(uint8_t mode);                                 // 00h
  void SelectPage(uint8_t page);                              // 05h
  void SetCursor(uint8_t page, uint8_t row, uint8_t column);  // 02h

  uint8_t Mode() const { return mode_; }
  uint8_t Page() const { return page_; }
  CursorPosition Cursor(uint8_t page) const { return cursor_[page & 7]; }
  unsigned ModeSets() const { return modeSets_; }

 private:
  Adapter& adapter_;
  uint8_t mode_ = 0x03;
  uint8_t page_ = 0;
  std::array<CursorPosition, 8> cursor_{};
  unsigned modeSets_ = 0;
};

}  // namespace svga::platform
