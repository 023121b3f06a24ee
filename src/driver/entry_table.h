// The entry table as data: index, name, arguments, result kind and the
// native routine, expanded from the one list of entries (entries.inc). The
// call gate, the script parser, `svga1024 info` and the tests all read this
// one table.
#pragma once

#include <svga1024/entries.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/driver.h"
#include "platform/call_gate.h"
#include "platform/memory.h"

namespace svga {

using platform::FarPtr;

enum class ResultKind : uint8_t { kNone, kWord, kByte, kFarPtr };

// How a call script places a string given for a pointer argument.
enum class StringForm : uint8_t { kBytes, kCounted, kZeroTerminated };

// A routine takes the driver as the module the call gate holds (a Driver is
// the only module whose entry table this is), so that the gate can keep it
// with a decoded stub and call it directly.
using EntryRoutine = platform::NativeRoutine;

struct EntryInfo {
  uint8_t index = 0;
  std::string_view name;
  // One letter per argument in the order the host pushes them: 'w' a 16-bit
  // word, 'p' a far pointer (two words, segment pushed first).
  std::string_view args;
  ResultKind result = ResultKind::kNone;
  StringForm strings = StringForm::kBytes;
  EntryRoutine routine = nullptr;

  constexpr unsigned ArgWords() const {
    unsigned n = 0;
    for (char c : args) n += c == 'p' ? 2 : 1;
    return n;
  }
};

// One for each row of the entry list.
inline constexpr size_t kEntryCount = [] {
  size_t n = 0;
#define SVGA_ENTRY(...) ++n;
#include <svga1024/entries.inc>
#undef SVGA_ENTRY
  return n;
}();
extern const std::array<EntryInfo, kEntryCount> kEntryTable;

const EntryInfo* FindEntry(std::string_view name);
std::string_view ResultKindName(ResultKind kind);

// Binding of a typed routine to the table: the argument words are unpacked
// by the routine's parameter types (int16_t and uint16_t one word, FarPtr
// two), the result packed by its return type.
namespace binding {

template <typename T>
struct Arg;
template <>
struct Arg<int16_t> {
  static constexpr size_t kWords = 1;
};
template <>
struct Arg<uint16_t> {
  static constexpr size_t kWords = 1;
};
template <>
struct Arg<FarPtr> {
  static constexpr size_t kWords = 2;
};

template <typename R>
constexpr ResultKind KindOf() {
  if constexpr (std::is_void_v<R>) return ResultKind::kNone;
  else if constexpr (std::is_same_v<R, uint8_t>) return ResultKind::kByte;
  else if constexpr (std::is_same_v<R, uint16_t>) return ResultKind::kWord;
  else {
    static_assert(std::is_same_v<R, FarPtr>, "entry results are void, uint8_t, uint16_t or FarPtr");
    return ResultKind::kFarPtr;
  }
}

template <typename T>
T Take(std::span<const uint16_t> w, size_t& i) {
  if constexpr (std::is_same_v<T, FarPtr>) {
    const FarPtr p = FarPtr::At(w[i], w[i + 1]);  // the segment word was pushed first
    i += 2;
    return p;
  } else {
    return static_cast<T>(w[i++]);
  }
}

// The routine's return type for a result kind: what KindOf maps back.
template <ResultKind K>
using ResultType = std::conditional_t<
    K == ResultKind::kNone, void,
    std::conditional_t<K == ResultKind::kWord, uint16_t, std::conditional_t<K == ResultKind::kByte, uint8_t, FarPtr>>>;

template <typename R, typename... A>
struct Traits {
  static constexpr size_t kWords = (size_t{0} + ... + Arg<A>::kWords);
};

template <auto Fn, typename R, typename... A>
platform::Registers InvokeTyped(platform::NativeModule& module, std::span<const uint16_t> w) {
  Driver& d = static_cast<Driver&>(module);
  constexpr size_t kWords = Traits<R, A...>::kWords;
  if (w.size() < kWords) return {};
  [[maybe_unused]] size_t i = 0;
  // Braced initialisation takes the words left to right.
  const std::tuple<A...> args{Take<A>(w, i)...};
  if constexpr (std::is_void_v<R>) {
    std::apply([&](A... a) { Fn(d, a...); }, args);
    return {};
  } else {
    const R r = std::apply([&](A... a) { return Fn(d, a...); }, args);
    if constexpr (std::is_same_v<R, FarPtr>) return {.ax = r.off, .dx = r.seg};
    else return {.ax = static_cast<uint16_t>(r), .dx = 0};
  }
}

template <auto Fn, typename R, typename... A>
constexpr EntryRoutine RoutineOf(R (*)(Driver&, A...)) {
  return &InvokeTyped<Fn, R, A...>;
}

template <typename R, typename... A>
constexpr ResultKind ResultOf(R (*)(Driver&, A...)) {
  return KindOf<R>();
}

}  // namespace binding

// A built entry: `Fn` is the routine with the parameters and the result
// its row names, so a routine that differs from its row does not compile.
template <auto Fn>
constexpr EntryInfo Entry(uint8_t index, std::string_view name, std::string_view args, StringForm strings) {
  return {index, name, args, binding::ResultOf(Fn), strings, binding::RoutineOf<Fn>(Fn)};
}

}  // namespace svga
