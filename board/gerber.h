// The Gerber (RS-274X) reader: the bytes of one file into the layer,
// through the builder (which holds the limits). Sets the layer's role from
// its file function attribute, its polarity, its attributes, and whether it
// ended with M02.
#pragma once

#include <string_view>

#include "board/builder.h"
#include "board/model.h"

namespace svga1024::board {

// Whether the bytes look like a Gerber file (for SniffKind).
bool LooksLikeGerber(std::string_view bytes);

void ReadGerber(std::string_view bytes, LayerBuilder& builder, Layer& layer);

}  // namespace svga1024::board
