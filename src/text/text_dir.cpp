#include "text/text_dir.h"

#include "core/draw_state.h"
#include "core/driver.h"
#include "text/stroke_text.h"

namespace svga {

namespace {

// The escape string: count 0, then FFh.
bool IsEscape(CountedText text) { return text[0] == 0 && text.size() > 1 && text[1] == 0xFF; }

}  // namespace

void DrawTextDir(Driver& d, FarPtr text, int16_t x, int16_t y, int16_t size) {
  DrawTextDir(d, FetchCountedText(d, text).View(), x, y, size);
}

void DrawTextDir(Driver& d, CountedText text, int16_t x, int16_t y, int16_t size) {
  if (IsEscape(text)) {
    d.text.altSymbolPending = 1;
    return;
  }
  if (size == 1 && d.state.scale == 1 && !IsLoneSymbol(text)) {
    DrawText(d, text, x, y);
    d.text.altSymbolPending = 0;
    return;
  }
  MoveTo(d, x, y);
  StrokeTextBody(d, text, size);
}

void DrawTextDirZ(Driver& d, int16_t maxLength, FarPtr text, int16_t x, int16_t y, int16_t size) {
  MoveTo(d, x, y);
  CopyToTextBuffer(d, maxLength, text);
  DrawTextDir(d, TextBufferText(d), d.state.curX, d.state.curY, size);
}

void DrawTextDirZRel(Driver& d, int16_t maxLength, FarPtr text, int16_t dx, int16_t dy, int16_t size) {
  MoveRel(d, dx, dy);
  CopyToTextBuffer(d, maxLength, text);
  DrawTextDir(d, TextBufferText(d), d.state.curX, d.state.curY, size);
}

}  // namespace svga
