#include "host/host.h"

#include <cstdio>
#include <fstream>
#include <iterator>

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

bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open '" + path + "'";
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read '" + path + "'";
    return false;
  }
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
  if (file.size() < 28 || file[0] != 'M' || file[1] != 'Z') {
    error = "not a DOS executable (no MZ header)";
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
  if (pages == 0 || fileBytes > file.size() || headerBytes > fileBytes ||
      size_t{relocationTable} + size_t{relocations} * 4 > file.size()) {
    error = "damaged MZ header";
    return false;
  }
  const size_t imageBytes = fileBytes - headerBytes;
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
    const uint16_t off = Get16(file, relocationTable + 4u * i);
    const uint16_t seg = Get16(file, relocationTable + 4u * i + 2);
    const auto at = static_cast<uint16_t>(loadSegment_ + seg);
    pc_.bus.Write16(at, off, static_cast<uint16_t>(pc_.bus.Read16(at, off) + loadSegment_));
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
  if (!memory_.Reserve(10, 0xEE, where)) {
    platform::CallResult r;
    r.ok = false;
    r.fault = "host memory full";
    return r;
  }
  pc_.bus.Write16(where.seg, 6, magic);
  if (record) *record = where;
  return Handshake(where);
}

platform::CallResult Host::NoHandshake() {
  platform::CallResult r;
  r.ok = false;
  r.fault = "no handshake made yet";
  return r;
}

// A table slot that wraps within its segment or lies outside conventional
// memory, read through the bus.
uint16_t Host::SlotThroughBus(unsigned index) {
  return pc_.bus.Read16(entryTable_.seg, static_cast<uint16_t>(entryTable_.off + 2 * index));
}

}  // namespace svga::host
