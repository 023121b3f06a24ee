// The driver's identification texts: the banner the handshake may print,
// the adapter's name and the version line that the text entries can show.
#pragma once

#include <string_view>

namespace svga {

inline constexpr std::string_view SignOnBanner =
    "SVGA1024 display driver for the 1024 x 768 16-colour SuperVGA mode, version 4.02\r\n$";
inline constexpr std::string_view AdapterName = "Genoa SuperVGA Video Graphics Adapter 1024x768 16 color";
inline constexpr std::string_view VersionLine = "   V4.02   12-FEB-91\r\n";

}  // namespace svga
