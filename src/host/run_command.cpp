#include "host/run_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "host/host.h"
#include "host/output_file.h"
#include "host/script_parser.h"
#include "host/script_runner.h"
#include "host/session_internal.h"

namespace svga::host {

namespace {

using svga1024::Error;
using svga1024::Result;
using svga1024::Session;
using svga1024::SessionAccess;
using svga1024::Status;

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
               const std::function<Result<Session*>()>& start, std::ostream& out, std::ostream& err) {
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
        if (line.entry || (line.command != RunnerCommand::kDump && line.command != RunnerCommand::kPng)) return true;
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
  if (const Status checked = CheckOutputs(outputs, Inputs(options)); !checked.ok()) {
    err << prefix << ": error: " << checked.error() << '\n';
    return kExitError;
  }
  if (!options.pngFile.empty() && !PngAvailable()) {
    err << prefix << ": error: PNG output is not available here\n";
    return kExitError;
  }

  const Result<Session*> started = start();
  if (!started.ok()) {
    err << started.error() << '\n';
    return kExitError;
  }
  Session& session = **started;
  if (!options.traceFile.empty()) session.StartRecording();

  // The first failure, with its line (0 for the outputs after the last line).
  ScriptRunner runner(session, out);
  Status f;
  int failedLine = 0;
  ForEachLine(
      text,
      [&](ScriptLine& line) {
        f = runner.RunLine(line);
        if (!f.ok()) failedLine = line.number;
        return f.ok();
      },
      [](int, std::string&&) {});
  if (f.ok() && !options.dumpFile.empty()) f = runner.Dump(options.dumpFile);
  if (f.ok() && !options.pngFile.empty()) f = runner.Png(options.pngFile);
  // The trace is written after a fault too: replayed, it faults the same way.
  if (!options.traceFile.empty() && f.code() != kExitError) {
    const Result<std::string> trace = session.Recording(options.traceFile);
    Status t = trace.ok() ? runner.Text(options.traceFile, *trace)
                          : Status(Error{"--trace: " + trace.error(), kExitError});
    if (!t.ok()) {
      f = std::move(t);
      failedLine = 0;
    }
  }
  out.flush();
  if (f.ok() && !out) f = Error{"cannot write to standard output", kExitError};
  // The files go in place together, once every output is complete.
  if (f.code() != kExitError) {
    if (Status committed = runner.CommitFiles(); !committed.ok()) {
      f = std::move(committed);
      failedLine = 0;
    }
  }
  if (f.ok()) return kExitOk;
  if (f.code() == kExitError) {
    // Calls have run by now, and their lines are printed: the message says
    // so, since exit status 2 alone reads as "nothing was called".
    err << prefix << ": error: " << f.error();
    if (failedLine != 0) err << " (after the calls before line " << failedLine << " ran)\n";
    else err << " (after the calls ran)\n";
    return kExitError;
  }
  err << prefix << ':' << failedLine << ": error: " << f.error() << '\n';
  return kExitFault;
}

int RunScript(std::string_view name, std::string_view text, const RunOptions& options, std::ostream& out,
              std::ostream& err) {
  std::optional<Session> session;
  return PlayScript(
      name, text, options,
      [&]() -> Result<Session*> {
        Result<std::unique_ptr<Session::Impl>> impl = Session::Impl::Make(options.session, nullptr);
        if (!impl.ok()) {
          // The handshake's error says what failed on its own.
          const char* what = impl.code() == svga1024::kOpenLoad             ? "cannot load the driver: "
                             : impl.code() == svga1024::kOpenFreeParagraphs ? "--free-paragraphs: "
                                                                            : "";
          return Error{"svga1024: error: " + std::string(what) + impl.error()};
        }
        session.emplace(SessionAccess::Wrap(std::move(impl).value()));
        return &*session;
      },
      out, err);
}

// The script is read here, whole: a path, or "-" for standard input. Reads
// go straight to the descriptor, so a read error (a closed standard input,
// a directory, a file the system cannot read) is a message, not an
// exception, and input without end stops at the size limit.
Result<std::string> ReadScript(const std::string& path) {
  if (path == "-") {
    Result<std::string> text = ReadDescriptor(STDIN_FILENO, kMaxScriptBytes);
    if (!text.ok()) return Error{"-: error: cannot read the script from standard input: " + text.error()};
    return text;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{path + ": error: cannot read the script: " + std::strerror(errno)};
  Result<std::string> text = ReadDescriptor(fd, kMaxScriptBytes);
  ::close(fd);
  if (!text.ok()) return Error{path + ": error: cannot read the script: " + text.error()};
  return text;
}

int RunScriptFile(const std::string& path, const RunOptions& options, std::ostream& out, std::ostream& err) {
  RunOptions run = options;
  run.inputs.push_back(path);
  // Before anything is read: an output that would replace the script or
  // the driver, or another output, is refused.
  if (const Status checked = CheckOutputs(OptionOutputs(run), Inputs(run)); !checked.ok()) {
    err << path << ": error: " << checked.error() << '\n';
    return kExitError;
  }
  const Result<std::string> text = ReadScript(path);
  if (!text.ok()) {
    err << text.error() << '\n';
    return kExitError;
  }
  return RunScript(path, *text, run, out, err);
}

}  // namespace svga::host
