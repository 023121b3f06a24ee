#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/module.h"

namespace svga::host {

namespace {

uint16_t Get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

constexpr uint16_t kHostPsp = 0x0100;  // the owner of the host's blocks

}  // namespace

bool HostMemory::Reserve(size_t n, uint8_t fill, FarPtr& where) {
  const size_t paragraphs = Paragraphs(n);
  if (nextParagraph_ + paragraphs > platform::kHostMemoryEnd) return false;
  where = {0, static_cast<uint16_t>(nextParagraph_)};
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

bool ReadDescriptor(int fd, size_t limit, std::string& out, std::string& why) {
  out.clear();
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    if (out.size() + static_cast<size_t>(n) > limit) {
      why = "it is larger than the limit of " + std::to_string(limit) + " bytes";
      return false;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string bytes, why;
  const bool read = ReadDescriptor(fd, kMaxDriverFileBytes, bytes, why);
  ::close(fd);
  if (!read) {
    error = "cannot read '" + path + "': " + why;
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

bool LeaveLargestFree(platform::Dos& dos, uint16_t paragraphs, std::string& error) {
  const uint16_t available = dos.LargestFree();
  if (available < paragraphs) {
    error = "cannot leave a free block of " + std::to_string(paragraphs) +
            " paragraphs: the largest free block after loading the driver has " + std::to_string(available);
    return false;
  }
  // First fit puts each filler at the start of a free block; the rest of
  // the block, less one paragraph for its control block, stays free.
  for (uint16_t largest = available; largest > paragraphs; largest = dos.LargestFree()) {
    const auto filler = static_cast<uint16_t>(largest - paragraphs - 1);
    const platform::DosResult r = dos.Allocate(filler);
    if (r.carry) {
      error = "DOS refused a filler block of " + std::to_string(filler) + " paragraphs (error " +
              std::to_string(r.ax) + ")";
      return false;
    }
  }
  if (dos.LargestFree() != paragraphs) {
    error = "cannot leave a free block of exactly " + std::to_string(paragraphs) + " paragraphs";
    return false;
  }
  return true;
}

bool Host::Load(std::span<const uint8_t> file, std::string& error) {
  constexpr size_t kFixedHeader = 28;
  if (file.empty()) {
    error = "the file is empty";
    return false;
  }
  if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') {
    error = "not a DOS executable (no MZ header)";
    return false;
  }
  if (file.size() < kFixedHeader) {
    error = "damaged MZ header: the file ends inside the header (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  const uint16_t lastPageBytes = Get16(file, 2);
  const uint16_t pages = Get16(file, 4);
  const uint16_t relocations = Get16(file, 6);
  const uint16_t headerParagraphs = Get16(file, 8);
  const uint16_t minExtra = Get16(file, 10);
  const uint16_t relocationTable = Get16(file, 0x18);
  size_t fileBytes = size_t{pages} * 512;
  if (lastPageBytes != 0) fileBytes = fileBytes - 512 + lastPageBytes;
  const size_t headerBytes = size_t{headerParagraphs} * 16;
  if (pages == 0 || fileBytes > file.size()) {
    error = "damaged MZ header: its page counts give " + std::to_string(fileBytes) + " bytes, the file has " +
            std::to_string(file.size());
    return false;
  }
  if (headerBytes < kFixedHeader || headerBytes > fileBytes) {
    error = "damaged MZ header: a header of " + std::to_string(headerBytes) + " bytes in a file of " +
            std::to_string(fileBytes);
    return false;
  }
  // The table lies after the fixed header and inside the file, so it can
  // neither be read past the end nor overlap the fields read above.
  if (relocations != 0 &&
      (relocationTable < kFixedHeader || size_t{relocationTable} + size_t{relocations} * 4 > fileBytes)) {
    error = "damaged MZ header: the relocation table (" + std::to_string(relocations) + " entries at offset " +
            std::to_string(relocationTable) + ") runs outside the file";
    return false;
  }
  const size_t imageBytes = fileBytes - headerBytes;
  // A relocated word must lie whole inside the load image: anything else
  // would patch the next memory control block, the interrupt vectors or
  // whatever else lies around the block.
  for (uint16_t i = 0; i < relocations; ++i) {
    const size_t at = size_t{Get16(file, relocationTable + 4u * i + 2)} * 16 + Get16(file, relocationTable + 4u * i);
    if (at + 2 > imageBytes) {
      error = "damaged MZ header: relocation " + std::to_string(i) + " points outside the load image";
      return false;
    }
  }
  const size_t paragraphs = (imageBytes + 15) / 16 + minExtra;
  if (paragraphs > 0xFFFF) {
    error = "load image too large";
    return false;
  }
  const platform::DosResult block = pc_.dos.Allocate(static_cast<uint16_t>(paragraphs));
  if (block.carry) {
    error = "not enough DOS memory to load the driver (" + std::to_string(paragraphs) + " paragraphs wanted, " +
            std::to_string(block.bx) + " free)";
    return false;
  }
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
  return true;
}

bool Host::LoadFile(const std::string& path, std::string& error) {
  std::vector<uint8_t> file;
  if (!ReadFile(path, file, error)) return false;
  if (!Load(file, error)) {
    error = "'" + path + "': " + error;
    return false;
  }
  return true;
}

platform::CallResult Host::Handshake(FarPtr record) {
  const uint16_t words[2] = {record.seg, record.off};
  platform::CallResult r = pc_.gate.FarCall(loadSegment_, 0, words);
  if (r.ok) {
    entryTable_ = {pc_.bus.Read16(record.seg, static_cast<uint16_t>(record.off + 2)),
                   pc_.bus.Read16(record.seg, static_cast<uint16_t>(record.off + 4))};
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
