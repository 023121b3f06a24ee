// Call scripts played on a Session as `svga1024 run` plays them: the calls,
// and the runner's commands around them (!dump, !png, !handshake, !bios,
// !scratch, !largest, !console). The player sits above Session and reaches
// the driver only through it.
//
//     svga1024::Result<svga1024::RunOutput> run = svga1024::RunScript(session, text, "demo.calls");
//     if (run.ok()) std::fputs(run->out.c_str(), stdout);
#pragma once

#include <svga1024/session.h>

#include <string>
#include <string_view>

namespace svga1024 {

// A whole call script played as `svga1024 run` plays it.
struct RunOutput {
  std::string out;     // what `run` writes to standard output
  std::string err;     // what it writes to standard error
  int exitStatus = 0;  // 0 done, 1 a call failed, 2 an error before any call or in an output file
};

// Files RunScript writes after the last line, as `run --dump` and `--png`
// do ("-": into RunOutput::out).
struct RunFiles {
  std::string dumpFile;
  std::string pngFile;
};

// One call-script line, a call or a runner command; the output is what
// `svga1024 run` prints for it. A blank or comment line gives an empty
// output. Errors: those of Session::CallLine, and a runner command that
// fails (an unwritable !dump file, a faulting !handshake).
Result<CallOutput> PlayLine(Session& session, std::string_view line);

// Plays a call script exactly as `svga1024 run` does: the script is checked
// whole, then played on a fresh PC with the session's options (the session
// starts over; what earlier calls did is gone), then `files` are written.
// The session's screen and memory afterwards are those of the script's run,
// also when a call faulted. Fails only when the fresh PC cannot be made.
Result<RunOutput> RunScript(Session& session, std::string_view scriptText, std::string_view scriptName,
                            const RunFiles& files = {});

}  // namespace svga1024
