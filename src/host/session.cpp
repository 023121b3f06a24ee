// The session's lifetime (the PC made, the driver loaded, the handshake
// made, started over), and what can be read of it: the screen, the DOS and
// BIOS state, memory. The calls are in session_calls.cpp, the recorder in
// recorder.cpp.
#include <svga1024/session.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "host/output_file.h"
#include "host/screen.h"
#include "host/session_internal.h"
#if defined(SVGA_HAVE_PNG)
#include "host/png_writer.h"
#endif

namespace svga1024 {

namespace {

using svga::platform::FarPtr;

constexpr size_t kRecordBytes = 10;

// A byte of conventional memory at a real-mode linear address (0 above it).
uint8_t ConventionalByte(const svga::platform::Machine& pc, uint32_t linear) {
  linear &= svga::platform::kMemorySize - 1;
  return linear < svga::platform::kConventionalSize ? pc.bus.Conventional()[linear] : 0;
}

}  // namespace

std::string_view Version() { return SVGA_VERSION; }

void AbortOnFailedValue(const std::string& error) {
  std::fprintf(stderr, "svga1024: value() of a failed Result: %s\n", error.c_str());
  std::abort();
}

Error MovedFrom() { return Error{"the session was moved from"}; }

const EntryRow* FindEntryRow(std::string_view name) {
  for (const EntryRow& r : kEntries)
    if (r.name == name) return &r;
  return nullptr;
}

// --- Impl ------------------------------------------------------------------

Result<std::unique_ptr<Session::Impl>> Session::Impl::Make(const SessionOptions& options,
                                                           std::shared_ptr<const std::vector<uint8_t>> driverFile) {
  if (!driverFile) {
    if (options.driverPath.empty()) {
      const std::span<const uint8_t> image = BuiltinDriverImage();
      driverFile = std::make_shared<const std::vector<uint8_t>>(image.begin(), image.end());
    } else {
      Result<std::vector<uint8_t>> bytes = svga::host::ReadFile(options.driverPath);
      if (!bytes.ok()) return Error{bytes.error(), kOpenLoad};
      driverFile = std::make_shared<const std::vector<uint8_t>>(std::move(bytes).value());
    }
  }
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->driverFile = driverFile;
  impl->pc = svga::host::MakeMachine();
  impl->host = std::make_unique<svga::host::Host>(*impl->pc);
  if (const Status loaded = impl->host->Load(*driverFile); !loaded.ok()) {
    const std::string file = options.driverPath.empty() ? "the built-in driver image" : "'" + options.driverPath + "'";
    return Error{file + ": " + loaded.error(), kOpenLoad};
  }
  if (const Result<HandshakeInfo> h = impl->MakeHandshake(options.magic, false); !h.ok())
    return Error{h.error(), kOpenHandshake};
  if (options.freeParagraphs) {
    const Status left = svga::host::LeaveLargestFree(impl->pc->dos, *options.freeParagraphs);
    if (!left.ok()) return Error{left.error(), kOpenFreeParagraphs};
  }
  return impl;
}

Result<HandshakeInfo> Session::Impl::MakeHandshake(uint16_t magic, bool record) {
  if (record && recorder.on) recorder.Handshake(magic);
  host->Memory().Reset();
  FarPtr where;
  const svga::platform::CallResult r = host->Handshake(magic, &where);
  if (!r.ok) return Error{"the handshake failed: " + r.Fault()};
  HandshakeInfo info;
  info.magic = magic;
  info.result = r.regs.ax;
  for (size_t i = 0; i < kRecordBytes; ++i)
    info.record[i] = pc->bus.Read8(where.seg, static_cast<uint16_t>(where.off + i));
  info.entryTable = FarPointer::At(host->EntryTable().seg, host->EntryTable().off);
  handshake = info;
  return info;
}

// --- SessionAccess ---------------------------------------------------------

Status SessionAccess::Restart(Session& s) {
  if (!s.impl_) return MovedFrom();
  const Session::Impl& old = *s.impl_;
  Result<std::unique_ptr<Session::Impl>> fresh = Session::Impl::Make(old.options, old.driverFile);
  if (!fresh.ok()) return fresh.status();
  fresh.value()->recorder.on = old.recorder.on;
  s.impl_ = std::move(fresh).value();
  return {};
}

// --- Session ---------------------------------------------------------------

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Session> Session::Open(const SessionOptions& options) {
  Result<std::unique_ptr<Impl>> impl = Impl::Make(options, nullptr);
  if (impl.ok()) return Session(std::move(impl).value());
  switch (impl.code()) {
    case kOpenLoad: return Error{"cannot load the driver: " + impl.error()};
    case kOpenFreeParagraphs: return Error{"cannot leave the free memory asked for: " + impl.error()};
    default: return Error{impl.error()};
  }
}

const SessionOptions& Session::Options() const {
  static const SessionOptions none;
  return impl_ ? impl_->options : none;
}
uint16_t Session::LoadSegment() const { return impl_ ? impl_->host->LoadSegment() : 0; }
uint16_t Session::BlockParagraphs() const { return impl_ ? impl_->host->BlockParagraphs() : 0; }
const HandshakeInfo& Session::LastHandshake() const {
  static const HandshakeInfo none;
  return impl_ ? impl_->handshake : none;
}

uint16_t Session::EntryOffset(unsigned index) const {
  if (!impl_ || index >= kEntryCount) return 0;
  const FarPtr table = impl_->host->EntryTable();
  const uint32_t at = svga::platform::Linear(table.seg, static_cast<uint16_t>(table.off + 2 * index));
  return static_cast<uint16_t>(ConventionalByte(*impl_->pc, at) | (ConventionalByte(*impl_->pc, at + 1) << 8));
}

Result<HandshakeInfo> Session::Handshake(uint16_t magic) {
  if (!impl_) return MovedFrom();
  return impl_->MakeHandshake(magic, true);
}

// --- The screen ------------------------------------------------------------

uint8_t Session::PixelAt(int x, int y) const {
  if (!impl_ || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
  return impl_->pc->adapter.Pixel(x, y);
}

std::vector<uint8_t> Session::Screen() const {
  if (!impl_) return {};
  return svga::host::ScreenPixels(impl_->pc->adapter);
}

std::array<Rgb, 16> Session::Palette() {
  std::array<Rgb, 16> p;
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = {svga::host::kPalette[i].r, svga::host::kPalette[i].g, svga::host::kPalette[i].b};
  return p;
}

// Both files are written whole or not at all, "-" to standard output (see
// host/output_file.h).
Status Session::WritePng(const std::string& path) const {
  if (!impl_) return MovedFrom();
  return svga::host::WriteOutputFile(
      path, [&](std::ostream& out) { return WritePng(out); }, std::cout);
}

Status Session::WritePng(std::ostream& out) const {
#if defined(SVGA_HAVE_PNG)
  if (!impl_) return MovedFrom();
  std::array<std::array<uint8_t, 3>, 16> palette{};
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = {svga::host::kPalette[i].r, svga::host::kPalette[i].g, svga::host::kPalette[i].b};
  return svga::png::WriteIndexedPng(kWidth, kHeight, Screen(), palette, out);
#else
  (void)out;
  return Error{"PNG output is not available here"};
#endif
}

Status Session::WriteDump(const std::string& path) const {
  if (!impl_) return MovedFrom();
  return svga::host::WriteOutputFile(
      path,
      [&](std::ostream& out) {
        svga::host::WriteDump(impl_->pc->adapter, out);
        return Status();
      },
      std::cout);
}

std::string Session::DumpText() const {
  if (!impl_) return {};
  std::ostringstream s;
  svga::host::WriteDump(impl_->pc->adapter, s);
  return s.str();
}

// --- Views -----------------------------------------------------------------

BiosState Session::Bios() const {
  if (!impl_) return {};
  const svga::platform::VideoBios& bios = impl_->pc->bios;
  const svga::platform::CursorPosition c = bios.Cursor(bios.Page());
  return {bios.Mode(), bios.Page(), c.row, c.column};
}

uint16_t Session::LargestFree() const { return impl_ ? impl_->pc->dos.LargestFree() : 0; }

const std::string& Session::Console() const {
  static const std::string none;
  return impl_ ? impl_->pc->dos.Console() : none;
}

std::optional<std::vector<uint8_t>> Session::ScratchBytes(uint16_t offset, uint16_t count) {
  if (!impl_) return std::nullopt;
  // Asked of the driver, as a host would ask, but not recorded: it changes nothing.
  static constexpr unsigned kGetScratchBuffer = 4;
  static_assert(kEntries[kGetScratchBuffer].name == "GetScratchBuffer");
  const svga::platform::CallResult r = impl_->host->Call(kGetScratchBuffer, {});
  if (!r.ok || r.regs.dx == 0) return std::nullopt;
  const FarPtr buffer = FarPtr::At(r.regs.dx, r.regs.ax);
  std::vector<uint8_t> bytes(count);
  for (uint16_t i = 0; i < count; ++i)
    bytes[i] = impl_->pc->bus.Read8(buffer.seg, static_cast<uint16_t>(buffer.off + offset + i));
  return bytes;
}

Result<std::vector<uint8_t>> Session::ReadMemory(FarPointer at, size_t count) const {
  if (!impl_) return MovedFrom();
  // Checked before anything is allocated: more than the address space would
  // only repeat it.
  if (count > svga::platform::kMemorySize)
    return Error{"ReadMemory: " + std::to_string(count) + " bytes is more than the 1 MiB the PC addresses"};
  const uint32_t base = svga::platform::Linear(at.segment, at.offset);
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = ConventionalByte(*impl_->pc, static_cast<uint32_t>(base + i));
  return bytes;
}

}  // namespace svga1024

namespace svga::host {

bool PngAvailable() {
#if defined(SVGA_HAVE_PNG)
  return true;
#else
  return false;
#endif
}

}  // namespace svga::host
