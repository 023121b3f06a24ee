// The load handshake: the host's first far call into the image.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace svga {

class Driver;

inline constexpr uint16_t kInterfaceVersion = 13;
inline constexpr uint16_t kMagicColors = 0xA55A;        // colour count, no resize, no banner
inline constexpr uint16_t kMagicColorsBanner = 0xA55B;  // colour count, resize and banner

// `record` points at the DriverHandshake record: version, entryTable
// (offset, segment), magic, colors.
uint16_t HandshakeEntry(Driver& d, platform::FarPtr record);

}  // namespace svga
