// The player: call scripts and their runner commands played on a Session,
// above it, through the script runner and the run command.
#include <svga1024/player.h>

#include <sstream>

#include "host/run_command.h"
#include "host/script_parser.h"
#include "host/script_runner.h"
#include "host/session_internal.h"

namespace svga1024 {

Result<CallOutput> PlayLine(Session& session, std::string_view line) {
  Session::Impl* impl = SessionAccess::Find(session);
  if (!impl) return MovedFrom();
  const Result<svga::host::Script> script = ParseCallLine(line);
  if (!script.ok()) return Error{script.error()};
  if (script->lines.empty()) return CallOutput{};
  const svga::host::ScriptLine& parsed = script->lines.front();
  if (parsed.entry) return impl->CallParsed(parsed);
  std::ostringstream out;
  svga::host::ScriptRunner runner(session, out);
  Status played = runner.RunLine(parsed);
  if (played.ok()) played = runner.CommitFiles();
  if (!played.ok()) return Error{played.error()};
  CallOutput o;
  o.text = out.str();
  if (!o.text.empty() && o.text.back() == '\n') o.text.pop_back();
  return o;
}

Result<RunOutput> RunScript(Session& session, std::string_view scriptText, std::string_view scriptName,
                            const RunFiles& files) {
  const Status restarted = SessionAccess::Restart(session);
  if (!restarted.ok()) return Error{restarted.error()};
  svga::host::RunOptions options;
  options.session = session.Options();
  options.dumpFile = files.dumpFile;
  options.pngFile = files.pngFile;
  std::ostringstream out, err;
  RunOutput o;
  o.exitStatus = svga::host::PlayScript(
      scriptName, scriptText, options, [&]() -> Result<Session*> { return &session; }, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

}  // namespace svga1024
