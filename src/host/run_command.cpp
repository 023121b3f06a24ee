#include "host/run_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

#include "host/host.h"
#include "host/output_file.h"
#include "host/script_parser.h"
#include "host/script_runner.h"
#include "host/session_internal.h"

namespace svga::host {

namespace {

using svga1024::Session;
using svga1024::SessionAccess;

// The outputs the options ask for, and what the run reads.
std::vector<NamedOutput> OptionOutputs(const RunOptions& options) {
  return {{"--dump", options.dumpFile}, {"--png", options.pngFile}, {"--trace", options.traceFile}};
}

std::vector<std::string> Inputs(const RunOptions& options) {
  std::vector<std::string> inputs = options.inputs;
  inputs.push_back(options.session.driverPath);
  return inputs;
}

}  // namespace

int PlayScript(std::string_view name, std::string_view text, const RunOptions& options,
               const std::function<Session*(std::ostream& err)>& start, std::ostream& out, std::ostream& err) {
  const std::string prefix(name);
  // The script is checked whole, one line at a time, before anything runs,
  // and played in a second walk: the memory it takes is the text's and one
  // line's, whatever its length. Every file the run will write is noted for
  // the check below.
  bool ok = true;
  std::vector<NamedOutput> outputs = OptionOutputs(options);
  ForEachLine(
      text,
      [&](ScriptLine& line) {
        if (line.entry || (line.command != RunnerCommand::kDump && line.command != RunnerCommand::kPng))
          return true;
        const bool png = line.command == RunnerCommand::kPng;
        if (png && !PngAvailable()) {
          err << prefix << ':' << line.number << ": error: PNG output is not available here\n";
          ok = false;
        }
        outputs.push_back({(png ? "!png on line " : "!dump on line ") + std::to_string(line.number), line.file});
        return true;
      },
      [&](int number, std::string&& message) {
        err << prefix << ':' << number << ": error: " << message << '\n';
        ok = false;
      });
  if (!ok) return kExitError;
  if (const svga1024::Status checked = CheckOutputs(outputs, Inputs(options)); !checked.ok()) {
    err << prefix << ": error: " << checked.error() << '\n';
    return kExitError;
  }
  if (!options.pngFile.empty() && !PngAvailable()) {
    err << prefix << ": error: PNG output is not available here\n";
    return kExitError;
  }

  Session* session = start(err);
  if (!session) return kExitError;
  if (!options.traceFile.empty()) session->StartRecording();

  ScriptRunner runner(*session, out);
  ScriptRunner::Failure f;
  ForEachLine(
      text,
      [&](ScriptLine& line) {
        f = runner.RunLine(line);
        if (f.line == 0 && f.outcome != ScriptRunner::Outcome::kOk) f.line = line.number;
        return f.outcome == ScriptRunner::Outcome::kOk;
      },
      [](int, std::string&&) {});
  const bool ran = f.outcome == ScriptRunner::Outcome::kOk;
  if (ran && !options.dumpFile.empty()) f = runner.Dump(options.dumpFile);
  if (f.outcome == ScriptRunner::Outcome::kOk && !options.pngFile.empty()) f = runner.Png(options.pngFile);
  // The trace is written after a fault too: replayed, it faults the same way.
  if (!options.traceFile.empty() && f.outcome != ScriptRunner::Outcome::kUnwritable) {
    const svga1024::Result<std::string> trace = session->Recording(options.traceFile);
    const ScriptRunner::Failure t =
        trace.ok() ? runner.Text(options.traceFile, *trace)
                   : ScriptRunner::Failure{ScriptRunner::Outcome::kUnwritable, 0, "--trace: " + trace.error()};
    if (t.outcome != ScriptRunner::Outcome::kOk) f = t;
  }
  out.flush();
  if (f.outcome == ScriptRunner::Outcome::kOk && !out)
    f = {ScriptRunner::Outcome::kUnwritable, 0, "cannot write to standard output"};
  // The files go in place together, once every output is complete.
  if (f.outcome != ScriptRunner::Outcome::kUnwritable) {
    const ScriptRunner::Failure committed = runner.CommitFiles();
    if (committed.outcome != ScriptRunner::Outcome::kOk) f = committed;
  }
  switch (f.outcome) {
    case ScriptRunner::Outcome::kOk: return kExitOk;
    case ScriptRunner::Outcome::kUnwritable:
      // Calls have run by now, and their lines are printed: the message says
      // so, since exit status 2 alone reads as "nothing was called".
      err << prefix << ": error: " << f.message;
      if (f.line != 0) err << " (after the calls before line " << f.line << " ran)\n";
      else err << " (after the calls ran)\n";
      return kExitError;
    case ScriptRunner::Outcome::kFault:
      err << prefix << ':' << f.line << ": error: " << f.message << '\n';
      return kExitFault;
  }
  return kExitFault;
}

int RunScript(std::string_view name, std::string_view text, const RunOptions& options, std::ostream& out,
              std::ostream& err) {
  std::optional<Session> session;
  return PlayScript(
      name, text, options,
      [&](std::ostream& e) -> Session* {
        svga1024::OpenError why;
        std::unique_ptr<Session::Impl> impl = Session::Impl::Make(options.session, nullptr, why);
        if (!impl) {
          switch (why.stage) {
            case svga1024::OpenStage::kLoad: e << "svga1024: error: cannot load the driver: "; break;
            case svga1024::OpenStage::kHandshake: e << "svga1024: error: the handshake failed: "; break;
            case svga1024::OpenStage::kFreeParagraphs: e << "svga1024: error: --free-paragraphs: "; break;
          }
          e << why.detail << '\n';
          return nullptr;
        }
        session.emplace(SessionAccess::Wrap(std::move(impl)));
        return &*session;
      },
      out, err);
}

// The script is read here, whole: a path, or "-" for standard input. Reads
// go straight to the descriptor, so a read error (a closed standard input,
// a directory, a file the system cannot read) is a message, not an
// exception, and input without end stops at the size limit.
bool ReadScript(const std::string& path, std::string& text, std::ostream& err) {
  std::string why;
  if (path == "-") {
    if (!ReadDescriptor(STDIN_FILENO, kMaxScriptBytes, text, why)) {
      err << "-: error: cannot read the script from standard input: " << why << '\n';
      return false;
    }
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ReadDescriptor(fd, kMaxScriptBytes, text, why);
  if (fd < 0) why = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (!read) {
    err << path << ": error: cannot read the script: " << why << '\n';
    return false;
  }
  return true;
}

int RunScriptFile(const std::string& path, const RunOptions& options, std::ostream& out, std::ostream& err) {
  RunOptions run = options;
  run.inputs.push_back(path);
  // Before anything is read: an output that would replace the script or
  // the driver, or another output, is refused.
  if (const svga1024::Status checked = CheckOutputs(OptionOutputs(run), Inputs(run)); !checked.ok()) {
    err << path << ": error: " << checked.error() << '\n';
    return kExitError;
  }
  std::string text;
  if (!ReadScript(path, text, err)) return kExitError;
  return RunScript(path, text, run, out, err);
}

}  // namespace svga::host
