// What the host layer and the tests see of a Session beyond its public
// header: the machine, the host, and the one call path that typed calls,
// calls by name and the script runner share.
#pragma once

#include <svga1024/session.h>

#include <array>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script_parser.h"

namespace svga1024 {

// Where an Open failed, so that the `run` command can word its messages.
enum class OpenStage : uint8_t { kLoad, kHandshake, kFreeParagraphs };
struct OpenError {
  OpenStage stage = OpenStage::kLoad;
  std::string detail;
};

// The largest number of pointer arguments an entry takes.
inline constexpr size_t kMaxPointerArgs = 4;

struct Session::Impl {
  SessionOptions options;
  // The driver file's bytes, kept so that RunScript can start over.
  std::shared_ptr<const std::vector<uint8_t>> driverFile;
  std::unique_ptr<svga::platform::Machine> pc;
  std::unique_ptr<svga::host::Host> host;
  HandshakeInfo handshake;

  bool recording = false;
  std::vector<std::string> recorded;
  std::string recordingProblem;  // the first call that cannot be recorded

  // A fresh PC with the driver loaded, the handshake made and the free
  // memory left as `options` ask.
  static std::unique_ptr<Impl> Make(const SessionOptions& options,
                                    std::shared_ptr<const std::vector<uint8_t>> driverFile, OpenError& error);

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
  void Record(std::string line);
};

// For the host layer and tests: the parts of a session behind its header.
struct SessionAccess {
  static Session::Impl& Of(Session& s) { return *s.impl_; }
  static const Session::Impl& Of(const Session& s) { return *s.impl_; }
  static Session Wrap(std::unique_ptr<Session::Impl> impl) { return Session(std::move(impl)); }
  // The PNG of the screen into a stream; false with a message (also in a
  // build without libpng).
  static bool WritePng(const Session& s, std::ostream& out, std::string& error);
  // Replaces the session's PC with a fresh one made with its options.
  static Status Restart(Session& s);
};

// The driver image built into the library.
std::span<const uint8_t> BuiltinDriverImage();

}  // namespace svga1024
