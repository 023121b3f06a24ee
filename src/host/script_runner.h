// Plays checked call-script lines on a Session, as a host does, and prints
// what the calls gave.
#pragma once

#include <svga1024/session.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/output_file.h"
#include "host/script_parser.h"

namespace svga::host {

// Plays lines on a session whose driver is loaded and whose handshake is
// made. Result lines go to `out`, as do dumps and PNGs to "-". The files it
// writes are one group (see host/output_file.h): none is in place before
// CommitFiles.
class ScriptRunner {
 public:
  ScriptRunner(svga1024::Session& session, std::ostream& out) : session_(session), out_(out), files_(out) {}

  enum class Outcome : uint8_t { kOk, kFault, kUnwritable };
  struct Failure {
    Outcome outcome = Outcome::kOk;
    int line = 0;  // the script line that failed, 0 for the final outputs
    std::string message;
  };

  Failure Run(std::span<const ScriptLine> lines);
  Failure RunLine(const ScriptLine& line);
  Failure Dump(const std::string& file);
  Failure Png(const std::string& file);
  // Writes `text` (a recorded trace) to `file`.
  Failure Text(const std::string& file, const std::string& text);
  // Puts every file written so far in place.
  Failure CommitFiles();

 private:
  Failure WriteTo(const std::string& file, const OutputWriter& write);

  svga1024::Session& session_;
  std::ostream& out_;
  OutputGroup files_;
};

}  // namespace svga::host
