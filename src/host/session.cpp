#include <svga1024/session.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <type_traits>

#include "host/output_file.h"
#include "host/run_command.h"
#include "host/screen.h"
#include "host/script_runner.h"
#include "host/session_internal.h"
#if defined(SVGA_HAVE_PNG)
#include "host/png_writer.h"
#endif

namespace svga1024 {

namespace {

using svga::EntryInfo;
using svga::host::ScriptArg;
using svga::platform::FarPtr;
using Kind = ScriptArg::Kind;

constexpr size_t kOutShown = 8;
constexpr size_t kRecordBytes = 10;

static_assert(kEntryCount == svga::kEntryCount, "the public entry table has a row for every entry");
// The public enums are the driver's, value for value.
static_assert(static_cast<int>(ResultKind::kNone) == static_cast<int>(svga::ResultKind::kNone) &&
              static_cast<int>(ResultKind::kWord) == static_cast<int>(svga::ResultKind::kWord) &&
              static_cast<int>(ResultKind::kByte) == static_cast<int>(svga::ResultKind::kByte) &&
              static_cast<int>(ResultKind::kFarPtr) == static_cast<int>(svga::ResultKind::kFarPtr));
static_assert(static_cast<int>(StringForm::kBytes) == static_cast<int>(svga::StringForm::kBytes) &&
              static_cast<int>(StringForm::kCounted) == static_cast<int>(svga::StringForm::kCounted) &&
              static_cast<int>(StringForm::kZeroTerminated) == static_cast<int>(svga::StringForm::kZeroTerminated));
static_assert([] {
  for (size_t i = 0; i < kEntries.size(); ++i) {
    if (kEntries[i].index != i) return false;
    size_t words = 0, pointers = 0;
    for (char c : kEntries[i].args) {
      words += c == 'p' ? 2 : 1;
      pointers += c == 'p' ? 1 : 0;
    }
    if (words > 16 || pointers > kMaxPointerArgs) return false;
  }
  return true;
}(), "public entry rows in index order, each with at most 16 argument words and 4 pointers");

// Whether the public copy of the table says what the driver's own table says.
bool TableMatches(std::string& problem) {
  for (size_t i = 0; i < kEntries.size(); ++i) {
    const EntryRow& pub = kEntries[i];
    const EntryInfo& own = svga::kEntryTable[i];
    if (pub.name != own.name || pub.args != own.args || static_cast<int>(pub.result) != static_cast<int>(own.result) ||
        static_cast<int>(pub.strings) != static_cast<int>(own.strings)) {
      problem = "the library's entry table differs from the driver's at entry " + std::to_string(i) + " (" +
                std::string(own.name) + ")";
      return false;
    }
  }
  return true;
}

std::string ResultText(svga::ResultKind kind, const Registers& r) {
  switch (kind) {
    case svga::ResultKind::kNone: return "-";
    case svga::ResultKind::kWord: return std::to_string(r.ax);
    case svga::ResultKind::kByte: return std::to_string(r.ax & 0xFF);
    case svga::ResultKind::kFarPtr: return svga::host::Hex4(r.dx) + ":" + svga::host::Hex4(r.ax);
  }
  return "-";
}

// A word as a call-script token gives it in hex.
std::string HexToken(uint16_t v) { return "0x" + svga::host::Hex4(v); }

// A word or path for a shell command line in a comment; empty when it
// holds bytes a comment line cannot carry.
std::optional<std::string> ShellWord(std::string_view s) {
  bool plain = !s.empty();
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_./-+,:=@%").find(ch) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return std::string(s);
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// --- Typed calls -----------------------------------------------------------

// Argument kinds of the typed calls, checked against the entry's row when
// the library is compiled.
struct Word {
  uint16_t value;
};
struct Text {  // a string, placed in the form of the entry's strings
  std::string_view text;
};
struct Raw {  // bytes placed as they are
  Bytes bytes;
};
struct PointWords {
  Points points;
};
struct Out {};  // a 16-byte buffer of EEh the entry writes its result into

template <typename T>
constexpr char CodeOf() {
  return std::is_same_v<T, Word> ? 'w' : 'p';
}

template <size_t I, typename... A>
constexpr bool ArgsMatch() {
  constexpr std::string_view args = kEntries[I].args;
  constexpr char codes[] = {CodeOf<A>()..., '\0'};
  if (args.size() != sizeof...(A)) return false;
  for (size_t k = 0; k < args.size(); ++k)
    if (args[k] != codes[k]) return false;
  return true;
}

constexpr size_t IndexOf(std::string_view name) {
  for (const EntryRow& r : kEntries)
    if (r.name == name) return r.index;
  return kEntryCount;
}

bool ToArg(const Word& w, StringForm, ScriptArg& a, std::string&) {
  a.kind = Kind::kWord;
  a.word = w.value;
  return true;
}
bool ToArg(const Text& t, StringForm form, ScriptArg& a, std::string& error) {
  a.kind = Kind::kString;
  return svga::host::FormString(static_cast<svga::StringForm>(form), t.text, a.bytes, error);
}
bool ToArg(const Raw& r, StringForm, ScriptArg& a, std::string&) {
  a.kind = Kind::kBytes;
  a.bytes.assign(r.bytes.begin(), r.bytes.end());
  return true;
}
bool ToArg(const PointWords& p, StringForm, ScriptArg& a, std::string&) {
  a.kind = Kind::kWords;
  a.bytes.reserve(p.points.size() * 4);
  for (const auto& [x, y] : p.points) {
    for (const int16_t v : {x, y}) {
      a.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      a.bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
    }
  }
  return true;
}
bool ToArg(const Out&, StringForm, ScriptArg& a, std::string&) {
  a = svga::host::OutArg();
  return true;
}

// A failed call as the error it gives; out of line, and the result passed
// by value, so that the call path neither builds text nor keeps the result
// in memory.
[[gnu::cold, gnu::noinline]] Error CallFailed(std::string_view name, svga::platform::CallResult r) {
  return Error{std::string(name) + " failed: " + r.Fault()};
}

template <size_t I, typename... A>
Result<Session::Impl::Done> Invoke(Session::Impl& impl, const A&... a) {
  static_assert(I < kEntryCount, "no such entry");
  static_assert(ArgsMatch<I, A...>(), "the typed call's arguments differ from the entry's row");
  if constexpr ((std::is_same_v<A, Word> && ...)) {
    // Words only, not recorded: nothing to place, straight to the gate.
    if (!impl.recording) {
      const std::array<uint16_t, sizeof...(A)> words = {a.value...};
      const svga::platform::CallResult r = impl.host->Call(static_cast<unsigned>(I), words);
      if (!r.ok) [[unlikely]] return CallFailed(kEntries[I].name, r);
      Session::Impl::Done done;
      done.registers = {r.regs.ax, r.regs.dx};
      return done;
    }
  }
  std::array<ScriptArg, sizeof...(A)> args;
  std::string error;
  [[maybe_unused]] size_t k = 0;
  const bool ok = (ToArg(a, kEntries[I].strings, args[k++], error) && ...);
  if (!ok) return Error{std::string(kEntries[I].name) + ": " + error};
  return impl.Invoke(svga::kEntryTable[I], args);
}

// A getter (an entry without arguments) whose registers `value` turns into
// the result: straight through the gate unless the call is recorded. The
// recorded path is out of line so that the plain call stays short.
template <size_t I, typename F>
[[gnu::noinline]] auto RecordedGetter(Session::Impl& impl, F value) -> Result<decltype(value(Registers{}))> {
  const Result<Session::Impl::Done> done = Invoke<I>(impl);
  if (!done.ok()) return Error{done.error()};
  return value(done->registers);
}

template <size_t I, typename F>
auto Getter(Session::Impl& impl, F value) -> Result<decltype(value(Registers{}))> {
  static_assert(kEntries[I].args.empty());
  if (impl.recording) [[unlikely]] return RecordedGetter<I>(impl, value);
  const svga::platform::CallResult r = impl.host->Call(static_cast<unsigned>(I), {});
  if (r.ok) [[likely]] return value(Registers{r.regs.ax, r.regs.dx});
  return CallFailed(kEntries[I].name, r);
}

template <size_t I>
Status NoResult(Result<Session::Impl::Done> r) {
  static_assert(kEntries[I].result == ResultKind::kNone, "an entry with a result returns it");
  return r.status();
}

#define SVGA_ENTRY(name) IndexOf(#name)

Word W(int16_t v) { return {static_cast<uint16_t>(v)}; }
Word W(uint16_t v) { return {v}; }

}  // namespace

std::string_view Version() { return SVGA_VERSION; }

void AbortOnFailedValue(const std::string& error) {
  std::fprintf(stderr, "svga1024: value() of a failed Result: %s\n", error.c_str());
  std::abort();
}

const EntryRow* FindEntryRow(std::string_view name) {
  for (const EntryRow& r : kEntries)
    if (r.name == name) return &r;
  return nullptr;
}

// --- Impl ------------------------------------------------------------------

std::unique_ptr<Session::Impl> Session::Impl::Make(const SessionOptions& options,
                                                   std::shared_ptr<const std::vector<uint8_t>> driverFile,
                                                   OpenError& error) {
  static const std::string tableProblem = [] {
    std::string problem;
    TableMatches(problem);
    return problem;
  }();
  if (!tableProblem.empty()) {
    error = {OpenStage::kLoad, tableProblem};
    return nullptr;
  }
  if (!driverFile) {
    if (options.driverPath.empty()) {
      const std::span<const uint8_t> image = BuiltinDriverImage();
      driverFile = std::make_shared<const std::vector<uint8_t>>(image.begin(), image.end());
    } else {
      auto bytes = std::make_shared<std::vector<uint8_t>>();
      if (!svga::host::ReadFile(options.driverPath, *bytes, error.detail)) {
        error.stage = OpenStage::kLoad;
        return nullptr;
      }
      driverFile = std::move(bytes);
    }
  }
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->driverFile = driverFile;
  impl->pc = svga::host::MakeMachine();
  impl->host = std::make_unique<svga::host::Host>(*impl->pc);
  std::string why;
  if (!impl->host->Load(*driverFile, why)) {
    const std::string file = options.driverPath.empty() ? "the built-in driver image" : "'" + options.driverPath + "'";
    error = {OpenStage::kLoad, file + ": " + why};
    return nullptr;
  }
  Result<HandshakeInfo> h = impl->MakeHandshake(options.magic, false);
  if (!h.ok()) {
    error = {OpenStage::kHandshake, h.error()};
    return nullptr;
  }
  if (options.freeParagraphs && !svga::host::LeaveLargestFree(impl->pc->dos, *options.freeParagraphs, why)) {
    error = {OpenStage::kFreeParagraphs, why};
    return nullptr;
  }
  return impl;
}

Result<HandshakeInfo> Session::Impl::MakeHandshake(uint16_t magic, bool record) {
  if (record && recording) Record("!handshake " + HexToken(magic));
  host->Memory().Reset();
  FarPtr where;
  const svga::platform::CallResult r = host->Handshake(magic, &where);
  if (!r.ok) return Error{"the handshake failed: " + r.Fault()};
  HandshakeInfo info;
  info.magic = magic;
  info.result = r.regs.ax;
  for (size_t i = 0; i < kRecordBytes; ++i)
    info.record[i] = pc->bus.Read8(where.seg, static_cast<uint16_t>(where.off + i));
  info.entryTable = {host->EntryTable().seg, host->EntryTable().off};
  handshake = info;
  return info;
}

void Session::Impl::Record(std::string line) { recorded.push_back(std::move(line)); }

Result<Session::Impl::Done> Session::Impl::Invoke(const EntryInfo& entry, std::span<const ScriptArg> args) {
  if (args.size() != entry.args.size())
    return Error{std::string(entry.name) + " takes " + std::to_string(entry.args.size()) + " arguments, " +
                 std::to_string(args.size()) + " given"};
  Done done;
  std::array<uint16_t, 16> words{};
  size_t n = 0;
  bool placed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const ScriptArg& a = args[i];
    if ((entry.args[i] == 'p') != a.IsPointer())
      return Error{"argument " + std::to_string(i + 1) + " of " + std::string(entry.name) + " is of the wrong kind"};
    if (!a.IsPointer()) {
      words[n++] = a.word;
      continue;
    }
    // Each call's buffers start afresh at the bottom of host memory.
    if (!placed) host->Memory().Reset();
    placed = true;
    FarPtr p;
    if (!host->Memory().Place(a.bytes, p)) return Error{"host memory full"};
    words[n++] = p.seg;  // a far pointer is pushed segment first
    words[n++] = p.off;
    done.pointers[done.pointerCount++] = p;
  }
  if (recording) {
    std::string line(entry.name);
    for (const ScriptArg& a : args) line += ' ' + svga::host::ArgToken(a, entry.strings);
    Record(std::move(line));
  }
  const svga::platform::CallResult r = host->Call(entry.index, std::span<const uint16_t>(words.data(), n));
  if (!r.ok) return Error{std::string(entry.name) + " failed: " + r.Fault()};
  done.registers = {r.regs.ax, r.regs.dx};
  return done;
}

Result<CallOutput> Session::Impl::CallParsed(const svga::host::ScriptLine& line) {
  Result<Done> r = Invoke(*line.entry, line.args);
  if (!r.ok()) return Error{r.error()};
  CallOutput o;
  o.registers = r->registers;
  size_t pointer = 0;
  for (const ScriptArg& a : line.args) {
    if (!a.IsPointer()) continue;
    const FarPtr p = r->pointers[pointer++];
    if (a.kind != Kind::kOut) continue;
    std::array<uint8_t, 8> shown{};
    for (size_t i = 0; i < kOutShown; ++i) shown[i] = pc->bus.Read8(p.seg, static_cast<uint16_t>(p.off + i));
    o.outs.push_back(shown);
  }
  if (line.entry->result == svga::ResultKind::kNone && o.outs.empty()) return o;
  o.text = std::string(line.entry->name) + " -> " + ResultText(line.entry->result, o.registers);
  for (const std::array<uint8_t, 8>& shown : o.outs) o.text += " [" + svga::host::HexBytes(shown) + "]";
  return o;
}

// --- SessionAccess ---------------------------------------------------------

bool SessionAccess::WritePng(const Session& s, std::ostream& out, std::string& error) {
#if defined(SVGA_HAVE_PNG)
  std::array<std::array<uint8_t, 3>, 16> palette{};
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = {svga::host::kPalette[i].r, svga::host::kPalette[i].g, svga::host::kPalette[i].b};
  return svga::png::WriteIndexedPng(Session::kWidth, Session::kHeight, s.Screen(), palette, out, error);
#else
  (void)s;
  (void)out;
  error = "PNG output is not available here";
  return false;
#endif
}

Status SessionAccess::Restart(Session& s) {
  Session::Impl& old = *s.impl_;
  OpenError why;
  std::unique_ptr<Session::Impl> fresh = Session::Impl::Make(old.options, old.driverFile, why);
  if (!fresh) return Error{why.detail};
  fresh->recording = old.recording;
  s.impl_ = std::move(fresh);
  return {};
}

// --- Session ---------------------------------------------------------------

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Session> Session::Open(const SessionOptions& options) {
  OpenError why;
  std::unique_ptr<Impl> impl = Impl::Make(options, nullptr, why);
  if (!impl) {
    switch (why.stage) {
      case OpenStage::kLoad: return Error{"cannot load the driver: " + why.detail};
      case OpenStage::kHandshake: return Error{why.detail};
      case OpenStage::kFreeParagraphs: return Error{"cannot leave the free memory asked for: " + why.detail};
    }
    return Error{why.detail};
  }
  return Session(std::move(impl));
}

const SessionOptions& Session::Options() const { return impl_->options; }
uint16_t Session::LoadSegment() const { return impl_->host->LoadSegment(); }
uint16_t Session::BlockParagraphs() const { return impl_->host->BlockParagraphs(); }
const HandshakeInfo& Session::LastHandshake() const { return impl_->handshake; }

uint16_t Session::EntryOffset(unsigned index) const {
  if (index >= kEntryCount) return 0;
  const FarPtr table = impl_->host->EntryTable();
  const uint32_t at = svga::platform::Linear(table.seg, static_cast<uint16_t>(table.off + 2 * index));
  const uint8_t* memory = impl_->pc->bus.Conventional();
  auto byte = [&](uint32_t a) -> uint16_t {
    a &= 0xFFFFF;
    return a < svga::platform::kConventionalSize ? memory[a] : 0;
  };
  return static_cast<uint16_t>(byte(at) | (byte(at + 1) << 8));
}

Result<HandshakeInfo> Session::Handshake(uint16_t magic) { return impl_->MakeHandshake(magic, true); }

// Typed calls, one per row of the table.

// What OpenDisplay and AllocateTables wrote through their segment and
// status pointers.
static Result<TablesStatus> TablesStatusOf(const Result<Session::Impl::Done>& r, svga::platform::Bus& bus) {
  if (!r.ok()) return Error{r.error()};
  TablesStatus t;
  t.result = r->registers.ax;
  t.status = bus.Read8(r->pointers[1]);
  const uint16_t segment = bus.Read16(r->pointers[0]);
  if (segment != 0xEEEE) t.scratchSegment = segment;  // EEEEh: the prefill, left unwritten
  return t;
}

Result<TablesStatus> Session::OpenDisplay(uint16_t maxScale) {
  constexpr size_t I = SVGA_ENTRY(OpenDisplay);
  static_assert(kEntries[I].result == ResultKind::kWord);
  return TablesStatusOf(Invoke<I>(*impl_, Out{}, W(maxScale), Out{}), impl_->pc->bus);
}

Status Session::CloseDisplay() { return NoResult<SVGA_ENTRY(CloseDisplay)>(Invoke<SVGA_ENTRY(CloseDisplay)>(*impl_)); }

Result<TablesStatus> Session::AllocateTables(uint16_t maxScale) {
  constexpr size_t I = SVGA_ENTRY(AllocateTables);
  static_assert(kEntries[I].result == ResultKind::kWord);
  return TablesStatusOf(Invoke<I>(*impl_, Out{}, W(maxScale), Out{}), impl_->pc->bus);
}

Status Session::FreeTables() { return NoResult<SVGA_ENTRY(FreeTables)>(Invoke<SVGA_ENTRY(FreeTables)>(*impl_)); }

Result<FarPointer> Session::GetScratchBuffer() {
  constexpr size_t I = SVGA_ENTRY(GetScratchBuffer);
  static_assert(kEntries[I].result == ResultKind::kFarPtr);
  return Getter<I>(*impl_, [](Registers r) { return FarPointer{r.dx, r.ax}; });
}

Status Session::ShowIdentification() {
  return NoResult<SVGA_ENTRY(ShowIdentification)>(Invoke<SVGA_ENTRY(ShowIdentification)>(*impl_));
}

Result<ScreenSize> Session::GetScreenSize() {
  constexpr size_t I = SVGA_ENTRY(GetScreenSize);
  Result<Impl::Done> r = Invoke<I>(*impl_, Out{}, Out{});
  if (!r.ok()) return Error{r.error()};
  svga::platform::Bus& bus = impl_->pc->bus;
  return ScreenSize{static_cast<int16_t>(bus.Read16(r->pointers[0])), static_cast<int16_t>(bus.Read16(r->pointers[1]))};
}

Result<uint8_t> Session::GetColor() {
  constexpr size_t I = SVGA_ENTRY(GetColor);
  static_assert(kEntries[I].result == ResultKind::kByte);
  return Getter<I>(*impl_, [](Registers r) { return static_cast<uint8_t>(r.ax & 0xFF); });
}

Status Session::SetColor(uint16_t color) { return NoResult<SVGA_ENTRY(SetColor)>(Invoke<SVGA_ENTRY(SetColor)>(*impl_, W(color))); }

Result<uint16_t> Session::GetScale() {
  constexpr size_t I = SVGA_ENTRY(GetScale);
  static_assert(kEntries[I].result == ResultKind::kWord);
  return Getter<I>(*impl_, [](Registers r) { return r.ax; });
}

Status Session::SetScale(uint16_t scale) { return NoResult<SVGA_ENTRY(SetScale)>(Invoke<SVGA_ENTRY(SetScale)>(*impl_, W(scale))); }

Status Session::SetClipWindow(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  return NoResult<SVGA_ENTRY(SetClipWindow)>(
      Invoke<SVGA_ENTRY(SetClipWindow)>(*impl_, W(xMin), W(yMin), W(xMax), W(yMax)));
}

Status Session::SetOrigin(int16_t x, int16_t y) {
  return NoResult<SVGA_ENTRY(SetOrigin)>(Invoke<SVGA_ENTRY(SetOrigin)>(*impl_, W(x), W(y)));
}

Status Session::SetCursor(uint16_t show, int16_t x, int16_t y) {
  return NoResult<SVGA_ENTRY(SetCursor)>(Invoke<SVGA_ENTRY(SetCursor)>(*impl_, W(show), W(x), W(y)));
}

Status Session::SetCursorStyle(uint16_t kind, int16_t size) {
  return NoResult<SVGA_ENTRY(SetCursorStyle)>(Invoke<SVGA_ENTRY(SetCursorStyle)>(*impl_, W(kind), W(size)));
}

Status Session::SaveState() { return NoResult<SVGA_ENTRY(SaveState)>(Invoke<SVGA_ENTRY(SaveState)>(*impl_)); }
Status Session::RestoreState() { return NoResult<SVGA_ENTRY(RestoreState)>(Invoke<SVGA_ENTRY(RestoreState)>(*impl_)); }

Status Session::DrawThickArc(int16_t cx, int16_t cy, int16_t xs, int16_t ys, int16_t xe, int16_t ye, int16_t r,
                             int16_t w) {
  return NoResult<SVGA_ENTRY(DrawThickArc)>(
      Invoke<SVGA_ENTRY(DrawThickArc)>(*impl_, W(cx), W(cy), W(xs), W(ys), W(xe), W(ye), W(r), W(w)));
}

Status Session::IgnoredCall(uint16_t a, uint16_t b, uint16_t c) {
  return NoResult<SVGA_ENTRY(IgnoredCall)>(Invoke<SVGA_ENTRY(IgnoredCall)>(*impl_, W(a), W(b), W(c)));
}

Status Session::DrawBoldLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return NoResult<SVGA_ENTRY(DrawBoldLine)>(Invoke<SVGA_ENTRY(DrawBoldLine)>(*impl_, W(x0), W(y0), W(x1), W(y1)));
}

Status Session::DrawBoldLineRel(int16_t dx, int16_t dy) {
  return NoResult<SVGA_ENTRY(DrawBoldLineRel)>(Invoke<SVGA_ENTRY(DrawBoldLineRel)>(*impl_, W(dx), W(dy)));
}

Status Session::DrawOval(int16_t x, int16_t y, uint16_t rx, uint16_t ry, uint16_t fill) {
  return NoResult<SVGA_ENTRY(DrawOval)>(Invoke<SVGA_ENTRY(DrawOval)>(*impl_, W(x), W(y), W(rx), W(ry), W(fill)));
}

Status Session::DrawOvalRel(int16_t dx, int16_t dy, uint16_t rx, uint16_t ry, uint16_t fill) {
  return NoResult<SVGA_ENTRY(DrawOvalRel)>(
      Invoke<SVGA_ENTRY(DrawOvalRel)>(*impl_, W(dx), W(dy), W(rx), W(ry), W(fill)));
}

Status Session::DrawLineAlt(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return NoResult<SVGA_ENTRY(DrawLineAlt)>(Invoke<SVGA_ENTRY(DrawLineAlt)>(*impl_, W(x0), W(y0), W(x1), W(y1)));
}

Status Session::DrawLineAltRel(int16_t dx, int16_t dy) {
  return NoResult<SVGA_ENTRY(DrawLineAltRel)>(Invoke<SVGA_ENTRY(DrawLineAltRel)>(*impl_, W(dx), W(dy)));
}

Status Session::DrawGrid(uint16_t spacing) {
  return NoResult<SVGA_ENTRY(DrawGrid)>(Invoke<SVGA_ENTRY(DrawGrid)>(*impl_, W(spacing)));
}

Status Session::DrawGridOffset(uint16_t spacing, int16_t offX, int16_t offY) {
  return NoResult<SVGA_ENTRY(DrawGridOffset)>(Invoke<SVGA_ENTRY(DrawGridOffset)>(*impl_, W(spacing), W(offX), W(offY)));
}

Status Session::DrawPointList(int16_t count, Points points) {
  return NoResult<SVGA_ENTRY(DrawPointList)>(Invoke<SVGA_ENTRY(DrawPointList)>(*impl_, W(count), PointWords{points}));
}

Status Session::DrawPointList(Points points) {
  if (points.size() > 0x7FFF) return Error{"DrawPointList: more than 32767 points"};
  return DrawPointList(static_cast<int16_t>(points.size()), points);
}

Status Session::DrawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return NoResult<SVGA_ENTRY(DrawLine)>(Invoke<SVGA_ENTRY(DrawLine)>(*impl_, W(x0), W(y0), W(x1), W(y1)));
}

Status Session::DrawLineRel(int16_t dx, int16_t dy) {
  return NoResult<SVGA_ENTRY(DrawLineRel)>(Invoke<SVGA_ENTRY(DrawLineRel)>(*impl_, W(dx), W(dy)));
}

Status Session::MoveTo(int16_t x, int16_t y) {
  return NoResult<SVGA_ENTRY(MoveTo)>(Invoke<SVGA_ENTRY(MoveTo)>(*impl_, W(x), W(y)));
}

Status Session::MoveRel(int16_t dx, int16_t dy) {
  return NoResult<SVGA_ENTRY(MoveRel)>(Invoke<SVGA_ENTRY(MoveRel)>(*impl_, W(dx), W(dy)));
}

Status Session::DrawBitmap(Bytes bitmap, int16_t height, int16_t widthBytes, int16_t dx, int16_t dy,
                           uint16_t lastColumn, uint16_t lastRow, uint16_t transform) {
  return NoResult<SVGA_ENTRY(DrawBitmap)>(Invoke<SVGA_ENTRY(DrawBitmap)>(
      *impl_, Raw{bitmap}, W(height), W(widthBytes), W(dx), W(dy), W(lastColumn), W(lastRow), W(transform)));
}

// The text entries, each with a string and with raw bytes.
#define SVGA_TEXT_ENTRY_Z(name, a, b)                                                                            \
  Status Session::name(int16_t maxLength, std::string_view text, int16_t a, int16_t b) {                          \
    return NoResult<SVGA_ENTRY(name)>(Invoke<SVGA_ENTRY(name)>(*impl_, W(maxLength), Text{text}, W(a), W(b)));   \
  }                                                                                                              \
  Status Session::name(int16_t maxLength, Bytes text, int16_t a, int16_t b) {                                     \
    return NoResult<SVGA_ENTRY(name)>(Invoke<SVGA_ENTRY(name)>(*impl_, W(maxLength), Raw{text}, W(a), W(b)));    \
  }
#define SVGA_TEXT_ENTRY_DIR_Z(name, a, b)                                                                         \
  Status Session::name(int16_t maxLength, std::string_view text, int16_t a, int16_t b, int16_t size) {            \
    return NoResult<SVGA_ENTRY(name)>(                                                                           \
        Invoke<SVGA_ENTRY(name)>(*impl_, W(maxLength), Text{text}, W(a), W(b), W(size)));                        \
  }                                                                                                              \
  Status Session::name(int16_t maxLength, Bytes text, int16_t a, int16_t b, int16_t size) {                       \
    return NoResult<SVGA_ENTRY(name)>(Invoke<SVGA_ENTRY(name)>(*impl_, W(maxLength), Raw{text}, W(a), W(b), W(size))); \
  }
#define SVGA_TEXT_ENTRY(name, a, b)                                                                              \
  Status Session::name(std::string_view text, int16_t a, int16_t b) {                                           \
    return NoResult<SVGA_ENTRY(name)>(Invoke<SVGA_ENTRY(name)>(*impl_, Text{text}, W(a), W(b)));                 \
  }                                                                                                              \
  Status Session::name(Bytes text, int16_t a, int16_t b) {                                                      \
    return NoResult<SVGA_ENTRY(name)>(Invoke<SVGA_ENTRY(name)>(*impl_, Raw{text}, W(a), W(b)));                  \
  }
#define SVGA_TEXT_ENTRY_SIZED(name, a, b)                                                                        \
  Status Session::name(std::string_view text, int16_t a, int16_t b, int16_t size) {                             \
    return NoResult<SVGA_ENTRY(name)>(Invoke<SVGA_ENTRY(name)>(*impl_, Text{text}, W(a), W(b), W(size)));        \
  }                                                                                                              \
  Status Session::name(Bytes text, int16_t a, int16_t b, int16_t size) {                                        \
    return NoResult<SVGA_ENTRY(name)>(Invoke<SVGA_ENTRY(name)>(*impl_, Raw{text}, W(a), W(b), W(size)));         \
  }

SVGA_TEXT_ENTRY_Z(DrawTextZ, x, y)
SVGA_TEXT_ENTRY_Z(DrawTextZRel, dx, dy)
SVGA_TEXT_ENTRY_DIR_Z(DrawTextDirZ, x, y)
SVGA_TEXT_ENTRY_DIR_Z(DrawTextDirZRel, dx, dy)
SVGA_TEXT_ENTRY(DrawText, x, y)
SVGA_TEXT_ENTRY(DrawTextRel, dx, dy)
SVGA_TEXT_ENTRY_SIZED(DrawTextDir, x, y)
SVGA_TEXT_ENTRY_SIZED(DrawStrokeText, dx, dy)

Status Session::DrawTrace(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width, uint16_t style) {
  return NoResult<SVGA_ENTRY(DrawTrace)>(
      Invoke<SVGA_ENTRY(DrawTrace)>(*impl_, W(x0), W(y0), W(x1), W(y1), W(width), W(style)));
}

Status Session::DrawTraceRel(int16_t dx, int16_t dy, uint16_t width, uint16_t style) {
  return NoResult<SVGA_ENTRY(DrawTraceRel)>(Invoke<SVGA_ENTRY(DrawTraceRel)>(*impl_, W(dx), W(dy), W(width), W(style)));
}

Status Session::ClearRect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return NoResult<SVGA_ENTRY(ClearRect)>(Invoke<SVGA_ENTRY(ClearRect)>(*impl_, W(x0), W(y0), W(x1), W(y1)));
}

Status Session::FillRect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return NoResult<SVGA_ENTRY(FillRect)>(Invoke<SVGA_ENTRY(FillRect)>(*impl_, W(x0), W(y0), W(x1), W(y1)));
}

Status Session::InvertRect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return NoResult<SVGA_ENTRY(InvertRect)>(Invoke<SVGA_ENTRY(InvertRect)>(*impl_, W(x0), W(y0), W(x1), W(y1)));
}

Status Session::SetHighlightMode() {
  return NoResult<SVGA_ENTRY(SetHighlightMode)>(Invoke<SVGA_ENTRY(SetHighlightMode)>(*impl_));
}
Status Session::SetNormalMode() { return NoResult<SVGA_ENTRY(SetNormalMode)>(Invoke<SVGA_ENTRY(SetNormalMode)>(*impl_)); }
Status Session::SetXorMode() { return NoResult<SVGA_ENTRY(SetXorMode)>(Invoke<SVGA_ENTRY(SetXorMode)>(*impl_)); }

Status Session::SaveRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  return NoResult<SVGA_ENTRY(SaveRect)>(Invoke<SVGA_ENTRY(SaveRect)>(*impl_, W(x1), W(y1), W(x2), W(y2)));
}

Status Session::RestoreRect() { return NoResult<SVGA_ENTRY(RestoreRect)>(Invoke<SVGA_ENTRY(RestoreRect)>(*impl_)); }

Result<CaptureInfo> Session::CaptureMonochrome(uint16_t firstRow, uint16_t rowCount) {
  constexpr size_t I = SVGA_ENTRY(CaptureMonochrome);
  Result<Impl::Done> r = Invoke<I>(*impl_, W(firstRow), W(rowCount), Out{});
  if (!r.ok()) return Error{r.error()};
  svga::platform::Bus& bus = impl_->pc->bus;
  const FarPtr info = r->pointers[0];
  CaptureInfo c;
  c.bits.offset = bus.Read16(info.seg, info.off);
  c.bits.segment = bus.Read16(info.seg, static_cast<uint16_t>(info.off + 2));
  c.bytesPerRow = bus.Read16(info.seg, static_cast<uint16_t>(info.off + 4));
  return c;
}

// Calls by name.

Result<CallOutput> Session::Call(std::string_view name, std::span<const std::string_view> tokens) {
  std::string line(name);
  for (std::string_view t : tokens) {
    line += ' ';
    line += t;
  }
  return CallLine(line);
}

Result<CallOutput> Session::CallLine(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) return Error{"a call line holds no newline"};
  const svga::host::Script script = svga::host::ParseScript(line);
  if (!script.Ok()) return Error{script.errors.front().message};
  if (script.lines.empty()) return CallOutput{};
  const svga::host::ScriptLine& parsed = script.lines.front();
  if (parsed.entry) return impl_->CallParsed(parsed);
  std::ostringstream out;
  svga::host::ScriptRunner runner(*this, out);
  svga::host::ScriptRunner::Failure f = runner.RunLine(parsed);
  if (f.outcome == svga::host::ScriptRunner::Outcome::kOk) f = runner.CommitFiles();
  if (f.outcome != svga::host::ScriptRunner::Outcome::kOk) return Error{f.message};
  CallOutput o;
  o.text = out.str();
  if (!o.text.empty() && o.text.back() == '\n') o.text.pop_back();
  return o;
}

Result<Registers> Session::CallWords(unsigned index, std::span<const uint16_t> words) {
  if (index >= kEntryCount) return Error{"no entry " + std::to_string(index) + " (the table has 52)"};
  const EntryInfo& e = svga::kEntryTable[index];
  Impl& impl = *impl_;
  if (impl.recording) {
    if (e.args.find('p') != std::string_view::npos || words.size() != e.ArgWords()) {
      if (impl.recordingProblem.empty())
        impl.recordingProblem = "call " + std::to_string(impl.recorded.size() + 1) + " (" + std::string(e.name) +
                                ") was made with raw words that a call script cannot express";
    } else {
      std::string line(e.name);
      for (uint16_t w : words) line += ' ' + std::to_string(static_cast<int16_t>(w));
      impl.Record(std::move(line));
    }
  }
  const svga::platform::CallResult r = impl.host->Call(index, words);
  if (!r.ok) return Error{std::string(e.name) + " failed: " + r.Fault()};
  return Registers{r.regs.ax, r.regs.dx};
}

Result<RunOutput> Session::RunScript(std::string_view scriptText, std::string_view scriptName, const RunFiles& files) {
  const Status restarted = SessionAccess::Restart(*this);
  if (!restarted.ok()) return Error{restarted.error()};
  svga::host::RunOptions options;
  options.session = impl_->options;
  options.dumpFile = files.dumpFile;
  options.pngFile = files.pngFile;
  std::ostringstream out, err;
  RunOutput o;
  o.exitStatus = svga::host::PlayScript(
      scriptName, scriptText, options, [this](std::ostream&) { return this; }, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// The screen.

uint8_t Session::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
  return impl_->pc->adapter.Pixel(x, y);
}

std::vector<uint8_t> Session::Screen() const { return svga::host::ScreenPixels(impl_->pc->adapter); }

std::array<Rgb, 16> Session::Palette() {
  std::array<Rgb, 16> p;
  for (size_t i = 0; i < p.size(); ++i) p[i] = {svga::host::kPalette[i].r, svga::host::kPalette[i].g, svga::host::kPalette[i].b};
  return p;
}

// Both files are written whole or not at all (see host/output_file.h).
Status Session::WritePng(const std::string& path) const {
  return svga::host::WriteOutputFile(
      path, [&](std::ostream& out, std::string& why) { return SessionAccess::WritePng(*this, out, why); }, std::cout);
}

Status Session::WritePng(std::ostream& out) const {
  std::string why;
  if (!SessionAccess::WritePng(*this, out, why)) return Error{why.empty() ? "the PNG could not be written" : why};
  return {};
}

Status Session::WriteDump(const std::string& path) const {
  return svga::host::WriteOutputFile(
      path,
      [&](std::ostream& out, std::string&) {
        svga::host::WriteDump(impl_->pc->adapter, out);
        return static_cast<bool>(out);
      },
      std::cout);
}

std::string Session::DumpText() const {
  std::ostringstream s;
  svga::host::WriteDump(impl_->pc->adapter, s);
  return s.str();
}

// Views.

BiosState Session::Bios() const {
  const svga::platform::VideoBios& bios = impl_->pc->bios;
  const svga::platform::CursorPosition c = bios.Cursor(bios.Page());
  return {bios.Mode(), bios.Page(), c.row, c.column};
}

uint16_t Session::LargestFree() const { return impl_->pc->dos.LargestFree(); }

const std::string& Session::Console() const { return impl_->pc->dos.Console(); }

std::optional<std::vector<uint8_t>> Session::ScratchBytes(uint16_t offset, uint16_t count) {
  // Asked of the driver, as a host would ask, but not recorded: it changes nothing.
  const svga::platform::CallResult r = impl_->host->Call(static_cast<unsigned>(SVGA_ENTRY(GetScratchBuffer)), {});
  if (!r.ok || r.regs.dx == 0) return std::nullopt;
  const FarPtr buffer{r.regs.ax, r.regs.dx};
  std::vector<uint8_t> bytes(count);
  for (uint16_t i = 0; i < count; ++i)
    bytes[i] = impl_->pc->bus.Read8(buffer.seg, static_cast<uint16_t>(buffer.off + offset + i));
  return bytes;
}

std::vector<uint8_t> Session::ReadMemory(FarPointer at, size_t count) const {
  const uint32_t base = svga::platform::Linear(at.segment, at.offset);
  const uint8_t* memory = impl_->pc->bus.Conventional();
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = static_cast<uint32_t>(base + i) & 0xFFFFF;
    bytes[i] = a < svga::platform::kConventionalSize ? memory[a] : 0;
  }
  return bytes;
}

// The recorder.

void Session::StartRecording() {
  impl_->recording = true;
  impl_->recorded.clear();
  impl_->recordingProblem.clear();
}

void Session::StopRecording() { impl_->recording = false; }
bool Session::IsRecording() const { return impl_->recording; }

Result<std::string> Session::Recording(std::string_view scriptName) const {
  const Impl& impl = *impl_;
  if (!impl.recordingProblem.empty()) return Error{"the recording cannot be replayed: " + impl.recordingProblem};
  const std::optional<std::string> name = ShellWord(scriptName);
  if (!name) return Error{"the script name cannot be written in the recording's comment line"};
  std::string command = "svga1024 run " + *name + " --magic " + HexToken(impl.options.magic);
  if (impl.options.freeParagraphs) command += " --free-paragraphs " + std::to_string(*impl.options.freeParagraphs);
  if (!impl.options.driverPath.empty()) {
    const std::optional<std::string> driver = ShellWord(impl.options.driverPath);
    if (!driver) return Error{"the driver path cannot be written in the recording's comment line"};
    command += " --driver " + *driver;
  }
  std::string text = "# Calls recorded by svga1024 " + std::string(Version()) + "; replay with:\n#   " + command + "\n";
  size_t bytes = text.size();
  for (const std::string& line : impl.recorded) bytes += line.size() + 1;
  text.reserve(bytes);
  for (const std::string& line : impl.recorded) {
    text += line;
    text += '\n';
  }
  return text;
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
