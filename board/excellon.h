// The Excellon drill reader: the bytes of one drill file into the layer,
// through the builder. Holes are discs (Source::Drill), slots and routed
// paths round traces of the tool's diameter. Sets the layer's role (plated
// or not, from the file's attributes and comments) and whether it ended
// with M30 (or M00).
#pragma once

#include <string_view>

#include "board/builder.h"
#include "board/model.h"
#include "board/reader.h"

namespace svga1024::board {

// Whether the bytes look like an Excellon file (for SniffKind).
bool LooksLikeExcellon(std::string_view bytes);

void ReadExcellon(std::string_view bytes, LayerBuilder& builder, Layer& layer, const ReadOptions& options);

}  // namespace svga1024::board
