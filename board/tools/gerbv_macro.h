// The peer reader's mapping of libgerbv's macro apertures, apart from the
// rest of the peer reader for its size. Like gerbv_reader.cpp it sees
// libgerbv's header, and is compiled with its include folders.
#pragma once

#include <gerbv.h>

#include <optional>
#include <vector>

#include "board/builder.h"
#include "board/geometry.h"

namespace svga1024::board::gerbv_peer {

// Board units (mils) per inch, libgerbv's unit.
inline constexpr double kMilsPerInch = 1000.0;

// A count held in a double parameter, when it is a whole number in
// [lo, hi] (as our reader takes macro counts).
std::optional<int> CountOf(double v, int lo, int hi);

// Each simplified primitive of the macro aperture `ap`, placed at the flash
// at c: the parts of one group, a part with exposure off a hole in the
// parts before it. What the board cannot take is left out and reported
// through builder.Skip.
std::vector<LayerBuilder::Piece> MacroParts(const gerbv_aperture_t& ap, Point c, LayerBuilder& builder);

}  // namespace svga1024::board::gerbv_peer
