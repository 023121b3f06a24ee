#include "board/excellon.h"

namespace svga1024::board {

bool LooksLikeExcellon(std::string_view) { return false; }

void ReadExcellon(std::string_view, LayerBuilder& builder, Layer&, const ReadOptions&) {
  builder.Fail(ReadErrorKind::NotBoard, "the Excellon reader is not built yet");
}

}  // namespace svga1024::board
