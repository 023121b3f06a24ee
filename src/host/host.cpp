#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/module.h"

namespace svga::host {

namespace {

uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

constexpr uint16_t kHostPsp = 0x0100;  // the owner of the host's blocks

}  // namespace

bool HostMemory::Reserve(size_t n, uint8_t fill, FarPtr& where) {
  const size_t paragraphs = Paragraphs(n);
  if (nextParagraph_ + paragraphs > platform::kHostMemoryEnd) return false;
  where = FarPtr::At(static_cast<uint16_t>(nextParagraph_), 0);
  // The whole paragraphs are written, so nothing an earlier call left in
  // host memory shows through after the buffer's own bytes.
  const uint32_t base = platform::Linear(where.seg, 0);
  for (size_t i = 0; i < paragraphs * 16; ++i) bus_.Write8(base + static_cast<uint32_t>(i), i < n ? fill : 0);
  nextParagraph_ += static_cast<uint32_t>(paragraphs);
  return true;
}

bool HostMemory::Place(std::span<const uint8_t> bytes, FarPtr& where) {
  if (!Reserve(bytes.size(), 0, where)) return false;
  bus_.WriteBlock(platform::Linear(where.seg, 0), bytes.data(), bytes.size());
  return true;
}

std::unique_ptr<platform::Machine> MakeMachine() {
  auto pc = std::make_unique<platform::Machine>();
  InstallDriverCode(*pc);
  pc->dos.SetOwner(kHostPsp);
  return pc;
}

svga1024::Result<std::string> ReadDescriptor(int fd, size_t limit) {
  std::string out;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return svga1024::Error{std::strerror(errno)};
    }
    if (out.size() + static_cast<size_t>(n) > limit)
      return svga1024::Error{"it is larger than the limit of " + std::to_string(limit) + " bytes"};
    out.append(chunk, static_cast<size_t>(n));
  }
}

svga1024::Result<std::vector<uint8_t>> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return svga1024::Error{"cannot open '" + path + "': " + std::strerror(errno)};
  const svga1024::Result<std::string> bytes = ReadDescriptor(fd, kMaxDriverFileBytes);
  ::close(fd);
  if (!bytes.ok()) return svga1024::Error{"cannot read '" + path + "': " + bytes.error()};
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

svga1024::Status LeaveLargestFree(platform::Dos& dos, uint16_t paragraphs) {
  const uint16_t available = dos.LargestFree();
  if (available < paragraphs)
    return svga1024::Error{"cannot leave a free block of " + std::to_string(paragraphs) +
                           " paragraphs: the largest free block after loading the driver has " +
                           std::to_string(available)};
  // First fit puts each filler at the start of a free block; the rest of
  // the block, less one paragraph for its control block, stays free.
  for (uint16_t largest = available; largest > paragraphs; largest = dos.LargestFree()) {
    const auto filler = static_cast<uint16_t>(largest - paragraphs - 1);
    const platform::DosResult r = dos.Allocate(filler);
    if (r.carry)
      return svga1024::Error{"DOS refused a filler block of " + std::to_string(filler) + " paragraphs (error " +
                             std::to_string(r.ax) + ")"};
  }
  if (dos.LargestFree() != paragraphs)
    return svga1024::Error{"cannot leave a free block of exactly " + std::to_string(paragraphs) + " paragraphs"};
  return {};
}

svga1024::Status Host::Load(std::span<const uint8_t> file) {
  constexpr size_t kFixedHeader = 28;
  if (file.empty()) return svga1024::Error{"the file is empty"};
  if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z')
    return svga1024::Error{"not a DOS executable (no MZ header)"};
  if (file.size() < kFixedHeader)
    return svga1024::Error{"damaged MZ header: the file ends inside the header (" + std::to_string(file.size()) +
                           " bytes)"};
  const uint16_t lastPageBytes = Get16(file, 2);
  const uint16_t pages = Get16(file, 4);
  const uint16_t relocations = Get16(file, 6);
  const uint16_t headerParagraphs = Get16(file, 8);
  const uint16_t minExtra = Get16(file, 10);
  const uint16_t relocationTable = Get16(file, 0x18);
  size_t fileBytes = size_t{pages} * 512;
  if (lastPageBytes != 0) fileBytes = fileBytes - 512 + lastPageBytes;
  const size_t headerBytes = size_t{headerParagraphs} * 16;
  if (pages == 0 || fileBytes > file.size())
    return svga1024::Error{"damaged MZ header: its page counts give " + std::to_string(fileBytes) +
                           " bytes, the file has " + std::to_string(file.size())};
  if (headerBytes < kFixedHeader || headerBytes > fileBytes)
    return svga1024::Error{"damaged MZ header: a header of " + std::to_string(headerBytes) + " bytes in a file of " +
                           std::to_string(fileBytes)};
  // The table lies after the fixed header and inside the file, so it can
  // neither be read past the end nor overlap the fields read above.
  if (relocations != 0 &&
      (relocationTable < kFixedHeader || size_t{relocationTable} + size_t{relocations} * 4 > fileBytes))
    return svga1024::Error{"damaged MZ header: the relocation table (" + std::to_string(relocations) +
                           " entries at offset " + std::to_string(relocationTable) + ") runs outside the file"};
  const size_t imageBytes = fileBytes - headerBytes;
  // A relocated word must lie whole inside the load image: anything else
  // would patch the next memory control block, the interrupt vectors or
  // whatever else lies around the block.
  for (uint16_t i = 0; i < relocations; ++i) {
    const size_t at = size_t{Get16(file, relocationTable + 4u * i + 2)} * 16 + Get16(file, relocationTable + 4u * i);
    if (at + 2 > imageBytes)
      return svga1024::Error{"damaged MZ header: relocation " + std::to_string(i) + " points outside the load image"};
  }
  const size_t paragraphs = (imageBytes + 15) / 16 + minExtra;
  if (paragraphs > 0xFFFF) return svga1024::Error{"load image too large"};
  const platform::DosResult block = pc_.dos.Allocate(static_cast<uint16_t>(paragraphs));
  if (block.carry)
    return svga1024::Error{"not enough DOS memory to load the driver (" + std::to_string(paragraphs) +
                           " paragraphs wanted, " + std::to_string(block.bx) + " free)"};
  loadSegment_ = block.ax;
  blockParagraphs_ = static_cast<uint16_t>(paragraphs);
  pc_.gate.Forget(loadSegment_);
  const uint32_t base = platform::Linear(loadSegment_, 0);
  pc_.bus.WriteBlock(base, file.data() + headerBytes, imageBytes);
  for (uint16_t i = 0; i < relocations; ++i) {
    const uint32_t at = base + uint32_t{Get16(file, relocationTable + 4u * i + 2)} * 16 +
                        Get16(file, relocationTable + 4u * i);
    const auto word = static_cast<uint16_t>(pc_.bus.Read8(at) | (pc_.bus.Read8(at + 1) << 8));
    const auto patched = static_cast<uint16_t>(word + loadSegment_);
    pc_.bus.Write8(at, static_cast<uint8_t>(patched));
    pc_.bus.Write8(at + 1, static_cast<uint8_t>(patched >> 8));
  }
  handshakeDone_ = false;
  return {};
}

svga1024::Status Host::LoadFile(const std::string& path) {
  const svga1024::Result<std::vector<uint8_t>> file = ReadFile(path);
  if (!file.ok()) return file.status();
  const svga1024::Status loaded = Load(*file);
  if (!loaded.ok()) return svga1024::Error{"'" + path + "': " + loaded.error()};
  return {};
}

platform::CallResult Host::Handshake(FarPtr record) {
  const uint16_t words[2] = {record.seg, record.off};
  platform::CallResult r = pc_.gate.FarCall(loadSegment_, 0, words);
  if (r.ok) {
    const uint16_t offset = pc_.bus.Read16(record.seg, static_cast<uint16_t>(record.off + 2));
    entryTable_ = FarPtr::At(pc_.bus.Read16(record.seg, static_cast<uint16_t>(record.off + 4)), offset);
    handshakeDone_ = true;
  }
  return r;
}

platform::CallResult Host::Handshake(uint16_t magic, FarPtr* record) {
  FarPtr where;
  if (!memory_.Reserve(10, 0xEE, where)) return platform::CallResult::Failure(platform::CallFault::kHostMemory);
  pc_.bus.Write16(where.seg, 6, magic);
  if (record) *record = where;
  return Handshake(where);
}

platform::CallResult Host::NoHandshake() { return platform::CallResult::Failure(platform::CallFault::kNoHandshake); }

// A table slot that wraps within its segment or lies outside conventional
// memory, read through the bus.
uint16_t Host::SlotThroughBus(unsigned index) {
  return pc_.bus.Read16(entryTable_.seg, static_cast<uint16_t>(entryTable_.off + 2 * index));
}

}  // namespace svga::host
