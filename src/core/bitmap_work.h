// Working values of the monochrome bitmap entry, not kept between calls.
#pragma once

#include <cstdint>

namespace svga {

struct BitmapWork {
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

}  // namespace svga
