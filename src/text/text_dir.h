// Text with a size and a direction: the font is chosen by the size and the
// scale, and an escape string selects the alternate symbol set.
#pragma once

#include <cstdint>

#include "text/text_draw.h"

namespace svga {

class Driver;

// Entries 39, 35 and 36. DrawTextDir also takes a string the driver holds,
// for the NUL-terminated forms.
void DrawTextDir(Driver& d, FarPtr text, int16_t x, int16_t y, int16_t size);
void DrawTextDir(Driver& d, CountedText text, int16_t x, int16_t y, int16_t size);
void DrawTextDirZ(Driver& d, int16_t maxLength, FarPtr text, int16_t x, int16_t y, int16_t size);
void DrawTextDirZRel(Driver& d, int16_t maxLength, FarPtr text, int16_t dx, int16_t dy, int16_t size);

}  // namespace svga
