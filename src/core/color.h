// Colour selection and the three raster-operation modes.
#pragma once

#include <cstdint>

namespace svga {

class Driver;

void SetColor(Driver& d, uint16_t c);
uint8_t GetColor(Driver& d);
void SetHighlightMode(Driver& d);
void SetNormalMode(Driver& d);
void SetXorMode(Driver& d);

}  // namespace svga
