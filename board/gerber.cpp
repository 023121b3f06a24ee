#include "board/gerber.h"

namespace svga1024::board {

bool LooksLikeGerber(std::string_view) { return false; }

void ReadGerber(std::string_view, LayerBuilder& builder, Layer&) {
  builder.Fail(ReadErrorKind::NotBoard, "the Gerber reader is not built yet");
}

}  // namespace svga1024::board
