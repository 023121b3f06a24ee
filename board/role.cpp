#include "board/role.h"

namespace svga1024::board {

LayerRole RoleFromFileFunction(std::string_view) { return {}; }

LayerRole RoleFromName(const std::string&, FileKind) { return {}; }

}  // namespace svga1024::board
