// The `svga1024 run` command over a script: read it, check it whole, open a
// session, play it and write the outputs.
#pragma once

#include <svga1024/session.h>

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "host/script_runner.h"

namespace svga::host {

struct RunOptions {
  svga1024::SessionOptions session;  // driverPath empty: the driver built into the library
  std::string dumpFile;              // empty: none; "-": standard output
  std::string pngFile;
  std::string traceFile;  // the calls made, as a call script
  // Files the run reads besides the driver (the script), which no output
  // may name.
  std::vector<std::string> inputs;
};

// Whether this build writes PNGs.
bool PngAvailable();

// The whole `run` command over a script text: checks it, opens a session
// (loads the driver, makes the handshake, leaves the free memory asked
// for), plays the lines and writes the final dump, PNG and trace. `name`
// prefixes every error.
int RunScript(std::string_view name, std::string_view text, const RunOptions& options, std::ostream& out,
              std::ostream& err);
// The same, reading the script from `path` ("-": standard input), once the
// outputs are checked against each other and the inputs.
int RunScriptFile(const std::string& path, const RunOptions& options, std::ostream& out, std::ostream& err);
// The largest script `run` reads: far above the trace of any real board
// (hundreds of thousands of calls take tens of megabytes), far below what
// would exhaust memory.
inline constexpr size_t kMaxScriptBytes = size_t{1} << 30;

// Reads a script from `path` ("-": standard input), at most
// kMaxScriptBytes; the error is the line `run` prints for it.
svga1024::Result<std::string> ReadScript(const std::string& path);
// The same as RunScript on a session that `start` provides once the script
// and the output files are checked; its error is the message `run` prints.
int PlayScript(std::string_view name, std::string_view text, const RunOptions& options,
               const std::function<svga1024::Result<svga1024::Session*>()>& start, std::ostream& out,
               std::ostream& err);

}  // namespace svga::host
