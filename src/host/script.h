// Call scripts: a text file that plays the host, one entry call or runner
// command per line. The parser checks a whole script against the entry table
// before anything runs; the runner then makes each call through the loaded
// image and the call gate, as a host does, and prints what the calls gave.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entry_table.h"
#include "host/host.h"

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
  std::string file;                // !dump, !png
  uint16_t value = 0;              // !handshake magic, !scratch offset
  uint16_t count = 0;              // !scratch count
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
// no ScriptLine.
Script ParseScript(std::string_view text);

// A 16-bit word token: decimal (optionally negative) or 0x hexadecimal,
// from -32768 to 65535. Empty with a message when malformed or out of range.
std::optional<uint16_t> ParseWord(std::string_view token, std::string& error);

// The bytes with the escapes of string tokens, in double quotes; other
// unprintable bytes as \xHH.
std::string QuoteBytes(std::string_view bytes);

// Host memory, in paragraphs, that a call line's pointer tokens take.
size_t LineParagraphs(const ScriptLine& line);

// The screen as pixel values 0-15, row 0 first, 1024 per row.
std::vector<uint8_t> ScreenPixels(const platform::Adapter& adapter);
// 768 lines of 1024 lowercase hex digits.
void WriteDump(const platform::Adapter& adapter, std::ostream& out);

// Writes a 1024 x 768 screen of pixel values as PNG; false with a message.
using PngWriter = std::function<bool(std::span<const uint8_t> pixels, std::ostream& out, std::string& error)>;

// Allocates filler blocks from DOS until the largest free block is exactly
// `paragraphs`; false with a message when it is smaller already.
bool LeaveLargestFree(platform::Dos& dos, uint16_t paragraphs, std::string& error);

// Plays checked script lines on a host whose driver is loaded and whose
// handshake is made. Result lines go to `out`, as do dumps and PNGs to "-".
class ScriptRunner {
 public:
  ScriptRunner(Host& host, std::ostream& out, PngWriter writePng = {})
      : host_(host), out_(out), writePng_(std::move(writePng)) {}

  enum class Outcome : uint8_t { kOk, kFault, kUnwritable };
  struct Failure {
    Outcome outcome = Outcome::kOk;
    int line = 0;  // the script line that failed, 0 for the final outputs
    std::string message;
  };

  Failure Run(std::span<const ScriptLine> lines);
  Failure RunLine(const ScriptLine& line);
  Failure Dump(const std::string& file);
  Failure Png(const std::string& file);

 private:
  Failure Call(const ScriptLine& line);
  Failure Handshake(uint16_t magic);
  Failure Scratch(uint16_t offset, uint16_t count);
  Failure WriteTo(const std::string& file, const std::function<bool(std::ostream&, std::string&)>& write);

  Host& host_;
  std::ostream& out_;
  PngWriter writePng_;
};

struct RunOptions {
  std::string driverFile;  // empty: the driver file of the build
  uint16_t magic = 0xA55A;
  std::optional<uint16_t> freeParagraphs;
  std::string dumpFile;  // empty: none; "-": standard output
  std::string pngFile;
  PngWriter writePng;
};

// Exit statuses of `run`.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;  // a call failed after calls were made
inline constexpr int kExitError = 2;  // nothing was called and no file written

// The driver file of the build, or else the one beside the running program
// when `programDir` holds one.
std::string DefaultDriverFile(const std::string& programDir);

// The whole `run` command over a script text: checks it, loads the driver,
// makes the handshake, leaves the free memory asked for, plays the lines and
// writes the final dump and PNG. `name` prefixes every error.
int RunScript(std::string_view name, std::string_view text, const RunOptions& options, std::ostream& out,
              std::ostream& err);
// The same, reading the script from `path` ("-": standard input).
int RunScriptFile(const std::string& path, const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace svga::host
