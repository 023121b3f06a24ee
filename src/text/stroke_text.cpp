#include "text/stroke_text.h"

#include "core/draw_state.h"
#include "core/driver.h"
#include "lines/line.h"
#include "text/stroke_font.h"

namespace svga {

namespace {

constexpr int kAdvance = 8;     // font units from one character to the next
constexpr int kLinePitch = 10;  // font units between stacked characters
constexpr int kBarHeight = 8;   // the overbar, above the baseline

// A product of a step and the size factor, 16-bit as the world is.
int16_t Scaled(int units, uint16_t m) { return static_cast<int16_t>(units * static_cast<int32_t>(m)); }

// Walks one glyph list from the pen position.
void DrawStrokeGlyph(Driver& d, uint16_t list, uint16_t m) {
  for (size_t at = list; at < StrokeData.size() && StrokeData[at] != kStrokeEnd; ++at) {
    const StrokeStepFields step = DecodeStrokeStep(StrokeData[at]);
    const int16_t ddx = Scaled(step.dx, m), ddy = Scaled(step.dy, m);
    if (step.pen) {
      DrawLineRel(d, ddx, ddy);
    } else {
      MoveRel(d, ddx, ddy);
    }
  }
}

}  // namespace

bool IsLoneSymbol(CountedText text) { return text[0] == 1 && text[1] <= 0x20; }

void StrokeTextBody(Driver& d, CountedText text, int16_t size) {
  TextState& t = d.text;
  const int16_t startX = d.state.curX;
  const int16_t startY = d.state.curY;
  const int n = text[0];
  if (n != 0 && size != 0) {
    const auto m = static_cast<uint16_t>(size < 0 ? -size : size);  // the size factor; -32768 gives 8000h
    // The pen's step before each character.
    int16_t stepX = 0;
    int16_t stepY = 0;
    if (size < 0) {
      // Each character starts 10m below the one before; the first step
      // brings the pen back to the start.
      stepX = Scaled(-kAdvance, m);
      stepY = Scaled(kLinePitch, m);
      MoveRel(d, Scaled(kAdvance, m), Scaled(-kLinePitch, m));
    }
    for (int i = 0; i < n; ++i) {
      MoveRel(d, stepX, stepY);
      const uint8_t code = text[1 + i];
      if (code & 0x80) {
        const int16_t x = d.state.curX, y = d.state.curY;
        MoveRel(d, 0, Scaled(-kBarHeight, m));
        DrawLineRel(d, Scaled(kBarHeight, m), 0);
        MoveTo(d, x, y);
      }
      const unsigned g = code & 0x7F;
      uint16_t list = StrokeGlyphTable[g];
      if (t.altSymbolPending) {
        t.altSymbolPending = 0;
        if (g < AltSymbolTable.size()) list = AltSymbolTable[g];
      }
      DrawStrokeGlyph(d, list, m);
    }
  }
  MoveTo(d, startX, startY);
  t.altSymbolPending = 0;
}

void DrawStrokeText(Driver& d, FarPtr text, int16_t dx, int16_t dy, int16_t size) {
  const HostText s = FetchCountedText(d, text);
  if (size == 1 && d.state.scale == 1 && !IsLoneSymbol(s.View())) {
    DrawTextRel(d, s.View(), dx, dy);
    d.text.altSymbolPending = 0;
    return;
  }
  MoveRel(d, dx, dy);
  StrokeTextBody(d, s.View(), size);
}

}  // namespace svga
