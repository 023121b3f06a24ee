#include "core/draw_state.h"

#include "core/color.h"
#include "core/driver.h"

namespace svga {

namespace {

// Entries of the ScaleTable block that may be written: 8 per paragraph, and
// never more than the 32,768 a 16-bit index reaches.
uint32_t WritableEntries(const Driver& d) {
  const uint32_t entries = uint32_t{d.display.scaleTableParagraphs} * 8;
  return entries < 32768 ? entries : 32768;
}

// Writes v into the s consecutive entries from v x s, for v below count,
// without dividing. Stops at the end of the block.
void FillScaleTable(Driver& d, uint16_t s, uint32_t count) {
  const uint32_t limit = WritableEntries(d);
  uint32_t entry = 0;
  for (uint32_t v = 0; v < count && entry < limit; ++v)
    for (uint32_t k = 0; k < s && entry < limit; ++k, ++entry)
      d.pc.bus.Write16(d.state.scaleTableSeg, static_cast<uint16_t>(2 * entry), static_cast<uint16_t>(v));
}

}  // namespace

uint16_t ScaleLookup(Driver& d, uint16_t i) {
  const DrawState& st = d.state;
  if (st.scale == 1) return i;
  if (st.scaleTableSeg == 0) return static_cast<uint16_t>(i / EffectiveScale(st));
  return d.pc.bus.Read16(st.scaleTableSeg, static_cast<uint16_t>(2 * i));
}

int16_t MapX(Driver& d, int16_t x) {
  const auto i = static_cast<uint16_t>(x - d.state.clipXMin);
  return static_cast<int16_t>(ScaleLookup(d, i) + d.state.originX);
}

int16_t MapY(Driver& d, int16_t y) {
  const auto i = static_cast<uint16_t>(y - d.state.clipYMin);
  return static_cast<int16_t>(ScaleLookup(d, i) + d.state.originY);
}

void GetScreenSize(Driver& d, FarPtr maxXOut, FarPtr maxYOut) {
  d.pc.bus.Write16(maxXOut, static_cast<uint16_t>(maxX));
  d.pc.bus.Write16(maxYOut, static_cast<uint16_t>(maxY));
}

uint16_t GetScale(Driver& d) { return d.state.scale; }

void SetScale(Driver& d, uint16_t s) {
  DrawState& st = d.state;
  if (s == 1) {
    st.scale = 1;
    return;
  }
  // Scale 0 is no scale: it is ignored rather than divided by.
  if (s == 0) return;
  if (s == st.scaleTableScale) {
    st.scale = s;
    return;
  }
  // Without a table the mapping divides instead (see ScaleLookup), and there
  // is nothing to fill.
  if (st.scaleTableSeg == 0) {
    st.scale = s;
    return;
  }
  const uint32_t count = uint32_t{s} * scaleTableBase <= 32767 ? scaleTableBase : 32767u / s;
  FillScaleTable(d, s, count);
  st.scaleTableScale = s;
  st.scale = s;
}

void SetClipWindow(Driver& d, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  d.state.clipXMin = xMin;
  d.state.clipYMin = yMin;
  d.state.clipXMax = xMax;
  d.state.clipYMax = yMax;
}

void SetOrigin(Driver& d, int16_t x, int16_t y) {
  d.state.originX = x;
  d.state.originY = y;
}

void SaveState(Driver& d) { d.state.saved = d.state; }

// The scale is copied, not set: the table keeps what it holds. The colour
// goes through SetColor, which maps it and sets the map mask.
void RestoreState(Driver& d) {
  DrawState& st = d.state;
  const DrawSettings s = st.saved;
  const uint8_t color = st.color;
  static_cast<DrawSettings&>(st) = s;
  st.color = color;
  SetColor(d, s.color);
}

void MoveTo(Driver& d, int16_t x, int16_t y) {
  d.state.curX = x;
  d.state.curY = y;
}

void MoveRel(Driver& d, int16_t dx, int16_t dy) {
  d.state.curX = static_cast<int16_t>(d.state.curX + dx);
  d.state.curY = static_cast<int16_t>(d.state.curY + dy);
}

}  // namespace svga
