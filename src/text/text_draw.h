// Text in the 8 x 8 bitmap font: the glyph writer, the string body with its
// clip tests, the counted and NUL-terminated text entries and the
// identification line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "device/line_walk.h"
#include "platform/memory.h"

namespace svga {

class Driver;
using platform::FarPtr;

// A counted string as the text routines read it: the count byte, then the
// characters. A host string of count 0 also carries the byte after its
// count, where the escape string keeps its FFh; a string the driver copied
// carries only what it copied.
using CountedText = std::span<const uint8_t>;

// A counted string fetched from host memory.
struct HostText {
  std::array<uint8_t, 256> bytes;  // the first `size` are filled
  size_t size = 0;
  CountedText View() const { return {bytes.data(), size}; }
};
HostText FetchCountedText(Driver& d, FarPtr text);
// The counted string in TextBuffer, as far as the last copy filled it.
CountedText TextBufferText(const Driver& d);

// Draws one character cell: code (bit 7 the overbar), the cell's left
// column devX and bottom row devY. Programs the colour registers itself.
// Rows and bytes of the cell that fall off the screen are not written.
void DrawGlyph(Driver& d, uint8_t code, int16_t devX, int16_t devY);
// The cell the string painter draws for a character code.
GlyphCell CellOf(uint8_t code);
// Draws the string at (curX, curY), which the caller has stored.
void BitmapTextBody(Driver& d, CountedText text);
// Copies at most maxLength + 1 (and at most 255) bytes of a NUL-terminated
// host string into TextBuffer.
void CopyToTextBuffer(Driver& d, int16_t maxLength, FarPtr text);

// Entries. DrawText and DrawTextRel also take a string the driver holds,
// for the entries built on them.
void DrawText(Driver& d, FarPtr text, int16_t x, int16_t y);
void DrawText(Driver& d, CountedText text, int16_t x, int16_t y);
void DrawTextRel(Driver& d, FarPtr text, int16_t dx, int16_t dy);
void DrawTextRel(Driver& d, CountedText text, int16_t dx, int16_t dy);
void DrawTextZ(Driver& d, int16_t maxLength, FarPtr text, int16_t x, int16_t y);
void DrawTextZRel(Driver& d, int16_t maxLength, FarPtr text, int16_t dx, int16_t dy);
void ShowIdentification(Driver& d);

}  // namespace svga
