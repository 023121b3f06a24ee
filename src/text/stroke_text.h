// Text in the stroke font: the shared string body and the relative entry.
#pragma once

#include <cstdint>

#include "text/text_draw.h"

namespace svga {

class Driver;

// Draws the string from (curX, curY), which the caller has stored, with
// |size| world units per font unit, along the baseline for a positive size
// and stacked downwards for a negative one, and puts the current position
// back at the start. The first character takes the alternate symbol set
// while altSymbolPending is set; the flag is cleared.
void StrokeTextBody(Driver& d, CountedText text, int16_t size);

// True for a string of one character from 00h to 20h, which the bitmap font
// cannot show and the stroke font draws as a symbol.
bool IsLoneSymbol(CountedText text);

// Entry 40.
void DrawStrokeText(Driver& d, FarPtr text, int16_t dx, int16_t dy, int16_t size);

}  // namespace svga
