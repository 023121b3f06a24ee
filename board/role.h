// A layer's role: from the file function attribute (%TF.FileFunction) or,
// for a file without one, from the usual file names of the CAD programs
// that write them.
#pragma once

#include <string>
#include <string_view>

#include "board/model.h"
#include "board/reader.h"

namespace svga1024::board {

// The role a .FileFunction value names ("Copper,L1,Top", "Soldermask,Bot",
// "Plated,1,2,PTH", ...): Role::Other for any other function (drawings,
// other masks, V-cuts), Role::Unknown for an empty value.
LayerRole RoleFromFileFunction(std::string_view value);

// The role a file name suggests (KiCad, Altium/Protel, Eagle, gEDA names);
// the reason says which pattern matched.
LayerRole RoleFromName(const std::string& name, FileKind kind);

}  // namespace svga1024::board
