// Where ./setup --peers puts the npm peers: $SVGA_PEERS_DIR, or the user's
// cache folder.
#pragma once

#include <cstdlib>
#include <string>

namespace svga1024::board::tools {

inline std::string PeersDir() {
  if (const char* dir = std::getenv("SVGA_PEERS_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0')
    return std::string(cache) + "/svga1024/peers";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/.cache/svga1024/peers";
  return ".cache/svga1024/peers";
}

inline std::string TracespaceFixturesDir() { return PeersDir() + "/node_modules/@tracespace/fixtures"; }

}  // namespace svga1024::board::tools
