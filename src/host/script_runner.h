// Plays checked call-script lines on a Session, as a host does, and prints
// what the calls gave.
#pragma once

#include <svga1024/session.h>

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

#include "host/exit_status.h"
#include "host/output_file.h"
#include "host/script_parser.h"

namespace svga::host {

// Plays lines on a session whose driver is loaded and whose handshake is
// made. Result lines go to `out`, as do dumps and PNGs to "-". A failure's
// code is kExitFault for a call or handshake that faulted, kExitError for
// an output that could not be written. The files it writes are one group
// (see host/output_file.h): none is in place before CommitFiles.
class ScriptRunner {
 public:
  ScriptRunner(svga1024::Session& session, std::ostream& out) : session_(session), out_(out), files_(out) {}

  // Every line in turn, up to the first that fails; that failure's message
  // starts with "line N: ".
  svga1024::Status Run(std::span<const ScriptLine> lines);
  svga1024::Status RunLine(const ScriptLine& line);
  svga1024::Status Dump(const std::string& file);
  svga1024::Status Png(const std::string& file);
  // Writes `text` (a recorded trace) to `file`.
  svga1024::Status Text(const std::string& file, const std::string& text);
  // Puts every file written so far in place.
  svga1024::Status CommitFiles();

 private:
  svga1024::Status WriteTo(const std::string& file, const OutputWriter& write);

  svga1024::Session& session_;
  std::ostream& out_;
  OutputGroup files_;
};

}  // namespace svga::host
