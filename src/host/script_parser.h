// Call scripts: a text file that plays the host, one entry call or runner
// command per line. The parser checks a whole script against the entry
// table before anything runs; the runner (script_runner.h) then plays it.
#pragma once

#include <svga1024/result.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entry_table.h"

namespace svga::host {

// One argument token of a call line.
struct ScriptArg {
  enum class Kind : uint8_t { kWord, kString, kBytes, kWords, kOut };
  Kind kind = Kind::kWord;
  uint16_t word = 0;           // kWord
  std::vector<uint8_t> bytes;  // pointer tokens: the bytes placed in host memory, in their final form
  bool IsPointer() const { return kind != Kind::kWord; }
};

enum class RunnerCommand : uint8_t { kDump, kPng, kHandshake, kBios, kScratch, kLargest, kConsole };

struct ScriptLine {
  int number = 0;  // 1-based line in the script
  // A call line names an entry; otherwise the line is a runner command.
  const EntryInfo* entry = nullptr;
  std::vector<ScriptArg> args;
  RunnerCommand command = RunnerCommand::kDump;
  std::string file;    // !dump, !png
  uint16_t value = 0;  // !handshake magic, !scratch offset
  uint16_t count = 0;  // !scratch count
};

struct ScriptError {
  int line = 0;  // 0: about the script as a whole
  std::string message;
};

struct Script {
  std::vector<ScriptLine> lines;
  std::vector<ScriptError> errors;
  bool Ok() const { return errors.empty(); }
};

// Checks every line; a line with an error contributes its first error and
// no ScriptLine. A UTF-8 byte order mark at the very start is skipped.
Script ParseScript(std::string_view text);
// The same one line at a time, holding one line's parse: `visit` gets each
// call or command line in order (false stops the walk), `fail` the line
// number and first error of each line that has one.
void ForEachLine(std::string_view text, const std::function<bool(ScriptLine&)>& visit,
                 const std::function<void(int, std::string&&)>& fail);

// A 16-bit word token: decimal (optionally negative) or 0x hexadecimal,
// from -32768 to 65535. An error when malformed or out of range.
svga1024::Result<uint16_t> ParseWord(std::string_view token);

// The bytes with the escapes of string tokens, in double quotes; other
// unprintable bytes as \xHH.
std::string QuoteBytes(std::string_view bytes);
// A name or token from a script as a message shows it: in single quotes,
// bytes outside printable ASCII as \xHH (a backslash as \\), cut after
// `limit` bytes with "...", so that no script byte reaches the terminal as
// it is and a runaway token cannot flood it.
inline constexpr size_t kShownBytes = 80;
inline constexpr size_t kShownPathBytes = 256;  // file names in messages
std::string ShownToken(std::string_view token, size_t limit = kShownBytes);
// A string token the same way, as QuoteBytes shows it.
std::string ShownString(std::string_view bytes, size_t limit = kShownBytes);
// "HH", "HHHH" and "HH HH ...": uppercase hex digits, zero-filled.
std::string Hex2(uint8_t b);
std::string Hex4(uint16_t w);
std::string HexBytes(std::span<const uint8_t> bytes);

// The bytes a string token places for an argument of an entry whose strings
// take `form`; an error for a counted string over 255 bytes.
svga1024::Result<std::vector<uint8_t>> FormString(StringForm form, std::string_view text);
// An `out` token: 16 bytes of EEh.
ScriptArg OutArg();
// The token that places `arg` again: the inverse of the parser, for the
// recorder. `form` is the string form of the entry the argument belongs to.
std::string ArgToken(const ScriptArg& arg, StringForm form);

// Host memory, in paragraphs, that a call line's pointer tokens take.
size_t LineParagraphs(const ScriptLine& line);

}  // namespace svga::host
