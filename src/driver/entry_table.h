// The entry table as data: index, name, arguments, result kind and the
// native routine. The call gate, the script parser, `svga1024 info` and the
// tests all read this one table.
#pragma once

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

inline constexpr size_t kEntryCount = 52;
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
  static constexpr char kCode = 'w';
  static constexpr size_t kWords = 1;
};
template <>
struct Arg<uint16_t> {
  static constexpr char kCode = 'w';
  static constexpr size_t kWords = 1;
};
template <>
struct Arg<FarPtr> {
  static constexpr char kCode = 'p';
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
    const FarPtr p{w[i + 1], w[i]};  // the segment word was pushed first
    i += 2;
    return p;
  } else {
    return static_cast<T>(w[i++]);
  }
}

template <typename R, typename... A>
struct Traits {
  static constexpr size_t kWords = (size_t{0} + ... + Arg<A>::kWords);
  static constexpr std::array<char, sizeof...(A)> kCodes = {Arg<A>::kCode...};
};

template <typename R, typename... A>
constexpr Traits<R, A...> TraitsOf(R (*)(Driver&, A...)) {
  return {};
}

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
    if constexpr (std::is_same_v<R, FarPtr>) return {r.off, r.seg};
    else return {static_cast<uint16_t>(r), 0};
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

// A built entry; its argument letters must agree with the routine's
// parameters, or the table does not compile.
template <auto Fn>
constexpr EntryInfo Entry(uint8_t index, std::string_view name, std::string_view args,
                          StringForm strings = StringForm::kBytes) {
  constexpr auto codes = decltype(binding::TraitsOf(Fn))::kCodes;
  if (args.size() != codes.size()) throw "argument count differs from the routine's parameters";
  for (size_t i = 0; i < codes.size(); ++i)
    if (args[i] != codes[i]) throw "argument kind differs from the routine's parameter";
  return {index, name, args, binding::ResultOf(Fn), strings, binding::RoutineOf<Fn>(Fn)};
}

}  // namespace svga
