#include "host/script_runner.h"

#include <ostream>

#include "host/screen.h"
#include "host/session_internal.h"

namespace svga::host {

namespace {

using svga1024::Session;
using svga1024::SessionAccess;

ScriptRunner::Failure Fault(int line, std::string message) {
  return {ScriptRunner::Outcome::kFault, line, std::move(message)};
}

}  // namespace

ScriptRunner::Failure ScriptRunner::Run(std::span<const ScriptLine> lines) {
  for (const ScriptLine& line : lines) {
    Failure f = RunLine(line);
    if (f.outcome != Outcome::kOk) {
      if (f.line == 0 && f.outcome == Outcome::kFault) f.line = line.number;
      return f;
    }
  }
  return {};
}

ScriptRunner::Failure ScriptRunner::RunLine(const ScriptLine& line) {
  if (line.entry) {
    const svga1024::Result<svga1024::CallOutput> r = SessionAccess::Of(session_).CallParsed(line);
    if (!r.ok()) return Fault(line.number, r.error());
    if (!r->text.empty()) out_ << r->text << '\n';
    return {};
  }
  switch (line.command) {
    case RunnerCommand::kDump: return Dump(line.file);
    case RunnerCommand::kPng: return Png(line.file);
    case RunnerCommand::kHandshake: {
      const svga1024::Result<svga1024::HandshakeInfo> r = session_.Handshake(line.value);
      if (!r.ok()) return Fault(0, r.error());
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

// Every output file of the runner is written here: "-" is standard output.
ScriptRunner::Failure ScriptRunner::WriteTo(const std::string& file, const OutputWriter& write) {
  const svga1024::Status written = files_.Write(file, write);
  if (!written.ok()) return {Outcome::kUnwritable, 0, written.error()};
  return {};
}

ScriptRunner::Failure ScriptRunner::CommitFiles() {
  const svga1024::Status committed = files_.Commit();
  if (!committed.ok()) return {Outcome::kUnwritable, 0, committed.error()};
  return {};
}

ScriptRunner::Failure ScriptRunner::Dump(const std::string& file) {
  return WriteTo(file, [&](std::ostream& o, std::string&) {
    WriteDump(SessionAccess::Of(session_).pc->adapter, o);
    return static_cast<bool>(o);
  });
}

ScriptRunner::Failure ScriptRunner::Png(const std::string& file) {
  return WriteTo(file, [&](std::ostream& o, std::string& why) { return SessionAccess::WritePng(session_, o, why); });
}

ScriptRunner::Failure ScriptRunner::Text(const std::string& file, const std::string& text) {
  return WriteTo(file, [&](std::ostream& o, std::string&) {
    o.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(o);
  });
}

}  // namespace svga::host
