// libgerbv as a peer reader, for the tests only: a Gerber or Excellon file
// read by libgerbv and its nets and apertures mapped to the board model, as
// the earlier converter mapped them, so that the objects of our own reader
// can be compared with libgerbv's one by one.
//
// The layer has one block drawn once: step-and-repeat copies are expanded
// (copy by copy, each copy's objects in file order, the order our reader's
// placements give), and each macro flash is a group of its primitives.
#pragma once

#include <string>

#include "board/reader.h"

namespace svga1024::board {

// Reads the file at `path` with libgerbv. The objects pass through the
// layer builder with `options`, as our reader's do.
ReadResult ReadLayerWithGerbv(const std::string& path, const ReadOptions& options = {});

}  // namespace svga1024::board
