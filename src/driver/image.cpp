#include "driver/image.h"

#include <algorithm>
#include <cstring>

#include "driver/entry_table.h"
#include "platform/call_gate.h"

namespace svga {

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// INT FEh, the routine number, then RETF with the argument bytes to remove.
size_t PutStub(std::vector<uint8_t>& b, size_t at, uint16_t routine, unsigned argWords) {
  b[at++] = platform::kOpInt;
  b[at++] = platform::kNativeTrap;
  Put16(b, at, routine);
  at += 2;
  if (argWords == 0) {
    b[at++] = platform::kOpRetf;
  } else {
    b[at++] = platform::kOpRetfPop;
    Put16(b, at, static_cast<uint16_t>(argWords * 2));
    at += 2;
  }
  return at;
}

}  // namespace

std::vector<uint8_t> BuildLoadImage() {
  std::vector<uint8_t> image(kImageBytes, 0);
  // Stubs: the handshake's first, then one per entry in index order.
  size_t at = kStubsOffset;
  const size_t handshakeStub = at;
  at = PutStub(image, at, kHandshakeRoutine, 2);
  for (const EntryInfo& e : kEntryTable) {
    Put16(image, kEntryTableOffset + 2u * e.index, static_cast<uint16_t>(at));
    at = PutStub(image, at, e.index, e.ArgWords());
  }
  // Near jump at offset 0 to the handshake.
  image[0] = platform::kOpJumpNear;
  Put16(image, 1, static_cast<uint16_t>(handshakeStub - 3));
  // Far pointer to AdapterName; the segment word is relocated at load.
  Put16(image, kAdapterNamePointerOffset, kAdapterNameDataOffset);
  Put16(image, kAdapterNamePointerOffset + 2, kDataParagraph);
  std::copy(SignOnBanner.begin(), SignOnBanner.end(), image.begin() + kBannerOffset);
  std::copy(AdapterName.begin(), AdapterName.end(), image.begin() + kDataOffset + kAdapterNameDataOffset);
  std::copy(VersionLine.begin(), VersionLine.end(), image.begin() + kDataOffset + kVersionLineDataOffset);
  return image;
}

std::vector<uint8_t> BuildDriverFile() {
  const std::vector<uint8_t> image = BuildLoadImage();
  constexpr size_t kHeaderBytes = 32;  // 28-byte header and one relocation entry
  const size_t total = kHeaderBytes + image.size();
  std::vector<uint8_t> file(total, 0);
  file[0] = 'M';
  file[1] = 'Z';
  Put16(file, 2, static_cast<uint16_t>(total % 512));          // bytes in the last page
  Put16(file, 4, static_cast<uint16_t>((total + 511) / 512));  // pages
  Put16(file, 6, 1);                                           // relocation entries
  Put16(file, 8, kHeaderBytes / 16);                           // header paragraphs
  Put16(file, 10, 0);                                          // minimum extra paragraphs
  Put16(file, 12, 0);                                          // maximum extra paragraphs
  Put16(file, 0x18, 0x1C);                                     // relocation table offset
  Put16(file, 0x1C, kAdapterNamePointerOffset + 2);            // relocation: offset 5,
  Put16(file, 0x1E, 0);                                        // segment 0 of the image
  std::copy(image.begin(), image.end(), file.begin() + kHeaderBytes);
  return file;
}

}  // namespace svga
