#include "host/script_parser.h"

#include <algorithm>
#include <functional>

#include "host/host.h"

namespace svga::host {

namespace {

using svga1024::Error;
using svga1024::Result;
using svga1024::Status;
using Kind = ScriptArg::Kind;

constexpr uint8_t kOutFill = 0xEE;
constexpr size_t kOutBytes = 16;
constexpr size_t kCountedMax = 255;
constexpr uint32_t kScratchBytes = 0x4000;  // the driver's 16 KiB scratch buffer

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

std::string Plural(size_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// Reads a string token from the opening quote at `i`; `i` ends after it.
Status ReadString(std::string_view line, size_t& i, std::string& bytes) {
  ++i;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      ++i;
      if (i < line.size() && !IsSeparator(line[i]) && line[i] != '#')
        return Error{"text directly after the closing quote of a string"};
      return {};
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
        if (hi < 0 || lo < 0) return Error{"\\x in a string needs two hex digits"};
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return Error{"unknown escape " + QuoteBytes(std::string{'\\', e}) +
                     " in a string (\\\\, \\\", \\n, \\r, \\xHH)"};
    }
  }
  return Error{"string without its closing quote"};
}

// Splits a line into tokens at spaces and tabs, up to a comment.
Status SplitLine(std::string_view line, std::vector<Token>& tokens) {
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') return {};
    Token t;
    if (line[i] == '"') {
      t.isString = true;
      if (Status read = ReadString(line, i, t.text); !read.ok()) return read;
    } else {
      const size_t start = i;
      while (i < line.size() && !IsSeparator(line[i]) && line[i] != '#') ++i;
      t.text = std::string(line.substr(start, i - start));
    }
    tokens.push_back(std::move(t));
  }
}

std::string Shown(const Token& t) { return t.isString ? ShownString(t.text) : ShownToken(t.text); }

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

Status ParseByteList(std::string_view token, std::vector<uint8_t>& out) {
  const std::string_view list = token.substr(6);
  for (std::string_view item : SplitList(list)) {
    const int hi = item.size() == 2 ? HexDigit(item[0]) : -1;
    const int lo = item.size() == 2 ? HexDigit(item[1]) : -1;
    if (hi < 0 || lo < 0)
      return Error{"malformed token " + ShownToken(token) +
                   ": bytes: takes two hex digits per byte, separated by commas"};
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return {};
}

Status ParseWordList(std::string_view token, std::vector<uint8_t>& out) {
  const std::string_view list = token.substr(6);
  for (std::string_view item : SplitList(list)) {
    const Result<uint16_t> w = ParseWord(item);
    if (!w.ok()) return Error{"malformed token " + ShownToken(token) + ": " + w.error()};
    out.push_back(static_cast<uint8_t>(*w));
    out.push_back(static_cast<uint8_t>(*w >> 8));
  }
  return {};
}

// A word that may not be negative (offsets and counts of runner commands).
Result<uint16_t> ParseCount(const Token& t, std::string_view what) {
  if (t.isString) return Error{std::string(what) + " must be a number, not a string"};
  if (!t.text.empty() && t.text[0] == '-') return Error{std::string(what) + " must not be negative"};
  return ParseWord(t.text);
}

std::string ArgKinds(std::string_view args) {
  std::string s;
  for (char c : args) {
    if (!s.empty()) s += ", ";
    s += c == 'p' ? "pointer" : "word";
  }
  return s;
}

Status ParseArg(const EntryInfo& entry, size_t position, const Token& t, ScriptArg& arg) {
  const bool wantPointer = entry.args[position] == 'p';
  const std::string where = "argument " + std::to_string(position + 1) + " of " + std::string(entry.name);
  if (t.isString) {
    arg.kind = Kind::kString;
    Result<std::vector<uint8_t>> bytes = FormString(entry.strings, t.text);
    if (!bytes.ok()) return bytes.status();
    arg.bytes = std::move(bytes).value();
  } else if (t.text == "out") {
    arg.kind = Kind::kOut;
    arg.bytes.assign(kOutBytes, kOutFill);
  } else if (t.text.starts_with("bytes:")) {
    arg.kind = Kind::kBytes;
    if (Status list = ParseByteList(t.text, arg.bytes); !list.ok()) return list;
  } else if (t.text.starts_with("words:")) {
    arg.kind = Kind::kWords;
    if (Status list = ParseWordList(t.text, arg.bytes); !list.ok()) return list;
  } else {
    arg.kind = Kind::kWord;
    const Result<uint16_t> w = ParseWord(t.text);
    if (!w.ok()) return w.status();
    arg.word = *w;
  }
  if (wantPointer && !arg.IsPointer()) return Error{where + " is a far pointer, but " + Shown(t) + " is a word"};
  if (!wantPointer && arg.IsPointer()) return Error{where + " is a word, but " + Shown(t) + " gives a pointer"};
  return {};
}

Status ParseCall(const std::vector<Token>& tokens, ScriptLine& line) {
  const std::string& name = tokens[0].text;
  const EntryInfo* entry = FindEntry(name);
  if (!entry) return Error{"unknown entry " + ShownToken(name)};
  const size_t given = tokens.size() - 1;
  if (given != entry->args.size()) {
    std::string error = name + " takes " + Plural(entry->args.size(), "argument");
    if (!entry->args.empty()) error += " (" + ArgKinds(entry->args) + ")";
    error += ", " + std::to_string(given) + " given";
    return Error{std::move(error)};
  }
  line.entry = entry;
  line.args.resize(given);
  for (size_t i = 0; i < given; ++i)
    if (Status arg = ParseArg(*entry, i, tokens[i + 1], line.args[i]); !arg.ok()) return arg;
  if (LineParagraphs(line) * 16 > HostMemory::Capacity())
    return Error{"the line's buffers need " + std::to_string(LineParagraphs(line) * 16) +
                 " bytes of host memory, more than the " + std::to_string(HostMemory::Capacity()) + " there are"};
  return {};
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

Status ParseCommand(const std::vector<Token>& tokens, ScriptLine& line) {
  const std::string& name = tokens[0].text;
  const CommandSyntax* syntax = nullptr;
  for (const CommandSyntax& c : kCommands)
    if (c.name == name) syntax = &c;
  if (!syntax)
    return Error{"unknown runner command " + ShownToken(name) +
                 " (!dump, !png, !handshake, !bios, !scratch, !largest, !console)"};
  const size_t given = tokens.size() - 1;
  if (given != syntax->count) {
    std::string error = name + " takes " + Plural(syntax->count, "operand");
    if (syntax->count) error += " (" + std::string(syntax->operands) + ")";
    error += ", " + std::to_string(given) + " given";
    return Error{std::move(error)};
  }
  line.command = syntax->command;
  switch (syntax->command) {
    case RunnerCommand::kDump:
    case RunnerCommand::kPng:
      line.file = tokens[1].text;
      if (line.file.empty()) return Error{name + " needs a file name"};
      return {};
    case RunnerCommand::kHandshake: {
      if (tokens[1].isString) return Error{"the magic of !handshake must be a number, not a string"};
      const Result<uint16_t> magic = ParseWord(tokens[1].text);
      if (!magic.ok()) return magic.status();
      line.value = *magic;
      return {};
    }
    case RunnerCommand::kScratch: {
      const Result<uint16_t> offset = ParseCount(tokens[1], "the offset of !scratch");
      if (!offset.ok()) return offset.status();
      const Result<uint16_t> count = ParseCount(tokens[2], "the count of !scratch");
      if (!count.ok()) return count.status();
      if (*count == 0 || uint32_t{*offset} + *count > kScratchBytes)
        return Error{"!scratch " + std::to_string(*offset) + " " + std::to_string(*count) +
                     " does not lie in the 16384-byte scratch buffer (count 1 or more, offset + count at most 16384)"};
      line.value = *offset;
      line.count = *count;
      return {};
    }
    case RunnerCommand::kBios:
    case RunnerCommand::kLargest:
    case RunnerCommand::kConsole: return {};
  }
  return {};
}

// A line's call or command into `line`; `empty` for a blank or comment line.
Status ParseLine(std::string_view text, ScriptLine& line, bool& empty) {
  std::vector<Token> tokens;
  if (Status split = SplitLine(text, tokens); !split.ok()) return split;
  empty = tokens.empty();
  if (empty) return {};
  if (tokens[0].isString) return Error{"a line starts with an entry name or a runner command, not a string"};
  if (tokens[0].text[0] == '!') return ParseCommand(tokens, line);
  return ParseCall(tokens, line);
}

// The low `digits` hex digits of `value`, uppercase.
std::string HexDigits(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) s[static_cast<size_t>(i)] = kDigits[value & 15];
  return s;
}

}  // namespace

std::string Hex2(uint8_t b) { return HexDigits(b, 2); }
std::string Hex4(uint16_t w) { return HexDigits(w, 4); }

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += Hex2(bytes[i]);
  }
  return s;
}

Result<std::vector<uint8_t>> FormString(StringForm form, std::string_view s) {
  std::vector<uint8_t> bytes;
  switch (form) {
    case StringForm::kCounted:
      if (s.size() > kCountedMax)
        return Error{"string of " + std::to_string(s.size()) + " bytes is too long for a counted string (at most 255)"};
      bytes.push_back(static_cast<uint8_t>(s.size()));
      bytes.insert(bytes.end(), s.begin(), s.end());
      break;
    case StringForm::kZeroTerminated:
      bytes.assign(s.begin(), s.end());
      bytes.push_back(0);
      break;
    case StringForm::kBytes: bytes.assign(s.begin(), s.end()); break;
  }
  return bytes;
}

ScriptArg OutArg() {
  ScriptArg arg;
  arg.kind = Kind::kOut;
  arg.bytes.assign(kOutBytes, kOutFill);
  return arg;
}

std::string ArgToken(const ScriptArg& arg, StringForm form) {
  switch (arg.kind) {
    case Kind::kWord: return std::to_string(static_cast<int16_t>(arg.word));
    case Kind::kOut: return "out";
    case Kind::kString: {
      std::string_view text(reinterpret_cast<const char*>(arg.bytes.data()), arg.bytes.size());
      if (form == StringForm::kCounted && !text.empty()) text.remove_prefix(1);
      if (form == StringForm::kZeroTerminated && !text.empty()) text.remove_suffix(1);
      return QuoteBytes(text);
    }
    case Kind::kBytes:
    case Kind::kWords: {
      // An empty buffer places one paragraph of zeros, which is what an
      // empty string places in every form.
      if (arg.bytes.empty()) return "\"\"";
      std::string s = arg.kind == Kind::kBytes ? "bytes:" : "words:";
      // Words come in whole pairs of bytes: the callers place point lists.
      const size_t step = arg.kind == Kind::kBytes ? 1 : 2;
      for (size_t i = 0; i + step <= arg.bytes.size(); i += step) {
        if (i) s += ',';
        if (step == 1) s += Hex2(arg.bytes[i]);
        else s += std::to_string(static_cast<int16_t>(arg.bytes[i] | (arg.bytes[i + 1] << 8)));
      }
      return s;
    }
  }
  return {};
}

Result<uint16_t> ParseWord(std::string_view token) {
  const bool negative = token.starts_with('-');
  std::string_view digits = negative ? token.substr(1) : token;
  int base = 10;
  if (!negative && digits.starts_with("0x")) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return Error{ShownToken(token) + " is not a number (decimal, or hexadecimal with 0x)"};
  int64_t value = 0;
  for (char c : digits) {
    const int d = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return Error{ShownToken(token) + " is not a number (decimal, or hexadecimal with 0x)"};
    value = std::min<int64_t>(value * base + d, 1 << 20);  // saturates well above the range
  }
  if (negative) value = -value;
  // Only digits get here: they are shown as they are, cut like any token.
  if (value < -32768 || value > 65535)
    return Error{"value " + std::string(token.substr(0, kShownBytes)) + (token.size() > kShownBytes ? "..." : "") +
                 " is out of range (-32768 to 65535)"};
  return static_cast<uint16_t>(value);
}

std::string ShownToken(std::string_view token, size_t limit) {
  std::string s = "'";
  for (size_t i = 0; i < token.size() && i < limit; ++i) {
    const auto c = static_cast<uint8_t>(token[i]);
    if (c == '\\') s += "\\\\";
    else if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
    else s += "\\x" + Hex2(c);
  }
  if (token.size() > limit) s += "...";
  return s + "'";
}

std::string ShownString(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) return QuoteBytes(bytes);
  std::string s = QuoteBytes(bytes.substr(0, limit));
  s.insert(s.size() - 1, "...");
  return s;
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

void ForEachLine(std::string_view text, const std::function<bool(ScriptLine&)>& visit,
                 const std::function<void(int, std::string&&)>& fail) {
  // A UTF-8 byte order mark that an editor put at the very start.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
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
    if (const Status parsed = ParseLine(lineText, line, empty); !parsed.ok()) {
      fail(number, std::string(parsed.error()));
    } else if (!empty && !visit(line)) {
      return;
    }
  }
}

Script ParseScript(std::string_view text) {
  Script script;
  ForEachLine(
      text,
      [&](ScriptLine& line) {
        script.lines.push_back(std::move(line));
        return true;
      },
      [&](int number, std::string&& error) {
        script.errors.push_back({number, std::move(error)});
      });
  return script;
}

}  // namespace svga::host
