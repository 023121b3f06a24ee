// Plays checked call-script lines on a Session, as a host does, and prints
// what the calls gave.
#pragma once

#include <svga1024/session.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "host/script_parser.h"

namespace svga::host {

// Exit statuses of `run`, which are also the codes of the runner's errors.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;  // a call failed after calls were made
// An error in the script, the options or the files: nothing was called and
// no file written; or an output that failed after the calls ran (its file is
// left as it was).
inline constexpr int kExitError = 2;

// Plays lines on a session whose driver is loaded and whose handshake is
// made. Result lines go to `out`, as do dumps and PNGs to "-". A failure's
// code is kExitFault for a call or handshake that faulted, kExitError for
// an output that could not be written.
class ScriptRunner {
 public:
  ScriptRunner(svga1024::Session& session, std::ostream& out) : session_(session), out_(out) {}

  // Every line in turn, up to the first that fails; that failure's message
  // starts with "line N: ".
  svga1024::Status Run(std::span<const ScriptLine> lines);
  svga1024::Status RunLine(const ScriptLine& line);
  svga1024::Status Dump(const std::string& file);
  svga1024::Status Png(const std::string& file);
  // Writes `text` (a recorded trace) to `file`.
  svga1024::Status Text(const std::string& file, const std::string& text);

 private:
  svga1024::Status WriteTo(const std::string& file,
                           const std::function<svga1024::Status(std::ostream&)>& write);

  svga1024::Session& session_;
  std::ostream& out_;
};

}  // namespace svga::host
