#include "core/color.h"

#include "core/driver.h"
#include "platform/adapter.h"

namespace svga {

void SetColor(Driver& d, uint16_t c) {
  const auto index = static_cast<uint8_t>(c);
  if (index > 15) return;
  d.state.color = d.colors.colorMap[index];
  // Indexed by the mapped colour, not by the host's number.
  d.colors.mapMask = PlaneMaskTable[d.state.color & 0x0F];
}

uint8_t GetColor(Driver& d) { return d.state.color; }

void SetHighlightMode(Driver& d) {
  for (size_t i = 1; i < 16; ++i) d.colors.colorMap[i] = DefaultColorMap[15];
  d.colors.mapMask = PlaneMaskTable[15];
  d.colors.rasterOp = platform::kFunctionXor;
}

void SetNormalMode(Driver& d) {
  d.colors.rasterOp = platform::kFunctionOr;
  d.colors.colorMap = DefaultColorMap;
}

void SetXorMode(Driver& d) {
  d.colors.rasterOp = platform::kFunctionXor;
  d.colors.colorMap = DefaultColorMap;
}

}  // namespace svga
