// What the host layer and the tests see of a Session beyond its public
// header: the machine, the host, the recorder, and the one call path that
// typed calls, calls by name and the script runner share.
#pragma once

#include <svga1024/session.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script_parser.h"

namespace svga1024 {

// The codes of a failed Impl::Make: where the opening failed, so that the
// `run` command and Session::Open can word their messages.
enum OpenStage : int { kOpenLoad = 1, kOpenHandshake, kOpenFreeParagraphs };

// The largest number of pointer arguments an entry takes.
inline constexpr size_t kMaxPointerArgs = 4;

// What a moved-from session's calls give.
[[gnu::cold]] Error MovedFrom();

// A call line parsed on its own: an error when it holds a newline or does
// not parse; a blank line or one of only a comment has no lines.
Result<svga::host::Script> ParseCallLine(std::string_view line);

// The calls made through a session, as call-script lines.
struct Recorder {
  bool on = false;
  std::vector<std::string> lines;
  std::string problem;  // the first call that cannot be recorded

  void Add(std::string line) { lines.push_back(std::move(line)); }
  // The lines of a call with placed arguments, of CallWords and of the
  // handshake command.
  void Call(const svga::EntryInfo& entry, std::span<const svga::host::ScriptArg> args);
  void Words(const svga::EntryInfo& entry, std::span<const uint16_t> words);
  void Handshake(uint16_t magic);
};

struct Session::Impl {
  SessionOptions options;
  // The driver file's bytes, kept so that RunScript can start over.
  std::shared_ptr<const std::vector<uint8_t>> driverFile;
  std::unique_ptr<svga::platform::Machine> pc;
  std::unique_ptr<svga::host::Host> host;
  HandshakeInfo handshake;
  Recorder recorder;

  // A fresh PC with the driver loaded, the handshake made and the free
  // memory left as `options` ask; the error's code is an OpenStage.
  static Result<std::unique_ptr<Impl>> Make(const SessionOptions& options,
                                            std::shared_ptr<const std::vector<uint8_t>> driverFile);

  struct Done {
    Registers registers;
    std::array<svga::platform::FarPtr, kMaxPointerArgs> pointers{};  // where each pointer argument was placed
    size_t pointerCount = 0;
  };
  // Places the pointer arguments in fresh host memory, records the call and
  // makes it. `args` must match the entry's argument letters.
  Result<Done> Invoke(const svga::EntryInfo& entry, std::span<const svga::host::ScriptArg> args);
  // A parsed call line, with the text `svga1024 run` prints for it.
  Result<CallOutput> CallParsed(const svga::host::ScriptLine& line);
  Result<HandshakeInfo> MakeHandshake(uint16_t magic, bool record);
};

// For the host layer and tests: the parts of a session behind its header.
struct SessionAccess {
  // The parts of a session that is not moved from.
  static Session::Impl& Of(Session& s) { return *s.impl_; }
  static const Session::Impl& Of(const Session& s) { return *s.impl_; }
  // The same, or null for a moved-from session.
  static Session::Impl* Find(Session& s) { return s.impl_.get(); }
  static const Session::Impl* Find(const Session& s) { return s.impl_.get(); }
  static Session Wrap(std::unique_ptr<Session::Impl> impl) { return Session(std::move(impl)); }
  // Replaces the session's PC with a fresh one made with its options.
  static Status Restart(Session& s);
};

// The driver image built into the library.
std::span<const uint8_t> BuiltinDriverImage();

}  // namespace svga1024
