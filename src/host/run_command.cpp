#include "host/run_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "host/host.h"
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

// Whether `path` can be written without creating or changing anything now.
Status CheckWritable(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string shown = ShownToken(path, kShownPathBytes);
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) return Error{"cannot write " + shown + ": it is a directory"};
    if (::access(path.c_str(), W_OK) != 0) return Error{"cannot write " + shown + ": " + std::strerror(errno)};
    return {};
  }
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (!fs::is_directory(dir, ec))
    return Error{"cannot write " + shown + ": no directory " + ShownToken(dir.string(), kShownPathBytes)};
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return Error{"cannot write " + shown + ": " + std::strerror(errno)};
  return {};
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
  std::vector<std::string> files;
  ForEachLine(
      text,
      [&](ScriptLine& line) {
        if (line.entry || (line.command != RunnerCommand::kDump && line.command != RunnerCommand::kPng))
          return true;
        if (line.command == RunnerCommand::kPng && !PngAvailable()) {
          err << prefix << ':' << line.number << ": error: PNG output is not available here\n";
          ok = false;
        }
        files.push_back(line.file);
        return true;
      },
      [&](int number, std::string&& message) {
        err << prefix << ':' << number << ": error: " << message << '\n';
        ok = false;
      });
  if (!ok) return kExitError;

  for (const std::string* f : {&options.dumpFile, &options.pngFile, &options.traceFile})
    if (!f->empty()) files.push_back(*f);
  bool writable = true;
  for (const std::string& file : files) {
    if (file == "-") continue;
    if (const Status checked = CheckWritable(file); !checked.ok()) {
      err << prefix << ": error: " << checked.error() << '\n';
      writable = false;
    }
  }
  if (!writable) return kExitError;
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
  const Result<std::string> text = ReadScript(path);
  if (!text.ok()) {
    err << text.error() << '\n';
    return kExitError;
  }
  return RunScript(path, *text, options, out, err);
}

}  // namespace svga::host
