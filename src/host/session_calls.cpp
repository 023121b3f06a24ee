// The session's calls: one typed call per entry, expanded from the entry's
// row, and calls by name and by raw words. All of them go through the host's
// entry table and the call gate, as a DOS host's far calls do.
#include <svga1024/session.h>

#include <type_traits>

#include "host/session_internal.h"

namespace svga1024 {

namespace {

using svga::EntryInfo;
using svga::host::ScriptArg;
using svga::platform::FarPtr;
using Kind = ScriptArg::Kind;
using Done = Session::Impl::Done;

constexpr size_t kOutShown = 8;

std::string ResultText(svga::ResultKind kind, const Registers& r) {
  switch (kind) {
    case svga::ResultKind::kNone: return "-";
    case svga::ResultKind::kWord: return std::to_string(r.ax);
    case svga::ResultKind::kByte: return std::to_string(r.ax & 0xFF);
    case svga::ResultKind::kFarPtr: return svga::host::Hex4(r.dx) + ":" + svga::host::Hex4(r.ax);
  }
  return "-";
}

// A failed call as the error it gives; out of line, and the result passed
// by value, so that the call path neither builds text nor keeps the result
// in memory.
[[gnu::cold, gnu::noinline]] Error CallFailed(std::string_view name, svga::platform::CallResult r) {
  return Error{std::string(name) + " failed: " + r.Fault()};
}

// --- Typed calls -----------------------------------------------------------

// The typed calls' arguments, as the rows name them.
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

Word W(int16_t v) { return {static_cast<uint16_t>(v)}; }
Word W(uint16_t v) { return {v}; }

Status ToArg(const Word& w, svga::StringForm, ScriptArg& a) {
  a.kind = Kind::kWord;
  a.word = w.value;
  return {};
}
Status ToArg(const Text& t, svga::StringForm form, ScriptArg& a) {
  a.kind = Kind::kString;
  Result<std::vector<uint8_t>> bytes = svga::host::FormString(form, t.text);
  if (!bytes.ok()) return bytes.status();
  a.bytes = std::move(bytes).value();
  return {};
}
Status ToArg(const Raw& r, svga::StringForm, ScriptArg& a) {
  a.kind = Kind::kBytes;
  a.bytes.assign(r.bytes.begin(), r.bytes.end());
  return {};
}
Status ToArg(const PointWords& p, svga::StringForm, ScriptArg& a) {
  a.kind = Kind::kWords;
  a.bytes.reserve(p.points.size() * 4);
  for (const auto& [x, y] : p.points) {
    for (const int16_t v : {x, y}) {
      a.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      a.bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
    }
  }
  return {};
}
Status ToArg(const Out&, svga::StringForm, ScriptArg& a) {
  a = svga::host::OutArg();
  return {};
}

template <size_t I, typename... A>
Result<Done> Invoke(Session::Impl& impl, const A&... a) {
  const EntryInfo& entry = svga::kEntryTable[I];
  if constexpr ((std::is_same_v<A, Word> && ...)) {
    // Words only, not recorded: nothing to place, straight to the gate.
    if (!impl.recorder.on) {
      const std::array<uint16_t, sizeof...(A)> words = {a.value...};
      const svga::platform::CallResult r = impl.host->Call(static_cast<unsigned>(I), words);
      if (!r.ok) [[unlikely]]
        return CallFailed(entry.name, r);
      Done done;
      done.registers = r.regs;
      return done;
    }
  }
  std::array<ScriptArg, sizeof...(A)> args;
  Status placed;
  [[maybe_unused]] size_t k = 0;
  const bool ok = ((placed = ToArg(a, entry.strings, args[k++])).ok() && ...);
  if (!ok) return Error{std::string(entry.name) + ": " + placed.error()};
  return impl.Invoke(entry, args);
}

// What a typed call gives: read from the registers for the entries with a
// result, or from the buffers the entry wrote through its `out` pointers.
template <typename T>
struct Reading;
template <>
struct Reading<uint8_t> {
  static constexpr ResultKind kFrom = ResultKind::kByte;
  static uint8_t From(Registers r) { return static_cast<uint8_t>(r.ax & 0xFF); }
};
template <>
struct Reading<uint16_t> {
  static constexpr ResultKind kFrom = ResultKind::kWord;
  static uint16_t From(Registers r) { return r.ax; }
};
template <>
struct Reading<FarPointer> {
  static constexpr ResultKind kFrom = ResultKind::kFarPtr;
  static FarPointer From(Registers r) { return FarPointer::At(r.dx, r.ax); }
};
// OpenDisplay and AllocateTables: the segment and status pointers.
template <>
struct Reading<TablesStatus> {
  static constexpr std::string_view kArgs = "pwp";
  static TablesStatus From(const Done& done, svga::platform::Bus& bus) {
    TablesStatus t;
    t.result = done.registers.ax;
    t.status = bus.Read8(done.pointers[1]);
    const uint16_t segment = bus.Read16(done.pointers[0]);
    if (segment != 0xEEEE) t.scratchSegment = segment;  // EEEEh: the prefill, left unwritten
    return t;
  }
};
template <>
struct Reading<ScreenSize> {
  static constexpr std::string_view kArgs = "pp";
  static ScreenSize From(const Done& done, svga::platform::Bus& bus) {
    return {static_cast<int16_t>(bus.Read16(done.pointers[0])), static_cast<int16_t>(bus.Read16(done.pointers[1]))};
  }
};
// CaptureMonochrome's record: the bits' far pointer, then bytes per row.
template <>
struct Reading<CaptureInfo> {
  static constexpr std::string_view kArgs = "wwp";
  static CaptureInfo From(const Done& done, svga::platform::Bus& bus) {
    const FarPtr info = done.pointers[0];
    CaptureInfo c;
    const uint16_t offset = bus.Read16(info.seg, info.off);
    c.bits = FarPointer::At(bus.Read16(info.seg, static_cast<uint16_t>(info.off + 2)), offset);
    c.bytesPerRow = bus.Read16(info.seg, static_cast<uint16_t>(info.off + 4));
    return c;
  }
};

// A getter (an entry without arguments) whose registers give the result:
// straight through the gate unless the call is recorded. The recorded path
// is out of line so that the plain call stays short.
template <size_t I, typename T>
[[gnu::noinline]] Result<T> RecordedGetter(Session::Impl& impl) {
  const Result<Done> done = Invoke<I>(impl);
  if (!done.ok()) return Error{done.error()};
  return Reading<T>::From(done->registers);
}

template <size_t I, typename T>
Result<T> Getter(Session::Impl& impl) {
  if (impl.recorder.on) [[unlikely]]
    return RecordedGetter<I, T>(impl);
  const svga::platform::CallResult r = impl.host->Call(static_cast<unsigned>(I), {});
  if (r.ok) [[likely]]
    return Reading<T>::From(r.regs);
  return CallFailed(svga::kEntryTable[I].name, r);
}

// The body of every typed call: entry I with the arguments its row names,
// giving R (Status for the entries without a result).
template <size_t I, typename R, typename... A>
R Typed(Session::Impl* impl, const A&... a) {
  static_assert(I < kEntryCount, "no such entry");
  if (!impl) [[unlikely]]
    return MovedFrom();
  if constexpr (std::is_same_v<R, Status>) {
    static_assert(kEntries[I].result == ResultKind::kNone, "an entry with a result returns it");
    return Invoke<I>(*impl, a...).status();
  } else {
    using T = typename R::value_type;
    if constexpr (sizeof...(A) == 0) {
      static_assert(kEntries[I].result == Reading<T>::kFrom, "the result is read from the registers it comes in");
      return Getter<I, T>(*impl);
    } else {
      static_assert(kEntries[I].args == Reading<T>::kArgs, "the result is read from the entry's own buffers");
      const Result<Done> done = Invoke<I>(*impl, a...);
      if (!done.ok()) return Error{done.error()};
      return Reading<T>::From(*done, impl->pc->bus);
    }
  }
}

}  // namespace

// One definition per row of entries.inc, and a second with Bytes for the
// text entries.
#define SVGA_ARG_Word(type, name) , W(name)
#define SVGA_ARG_Out(name) \
  , Out {}
#define SVGA_ARG_Text(name) \
  , Text { name }
#define SVGA_ARG_Raw(name) \
  , Raw { name }
#define SVGA_ARG_PointList(name) \
  , PointWords { name }
#define SVGA_BYTES_ARG_Word SVGA_ARG_Word
#define SVGA_BYTES_ARG_Out SVGA_ARG_Out
#define SVGA_BYTES_ARG_Text(name) \
  , Raw { name }
#define SVGA_BYTES_ARG_Raw SVGA_ARG_Raw
#define SVGA_BYTES_ARG_PointList SVGA_ARG_PointList

#define SVGA_ENTRY(index, name, result, strings, typed, ...)                       \
  typed Session::name(SVGA_ENTRY_PARAMS(__VA_ARGS__)) {                            \
    return Typed<index, typed>(impl_.get() SVGA_ENTRY_MAP(SVGA_ARG, __VA_ARGS__)); \
  }
#include <svga1024/entries.inc>
#undef SVGA_ENTRY

#define SVGA_ENTRY(index, name, result, strings, typed, ...)                               \
  SVGA_ENTRY_IF_TEXT_##strings(typed Session::name(SVGA_ENTRY_BYTES_PARAMS(__VA_ARGS__)) { \
    return Typed<index, typed>(impl_.get() SVGA_ENTRY_MAP(SVGA_BYTES_ARG, __VA_ARGS__));   \
  })
#include <svga1024/entries.inc>
#undef SVGA_ENTRY

Status Session::DrawPointList(Points points) {
  if (points.size() > 0x7FFF) return Error{"DrawPointList: more than 32767 points"};
  return DrawPointList(static_cast<int16_t>(points.size()), points);
}

// --- The one call path -----------------------------------------------------

Result<Done> Session::Impl::Invoke(const EntryInfo& entry, std::span<const ScriptArg> args) {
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
  if (recorder.on) recorder.Call(entry, args);
  const svga::platform::CallResult r = host->Call(entry.index, std::span<const uint16_t>(words.data(), n));
  if (!r.ok) return Error{std::string(entry.name) + " failed: " + r.Fault()};
  done.registers = r.regs;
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

// --- Calls by name and by words --------------------------------------------

Result<CallOutput> Session::Call(std::string_view name, std::span<const std::string_view> tokens) {
  std::string line(name);
  for (std::string_view t : tokens) {
    line += ' ';
    line += t;
  }
  return CallLine(line);
}

Result<svga::host::Script> ParseCallLine(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) return Error{"a call line holds no newline"};
  svga::host::Script script = svga::host::ParseScript(line);
  if (!script.Ok()) return Error{script.errors.front().message};
  return script;
}

Result<CallOutput> Session::CallLine(std::string_view line) {
  if (!impl_) return MovedFrom();
  const Result<svga::host::Script> script = ParseCallLine(line);
  if (!script.ok()) return Error{script.error()};
  if (script->lines.empty()) return CallOutput{};
  const svga::host::ScriptLine& parsed = script->lines.front();
  if (!parsed.entry) {
    const size_t start = line.find('!');
    return Error{svga::host::ShownToken(line.substr(start, line.find_first_of(" \t#", start) - start)) +
                 " is a runner command: PlayLine (svga1024/player.h) plays it"};
  }
  return impl_->CallParsed(parsed);
}

Result<Registers> Session::CallWords(unsigned index, std::span<const uint16_t> words) {
  if (!impl_) return MovedFrom();
  if (index >= kEntryCount)
    return Error{"no entry " + std::to_string(index) + " (the table has " + std::to_string(kEntryCount) + ")"};
  const EntryInfo& e = svga::kEntryTable[index];
  Impl& impl = *impl_;
  if (impl.recorder.on) impl.recorder.Words(e, words);
  const svga::platform::CallResult r = impl.host->Call(index, words);
  if (!r.ok) return Error{std::string(e.name) + " failed: " + r.Fault()};
  return r.regs;
}

}  // namespace svga1024
