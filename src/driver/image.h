// The layout of the driver's load image and the driver file (MZ) built from
// it. The host sees only these bytes; the code behind each stub is native.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/identity.h"

namespace svga {

inline constexpr uint16_t kAdapterNamePointerOffset = 3;  // offset word, then segment word
inline constexpr uint16_t kBannerOffset = 7;
inline constexpr uint16_t kEntryTableOffset = kBannerOffset + SignOnBanner.size();
inline constexpr uint16_t kEntryTableBytes = 52 * 2;
inline constexpr uint16_t kStubsOffset = kEntryTableOffset + kEntryTableBytes;

// The data segment, 035Eh paragraphs after the start of the code segment.
inline constexpr uint16_t kDataParagraph = 0x035E;
inline constexpr uint16_t kDataOffset = kDataParagraph * 16;
inline constexpr uint16_t kDataBytes = 0x1610;
inline constexpr uint32_t kImageBytes = 19441;              // the code, the data segment and one byte of padding
inline constexpr uint16_t kAdapterNameDataOffset = 0x0010;  // NUL-terminated
inline constexpr uint16_t kVersionLineDataOffset = kAdapterNameDataOffset + AdapterName.size() + 1;

// The handshake's result: the code segment up to the data segment, the data
// in whole paragraphs, and two paragraphs of margin.
inline constexpr uint16_t kResidentParagraphs = kDataParagraph + kDataBytes / 16 + 2;
static_assert(kResidentParagraphs == 0x04C1);

inline constexpr uint16_t kHandshakeRoutine = 0xFFFF;  // the stub number of HandshakeEntry

std::vector<uint8_t> BuildLoadImage();
std::vector<uint8_t> BuildDriverFile();

}  // namespace svga
