// Reads one Gerber (RS-274X) or Excellon drill file into a board layer.
#pragma once

#include <string>

#include "board/model.h"

namespace svga1024::board {

struct ReadResult {
  bool ok = false;
  Layer layer;
  std::string error;  // why the file gave no layer, when !ok
};

// Parses the file with libgerbv and turns its nets and apertures into
// primitives in mils. libgerbv's log messages are caught while it runs and
// kept in the layer (counted as warnings); nothing is printed.
ReadResult ReadLayer(const std::string& path);

}  // namespace svga1024::board
