#include "host/script_runner.h"

#include <ostream>

#include "host/screen.h"
#include "host/session_internal.h"

namespace svga::host {

namespace {

using svga1024::Error;
using svga1024::SessionAccess;
using svga1024::Status;

Error Fault(std::string message) { return {std::move(message), kExitFault}; }
Error Unwritable(std::string message) { return {std::move(message), kExitError}; }

}  // namespace

Status ScriptRunner::Run(std::span<const ScriptLine> lines) {
  for (const ScriptLine& line : lines) {
    const Status s = RunLine(line);
    if (!s.ok()) return Error{"line " + std::to_string(line.number) + ": " + s.error(), s.code()};
  }
  return {};
}

Status ScriptRunner::RunLine(const ScriptLine& line) {
  svga1024::Session::Impl* impl = SessionAccess::Find(session_);
  if (!impl) return Fault(svga1024::MovedFrom().message);
  if (line.entry) {
    const svga1024::Result<svga1024::CallOutput> r = impl->CallParsed(line);
    if (!r.ok()) return Fault(r.error());
    if (!r->text.empty()) out_ << r->text << '\n';
    return {};
  }
  switch (line.command) {
    case RunnerCommand::kDump: return Dump(line.file);
    case RunnerCommand::kPng: return Png(line.file);
    case RunnerCommand::kHandshake: {
      const svga1024::Result<svga1024::HandshakeInfo> r = session_.Handshake(line.value);
      if (!r.ok()) return Fault(r.error());
      out_ << "!handshake -> " << r->result << " [" << HexBytes(r->record) << "]\n";
      return {};
    }
    case RunnerCommand::kBios: {
      const svga1024::BiosState b = session_.Bios();
      out_ << "!bios -> mode=" << Hex2(b.mode) << " page=" << unsigned{b.page} << " cursor=" << unsigned{b.cursorRow}
           << ',' << unsigned{b.cursorColumn} << '\n';
      return {};
    }
    case RunnerCommand::kScratch: {
      const std::optional<std::vector<uint8_t>> bytes = session_.ScratchBytes(line.value, line.count);
      if (!bytes) out_ << "!scratch -> none\n";
      else out_ << "!scratch -> " << HexBytes(*bytes) << '\n';
      return {};
    }
    case RunnerCommand::kLargest: out_ << "!largest -> " << session_.LargestFree() << '\n'; return {};
    case RunnerCommand::kConsole: out_ << "!console -> " << QuoteBytes(session_.Console()) << '\n'; return {};
  }
  return {};
}

// Every output file of the runner is written here: "-" is standard output,
// anything else whole or not at all, and in place only once CommitFiles
// puts the group there. The group's errors carry kExitError.
Status ScriptRunner::WriteTo(const std::string& file, const OutputWriter& write) { return files_.Write(file, write); }

Status ScriptRunner::CommitFiles() { return files_.Commit(); }

Status ScriptRunner::Dump(const std::string& file) {
  const svga1024::Session::Impl* impl = SessionAccess::Find(session_);
  if (!impl) return Unwritable(svga1024::MovedFrom().message);
  return WriteTo(file, [&](std::ostream& o) -> Status {
    WriteDump(impl->pc->adapter, o);
    if (!o) return Error{};
    return {};
  });
}

Status ScriptRunner::Png(const std::string& file) {
  return WriteTo(file, [&](std::ostream& o) { return session_.WritePng(o); });
}

Status ScriptRunner::Text(const std::string& file, const std::string& text) {
  return WriteTo(file, [&](std::ostream& o) -> Status {
    o.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!o) return Error{};
    return {};
  });
}

}  // namespace svga::host
