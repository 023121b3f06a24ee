#include "host/script.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace svga::host {

namespace {

using Kind = ScriptArg::Kind;

constexpr uint8_t kOutFill = 0xEE;
constexpr size_t kOutBytes = 16;
constexpr size_t kOutShown = 8;
constexpr size_t kRecordBytes = 10;
constexpr size_t kCountedMax = 255;
constexpr uint32_t kScratchBytes = 0x4000;  // the driver's 16 KiB scratch buffer
constexpr std::string_view kScratchEntry = "GetScratchBuffer";

struct Token {
  std::string text;  // as written, or for a string its bytes after the escapes
  bool isString = false;
};

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex2(uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", b);
  return s;
}

// The bytes as "HH HH ...".
std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += Hex2(bytes[i]);
  }
  return s;
}

std::string Plural(size_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// Reads a string token from the opening quote at `i`; `i` ends after it.
bool ReadString(std::string_view line, size_t& i, std::string& bytes, std::string& error) {
  ++i;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      ++i;
      if (i < line.size() && !IsSeparator(line[i]) && line[i] != '#') {
        error = "text directly after the closing quote of a string";
        return false;
      }
      return true;
    }
    if (c != '\\') {
      bytes += c;
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) break;
    const char e = line[i + 1];
    i += 2;
    switch (e) {
      case '\\': bytes += '\\'; break;
      case '"': bytes += '"'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 'x': {
        const int hi = i < line.size() ? HexDigit(line[i]) : -1;
        const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          error = "\\x in a string needs two hex digits";
          return false;
        }
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        error = "unknown escape " + QuoteBytes(std::string{'\\', e}) + " in a string (\\\\, \\\", \\n, \\r, \\xHH)";
        return false;
    }
  }
  error = "string without its closing quote";
  return false;
}

// Splits a line into tokens at spaces and tabs, up to a comment.
bool SplitLine(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') return true;
    Token t;
    if (line[i] == '"') {
      t.isString = true;
      if (!ReadString(line, i, t.text, error)) return false;
    } else {
      const size_t start = i;
      while (i < line.size() && !IsSeparator(line[i]) && line[i] != '#') ++i;
      t.text = std::string(line.substr(start, i - start));
    }
    tokens.push_back(std::move(t));
  }
}

std::string Shown(const Token& t) { return t.isString ? QuoteBytes(t.text) : "'" + t.text + "'"; }

// A comma-separated list after "bytes:" or "words:".
std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    items.push_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

bool ParseByteList(std::string_view token, std::vector<uint8_t>& out, std::string& error) {
  const std::string_view list = token.substr(6);
  for (std::string_view item : SplitList(list)) {
    const int hi = item.size() == 2 ? HexDigit(item[0]) : -1;
    const int lo = item.size() == 2 ? HexDigit(item[1]) : -1;
    if (hi < 0 || lo < 0) {
      error = "malformed token '" + std::string(token) + "': bytes: takes two hex digits per byte, separated by commas";
      return false;
    }
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

bool ParseWordList(std::string_view token, std::vector<uint8_t>& out, std::string& error) {
  const std::string_view list = token.substr(6);
  for (std::string_view item : SplitList(list)) {
    std::string why;
    const std::optional<uint16_t> w = ParseWord(item, why);
    if (!w) {
      error = "malformed token '" + std::string(token) + "': " + why;
      return false;
    }
    out.push_back(static_cast<uint8_t>(*w));
    out.push_back(static_cast<uint8_t>(*w >> 8));
  }
  return true;
}

// A word that may not be negative (offsets and counts of runner commands).
std::optional<uint16_t> ParseCount(const Token& t, std::string_view what, std::string& error) {
  if (t.isString) {
    error = std::string(what) + " must be a number, not a string";
    return std::nullopt;
  }
  if (!t.text.empty() && t.text[0] == '-') {
    error = std::string(what) + " must not be negative";
    return std::nullopt;
  }
  return ParseWord(t.text, error);
}

std::string ArgKinds(std::string_view args) {
  std::string s;
  for (char c : args) {
    if (!s.empty()) s += ", ";
    s += c == 'p' ? "pointer" : "word";
  }
  return s;
}

bool ParseArg(const EntryInfo& entry, size_t position, const Token& t, ScriptArg& arg, std::string& error) {
  const bool wantPointer = entry.args[position] == 'p';
  const std::string where = "argument " + std::to_string(position + 1) + " of " + std::string(entry.name);
  if (t.isString) {
    arg.kind = Kind::kString;
    const std::string_view s = t.text;
    switch (entry.strings) {
      case StringForm::kCounted:
        if (s.size() > kCountedMax) {
          error = "string of " + std::to_string(s.size()) + " bytes is too long for a counted string (at most 255)";
          return false;
        }
        arg.bytes.push_back(static_cast<uint8_t>(s.size()));
        arg.bytes.insert(arg.bytes.end(), s.begin(), s.end());
        break;
      case StringForm::kZeroTerminated:
        arg.bytes.assign(s.begin(), s.end());
        arg.bytes.push_back(0);
        break;
      case StringForm::kBytes:
        arg.bytes.assign(s.begin(), s.end());
        break;
    }
  } else if (t.text == "out") {
    arg.kind = Kind::kOut;
    arg.bytes.assign(kOutBytes, kOutFill);
  } else if (t.text.starts_with("bytes:")) {
    arg.kind = Kind::kBytes;
    if (!ParseByteList(t.text, arg.bytes, error)) return false;
  } else if (t.text.starts_with("words:")) {
    arg.kind = Kind::kWords;
    if (!ParseWordList(t.text, arg.bytes, error)) return false;
  } else {
    arg.kind = Kind::kWord;
    const std::optional<uint16_t> w = ParseWord(t.text, error);
    if (!w) return false;
    arg.word = *w;
  }
  if (wantPointer && !arg.IsPointer()) {
    error = where + " is a far pointer, but " + Shown(t) + " is a word";
    return false;
  }
  if (!wantPointer && arg.IsPointer()) {
    error = where + " is a word, but " + Shown(t) + " gives a pointer";
    return false;
  }
  return true;
}

bool ParseCall(const std::vector<Token>& tokens, ScriptLine& line, std::string& error) {
  const std::string& name = tokens[0].text;
  const EntryInfo* entry = FindEntry(name);
  if (!entry) {
    error = "unknown entry '" + name + "'";
    return false;
  }
  if (!entry->Built()) {
    error = name + " is not built yet";
    return false;
  }
  const size_t given = tokens.size() - 1;
  if (given != entry->args.size()) {
    error = name + " takes " + Plural(entry->args.size(), "argument");
    if (!entry->args.empty()) error += " (" + ArgKinds(entry->args) + ")";
    error += ", " + std::to_string(given) + " given";
    return false;
  }
  line.entry = entry;
  line.args.resize(given);
  for (size_t i = 0; i < given; ++i)
    if (!ParseArg(*entry, i, tokens[i + 1], line.args[i], error)) return false;
  if (LineParagraphs(line) * 16 > HostMemory::Capacity()) {
    error = "the line's buffers need " + std::to_string(LineParagraphs(line) * 16) + " bytes of host memory, more than the " +
            std::to_string(HostMemory::Capacity()) + " there are";
    return false;
  }
  return true;
}

struct CommandSyntax {
  std::string_view name;
  RunnerCommand command;
  std::string_view operands;  // for messages
  size_t count;
};

constexpr CommandSyntax kCommands[] = {
    {"!dump", RunnerCommand::kDump, "FILE", 1},
    {"!png", RunnerCommand::kPng, "FILE", 1},
    {"!handshake", RunnerCommand::kHandshake, "MAGIC", 1},
    {"!bios", RunnerCommand::kBios, "", 0},
    {"!scratch", RunnerCommand::kScratch, "OFFSET COUNT", 2},
    {"!largest", RunnerCommand::kLargest, "", 0},
    {"!console", RunnerCommand::kConsole, "", 0},
};

bool ParseCommand(const std::vector<Token>& tokens, ScriptLine& line, std::string& error) {
  const std::string& name = tokens[0].text;
  const CommandSyntax* syntax = nullptr;
  for (const CommandSyntax& c : kCommands)
    if (c.name == name) syntax = &c;
  if (!syntax) {
    error = "unknown runner command '" + name + "' (!dump, !png, !handshake, !bios, !scratch, !largest, !console)";
    return false;
  }
  const size_t given = tokens.size() - 1;
  if (given != syntax->count) {
    error = name + " takes " + Plural(syntax->count, "operand");
    if (syntax->count) error += " (" + std::string(syntax->operands) + ")";
    error += ", " + std::to_string(given) + " given";
    return false;
  }
  line.command = syntax->command;
  switch (syntax->command) {
    case RunnerCommand::kDump:
    case RunnerCommand::kPng:
      line.file = tokens[1].text;
      if (line.file.empty()) {
        error = name + " needs a file name";
        return false;
      }
      return true;
    case RunnerCommand::kHandshake: {
      if (tokens[1].isString) {
        error = "the magic of !handshake must be a number, not a string";
        return false;
      }
      const std::optional<uint16_t> magic = ParseWord(tokens[1].text, error);
      if (!magic) return false;
      line.value = *magic;
      return true;
    }
    case RunnerCommand::kScratch: {
      const EntryInfo* e = FindEntry(kScratchEntry);
      if (!e || !e->Built()) {
        error = "!scratch needs the GetScratchBuffer entry, which is not built yet";
        return false;
      }
      const std::optional<uint16_t> offset = ParseCount(tokens[1], "the offset of !scratch", error);
      if (!offset) return false;
      const std::optional<uint16_t> count = ParseCount(tokens[2], "the count of !scratch", error);
      if (!count) return false;
      if (*count == 0 || uint32_t{*offset} + *count > kScratchBytes) {
        error = "!scratch " + std::to_string(*offset) + " " + std::to_string(*count) +
                " does not lie in the 16384-byte scratch buffer (count 1 or more, offset + count at most 16384)";
        return false;
      }
      line.value = *offset;
      line.count = *count;
      return true;
    }
    case RunnerCommand::kBios:
    case RunnerCommand::kLargest:
    case RunnerCommand::kConsole:
      return true;
  }
  return true;
}

bool ParseLine(std::string_view text, ScriptLine& line, bool& empty, std::string& error) {
  std::vector<Token> tokens;
  if (!SplitLine(text, tokens, error)) return false;
  empty = tokens.empty();
  if (empty) return true;
  if (tokens[0].isString) {
    error = "a line starts with an entry name or a runner command, not a string";
    return false;
  }
  if (tokens[0].text[0] == '!') return ParseCommand(tokens, line, error);
  return ParseCall(tokens, line, error);
}

// Whether `path` can be written without creating or changing anything now.
bool CheckWritable(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) {
      error = "cannot write '" + path + "': it is a directory";
      return false;
    }
    if (::access(path.c_str(), W_OK) != 0) {
      error = "cannot write '" + path + "': " + std::strerror(errno);
      return false;
    }
    return true;
  }
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (!fs::is_directory(dir, ec)) {
    error = "cannot write '" + path + "': no directory '" + dir.string() + "'";
    return false;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string ResultText(ResultKind kind, const platform::Registers& r) {
  switch (kind) {
    case ResultKind::kNone: return "-";
    case ResultKind::kWord: return std::to_string(r.ax);
    case ResultKind::kByte: return std::to_string(r.ax & 0xFF);
    case ResultKind::kFarPtr: {
      char s[10];
      std::snprintf(s, sizeof s, "%04X:%04X", r.dx, r.ax);
      return s;
    }
  }
  return "-";
}

ScriptRunner::Failure Fault(int line, std::string message) {
  return {ScriptRunner::Outcome::kFault, line, std::move(message)};
}

}  // namespace

std::optional<uint16_t> ParseWord(std::string_view token, std::string& error) {
  const std::string shown = "'" + std::string(token) + "'";
  const bool negative = token.starts_with('-');
  std::string_view digits = negative ? token.substr(1) : token;
  int base = 10;
  if (!negative && digits.starts_with("0x")) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) {
    error = shown + " is not a number (decimal, or hexadecimal with 0x)";
    return std::nullopt;
  }
  int64_t value = 0;
  for (char c : digits) {
    const int d = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) {
      error = shown + " is not a number (decimal, or hexadecimal with 0x)";
      return std::nullopt;
    }
    value = std::min<int64_t>(value * base + d, 1 << 20);  // saturates well above the range
  }
  if (negative) value = -value;
  if (value < -32768 || value > 65535) {
    error = "value " + std::string(token) + " is out of range (-32768 to 65535)";
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::string QuoteBytes(std::string_view bytes) {
  std::string s = "\"";
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\\': s += "\\\\"; break;
      case '"': s += "\\\""; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      default:
        if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
        else s += "\\x" + Hex2(c);
    }
  }
  return s + "\"";
}

size_t LineParagraphs(const ScriptLine& line) {
  size_t paragraphs = 0;
  for (const ScriptArg& a : line.args)
    if (a.IsPointer()) paragraphs += a.bytes.empty() ? 1 : (a.bytes.size() + 15) / 16;
  return paragraphs;
}

Script ParseScript(std::string_view text) {
  Script script;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view lineText = text.substr(start, end - start);
    if (lineText.ends_with('\r')) lineText.remove_suffix(1);
    start = end + 1;
    ++number;
    ScriptLine line;
    line.number = number;
    bool empty = false;
    std::string error;
    if (!ParseLine(lineText, line, empty, error)) script.errors.push_back({number, std::move(error)});
    else if (!empty) script.lines.push_back(std::move(line));
  }
  return script;
}

std::vector<uint8_t> ScreenPixels(const platform::Adapter& adapter) {
  std::vector<uint8_t> pixels(size_t{platform::Adapter::kWidth} * platform::Adapter::kHeight);
  size_t i = 0;
  for (int y = 0; y < platform::Adapter::kHeight; ++y)
    for (int x = 0; x < platform::Adapter::kWidth; ++x) pixels[i++] = adapter.Pixel(x, y);
  return pixels;
}

void WriteDump(const platform::Adapter& adapter, std::ostream& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string row(platform::Adapter::kWidth + 1, '\n');
  for (int y = 0; y < platform::Adapter::kHeight; ++y) {
    for (int x = 0; x < platform::Adapter::kWidth; ++x) row[x] = kDigits[adapter.Pixel(x, y) & 15];
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

bool LeaveLargestFree(platform::Dos& dos, uint16_t paragraphs, std::string& error) {
  const uint16_t available = dos.LargestFree();
  if (available < paragraphs) {
    error = "cannot leave a free block of " + std::to_string(paragraphs) +
            " paragraphs: the largest free block after loading the driver has " + std::to_string(available);
    return false;
  }
  // First fit puts each filler at the start of a free block; the rest of
  // the block, less one paragraph for its control block, stays free.
  for (uint16_t largest = available; largest > paragraphs; largest = dos.LargestFree()) {
    const auto filler = static_cast<uint16_t>(largest - paragraphs - 1);
    const platform::DosResult r = dos.Allocate(filler);
    if (r.carry) {
      error = "DOS refused a filler block of " + std::to_string(filler) + " paragraphs (error " +
              std::to_string(r.ax) + ")";
      return false;
    }
  }
  if (dos.LargestFree() != paragraphs) {
    error = "cannot leave a free block of exactly " + std::to_string(paragraphs) + " paragraphs";
    return false;
  }
  return true;
}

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
  if (line.entry) return Call(line);
  platform::Machine& pc = host_.Pc();
  switch (line.command) {
    case RunnerCommand::kDump: return Dump(line.file);
    case RunnerCommand::kPng: return Png(line.file);
    case RunnerCommand::kHandshake: return Handshake(line.value);
    case RunnerCommand::kBios: {
      const platform::CursorPosition c = pc.bios.Cursor(pc.bios.Page());
      out_ << "!bios -> mode=" << Hex2(pc.bios.Mode()) << " page=" << unsigned{pc.bios.Page()}
           << " cursor=" << unsigned{c.row} << ',' << unsigned{c.column} << '\n';
      return {};
    }
    case RunnerCommand::kScratch: return Scratch(line.value, line.count);
    case RunnerCommand::kLargest: out_ << "!largest -> " << pc.dos.LargestFree() << '\n'; return {};
    case RunnerCommand::kConsole: out_ << "!console -> " << QuoteBytes(pc.dos.Console()) << '\n'; return {};
  }
  return {};
}

ScriptRunner::Failure ScriptRunner::Call(const ScriptLine& line) {
  HostMemory& memory = host_.Memory();
  memory.Reset();
  std::vector<uint16_t> words;
  std::vector<FarPtr> outs;
  for (const ScriptArg& a : line.args) {
    if (!a.IsPointer()) {
      words.push_back(a.word);
      continue;
    }
    FarPtr p;
    if (!memory.Place(a.bytes, p)) return Fault(line.number, "host memory full");
    words.push_back(p.seg);  // a far pointer is pushed segment first
    words.push_back(p.off);
    if (a.kind == Kind::kOut) outs.push_back(p);
  }
  const platform::CallResult r = host_.Call(line.entry->index, words);
  if (!r.ok) return Fault(line.number, std::string(line.entry->name) + " failed: " + r.fault);
  if (line.entry->result == ResultKind::kNone && outs.empty()) return {};
  out_ << line.entry->name << " -> " << ResultText(line.entry->result, r.regs);
  for (const FarPtr& p : outs)
    out_ << " [" << HexBytes(host_.Pc().bus.ReadBlock(platform::Linear(p.seg, p.off), kOutShown)) << ']';
  out_ << '\n';
  return {};
}

ScriptRunner::Failure ScriptRunner::Handshake(uint16_t magic) {
  host_.Memory().Reset();
  FarPtr record;
  const platform::CallResult r = host_.Handshake(magic, &record);
  if (!r.ok) return Fault(0, "the handshake failed: " + r.fault);
  out_ << "!handshake -> " << r.regs.ax << " ["
       << HexBytes(host_.Pc().bus.ReadBlock(platform::Linear(record.seg, record.off), kRecordBytes)) << "]\n";
  return {};
}

ScriptRunner::Failure ScriptRunner::Scratch(uint16_t offset, uint16_t count) {
  const EntryInfo* entry = FindEntry(kScratchEntry);
  if (!entry || !entry->Built()) return Fault(0, "GetScratchBuffer is not built yet");
  const platform::CallResult r = host_.Call(entry->index, {});
  if (!r.ok) return Fault(0, "GetScratchBuffer failed: " + r.fault);
  const FarPtr buffer{r.regs.ax, r.regs.dx};
  if (buffer.seg == 0) {
    out_ << "!scratch -> none\n";
    return {};
  }
  std::vector<uint8_t> bytes(count);
  for (uint16_t i = 0; i < count; ++i)
    bytes[i] = host_.Pc().bus.Read8(buffer.seg, static_cast<uint16_t>(buffer.off + offset + i));
  out_ << "!scratch -> " << HexBytes(bytes) << '\n';
  return {};
}

ScriptRunner::Failure ScriptRunner::WriteTo(const std::string& file,
                                            const std::function<bool(std::ostream&, std::string&)>& write) {
  std::string why;
  if (file == "-") {
    if (!write(out_, why) || !out_)
      return {Outcome::kUnwritable, 0, "cannot write to standard output" + (why.empty() ? "" : ": " + why)};
    return {};
  }
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  if (!f) return {Outcome::kUnwritable, 0, "cannot write '" + file + "': " + std::strerror(errno)};
  if (!write(f, why) || !f.flush()) {
    return {Outcome::kUnwritable, 0, "cannot write '" + file + "'" + (why.empty() ? "" : ": " + why)};
  }
  return {};
}

ScriptRunner::Failure ScriptRunner::Dump(const std::string& file) {
  return WriteTo(file, [&](std::ostream& o, std::string&) {
    WriteDump(host_.Pc().adapter, o);
    return static_cast<bool>(o);
  });
}

ScriptRunner::Failure ScriptRunner::Png(const std::string& file) {
  if (!writePng_) return {Outcome::kUnwritable, 0, "cannot write '" + file + "': no PNG writer"};
  const std::vector<uint8_t> pixels = ScreenPixels(host_.Pc().adapter);
  return WriteTo(file, [&](std::ostream& o, std::string& why) { return writePng_(pixels, o, why); });
}

std::string DefaultDriverFile(const std::string& programDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string built = SVGA_DEFAULT_DRIVER_FILE;
  if (fs::exists(built, ec) || programDir.empty()) return built;
  const fs::path beside = fs::path(programDir) / "svga1024.drv";
  if (fs::exists(beside, ec)) return beside.string();
  return built;
}

int RunScript(std::string_view name, std::string_view text, const RunOptions& options, std::ostream& out,
              std::ostream& err) {
  const std::string prefix(name);
  Script script = ParseScript(text);
  if (!options.writePng) {
    for (const ScriptLine& line : script.lines)
      if (!line.entry && line.command == RunnerCommand::kPng)
        script.errors.push_back({line.number, "PNG output is not available here"});
  }
  if (!script.Ok()) {
    std::stable_sort(script.errors.begin(), script.errors.end(),
                     [](const ScriptError& a, const ScriptError& b) { return a.line < b.line; });
    for (const ScriptError& e : script.errors) err << prefix << ':' << e.line << ": error: " << e.message << '\n';
    return kExitError;
  }

  // Every file the run will write, checked before anything is called.
  std::vector<std::string> files;
  for (const ScriptLine& line : script.lines)
    if (!line.entry && (line.command == RunnerCommand::kDump || line.command == RunnerCommand::kPng))
      files.push_back(line.file);
  if (!options.dumpFile.empty()) files.push_back(options.dumpFile);
  if (!options.pngFile.empty()) files.push_back(options.pngFile);
  bool writable = true;
  for (const std::string& file : files) {
    std::string error;
    if (file != "-" && !CheckWritable(file, error)) {
      err << prefix << ": error: " << error << '\n';
      writable = false;
    }
  }
  if (!writable) return kExitError;
  if (!options.pngFile.empty() && !options.writePng) {
    err << prefix << ": error: PNG output is not available here\n";
    return kExitError;
  }

  std::unique_ptr<platform::Machine> pc = MakeMachine();
  Host host(*pc);
  std::string error;
  const std::string driver = options.driverFile.empty() ? DefaultDriverFile({}) : options.driverFile;
  if (!host.LoadFile(driver, error)) {
    err << "svga1024: error: cannot load the driver: " << error << '\n';
    return kExitError;
  }
  host.Memory().Reset();
  const platform::CallResult handshake = host.Handshake(options.magic);
  if (!handshake.ok) {
    err << "svga1024: error: the handshake failed: " << handshake.fault << '\n';
    return kExitError;
  }
  if (options.freeParagraphs && !LeaveLargestFree(pc->dos, *options.freeParagraphs, error)) {
    err << "svga1024: error: --free-paragraphs: " << error << '\n';
    return kExitError;
  }

  ScriptRunner runner(host, out, options.writePng);
  ScriptRunner::Failure f = runner.Run(script.lines);
  if (f.outcome == ScriptRunner::Outcome::kOk && !options.dumpFile.empty()) f = runner.Dump(options.dumpFile);
  if (f.outcome == ScriptRunner::Outcome::kOk && !options.pngFile.empty()) f = runner.Png(options.pngFile);
  out.flush();
  if (f.outcome == ScriptRunner::Outcome::kOk && !out)
    f = {ScriptRunner::Outcome::kUnwritable, 0, "cannot write to standard output"};
  switch (f.outcome) {
    case ScriptRunner::Outcome::kOk: return kExitOk;
    case ScriptRunner::Outcome::kUnwritable:
      err << prefix << ": error: " << f.message << '\n';
      return kExitError;
    case ScriptRunner::Outcome::kFault:
      err << prefix << ':' << f.line << ": error: " << f.message << '\n';
      return kExitFault;
  }
  return kExitFault;
}

int RunScriptFile(const std::string& path, const RunOptions& options, std::ostream& out, std::ostream& err) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      err << "-: error: cannot read the script from standard input\n";
      return kExitError;
    }
  } else {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      err << path << ": error: cannot read the script: it is a directory\n";
      return kExitError;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      err << path << ": error: cannot read the script: " << std::strerror(errno) << '\n';
      return kExitError;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      err << path << ": error: cannot read the script\n";
      return kExitError;
    }
  }
  return RunScript(path, text, options, out, err);
}

}  // namespace svga::host
