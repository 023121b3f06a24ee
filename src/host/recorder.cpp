// The recorder: every call made through a session kept as a call-script
// line, and the recording written out as a script that replays it.
#include <svga1024/session.h>

#include "host/session_internal.h"

namespace svga1024 {

namespace {

// A word as a call-script token gives it in hex.
std::string HexToken(uint16_t v) { return "0x" + svga::host::Hex4(v); }

// A word or path for a shell command line in a comment; empty when it
// holds bytes a comment line cannot carry.
std::optional<std::string> ShellWord(std::string_view s) {
  bool plain = !s.empty();
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_./-+,:=@%").find(ch) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return std::string(s);
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

}  // namespace

void Recorder::Call(const svga::EntryInfo& entry, std::span<const svga::host::ScriptArg> args) {
  std::string line(entry.name);
  for (const svga::host::ScriptArg& a : args) line += ' ' + svga::host::ArgToken(a, entry.strings);
  Add(std::move(line));
}

void Recorder::Words(const svga::EntryInfo& entry, std::span<const uint16_t> words) {
  if (entry.args.find('p') != std::string_view::npos || words.size() != entry.ArgWords()) {
    if (problem.empty())
      problem = "call " + std::to_string(lines.size() + 1) + " (" + std::string(entry.name) +
                ") was made with raw words that a call script cannot express";
    return;
  }
  std::string line(entry.name);
  for (uint16_t w : words) line += ' ' + std::to_string(static_cast<int16_t>(w));
  Add(std::move(line));
}

void Recorder::Handshake(uint16_t magic) { Add("!handshake " + HexToken(magic)); }

void Session::StartRecording() {
  if (!impl_) return;
  impl_->recorder = Recorder();
  impl_->recorder.on = true;
}

void Session::StopRecording() {
  if (impl_) impl_->recorder.on = false;
}

bool Session::IsRecording() const { return impl_ && impl_->recorder.on; }

Result<std::string> Session::Recording(std::string_view scriptName) const {
  if (!impl_) return MovedFrom();
  const Impl& impl = *impl_;
  if (!impl.recorder.problem.empty()) return Error{"the recording cannot be replayed: " + impl.recorder.problem};
  const std::optional<std::string> name = ShellWord(scriptName);
  if (!name) return Error{"the script name cannot be written in the recording's comment line"};
  std::string command = "svga1024 run " + *name + " --magic " + HexToken(impl.options.magic);
  if (impl.options.freeParagraphs) command += " --free-paragraphs " + std::to_string(*impl.options.freeParagraphs);
  if (!impl.options.driverPath.empty()) {
    const std::optional<std::string> driver = ShellWord(impl.options.driverPath);
    if (!driver) return Error{"the driver path cannot be written in the recording's comment line"};
    command += " --driver " + *driver;
  }
  std::string text = "# Calls recorded by svga1024 " + std::string(Version()) + "; replay with:\n#   " + command + "\n";
  size_t bytes = text.size();
  for (const std::string& line : impl.recorder.lines) bytes += line.size() + 1;
  text.reserve(bytes);
  for (const std::string& line : impl.recorder.lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace svga1024
