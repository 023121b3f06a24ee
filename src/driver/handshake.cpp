#include "driver/handshake.h"

#include "core/driver.h"
#include "driver/image.h"

namespace svga {

uint16_t HandshakeEntry(Driver& d, platform::FarPtr record) {
  platform::Bus& bus = d.pc.bus;
  auto field = [&](uint16_t offset) { return static_cast<uint16_t>(record.off + offset); };
  const uint16_t magic = bus.Read16(record.seg, field(6));
  if (magic == kMagicColors || magic == kMagicColorsBanner) bus.Write16(record.seg, field(8), colorCount);
  const uint16_t residentParagraphs = kResidentParagraphs;
  if (magic != kMagicColors) {
    // The outcome of the resize is not examined.
    d.pc.dos.Resize(d.codeSeg, residentParagraphs);
    d.pc.dos.PrintString(d.codeSeg, kBannerOffset);
  }
  bus.Write16(record.seg, field(0), kInterfaceVersion);
  bus.Write16(record.seg, field(4), d.codeSeg);
  bus.Write16(record.seg, field(2), kEntryTableOffset);
  return residentParagraphs;
}

}  // namespace svga
