// The svga1024 command line: plays call scripts on the emulated PC, shows
// the driver's handshake and entry table, and plays the bundled demo.
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <svga1024/session.h>

#include "board/command.h"
#include "host/command_line.h"
#include "host/run_command.h"
#include "host/script_parser.h"
#include "host/script_runner.h"

namespace {

using svga::host::Hex4;
using svga::host::HexBytes;
using svga::host::kExitError;
using svga::host::kExitOk;

constexpr std::string_view kProgramHelp =
    "usage: svga1024 COMMAND [OPTIONS]\n"
    "\n"
    "Runs the 1024 x 768 16-colour display driver on an emulated PC.\n"
    "\n"
    "commands:\n"
    "  run SCRIPT   play a call script (- reads it from standard input)\n"
    "  info         show the driver's handshake and its entry table\n"
    "  demo         play the bundled demo script\n"
    "  board [LAYER...]  draw Gerber and Excellon layers (default: the example board)\n"
    "\n"
    "Every command takes --driver FILE to load another driver file than the\n"
    "one built into the program. 'svga1024 COMMAND --help' lists a command's\n"
    "options; 'svga1024 --version' prints the version.\n";

constexpr std::string_view kRunHelp =
    "usage: svga1024 run SCRIPT [--dump FILE] [--png FILE] [--magic N] [--free-paragraphs N]\n"
    "                           [--trace FILE] [--driver FILE]\n"
    "\n"
    "Checks the call script SCRIPT (a path, or - for standard input) whole, then\n"
    "loads the driver, makes the handshake and plays the script line by line. A\n"
    "call line names an entry and gives one token per argument: a word (-12, 300,\n"
    "0xA55A), a string (\"text\"), bytes:HH,HH,..., words:N,N,... or out. Every call\n"
    "with a result or an out token prints\n"
    "  NAME -> RESULT [HH HH HH HH HH HH HH HH] ...\n"
    "Runner commands: !dump FILE, !png FILE, !handshake MAGIC, !bios,\n"
    "!scratch OFFSET COUNT, !largest, !console.\n"
    "\n"
    "options:\n"
    "  --dump FILE            write the final screen as 768 lines of 1024 hex digits\n"
    "                         (- : standard output)\n"
    "  --png FILE             write the final screen as a PNG (- : standard output)\n"
    "  --magic N              the handshake's magic (default 0xA55A)\n"
    "  --free-paragraphs N    leave exactly N paragraphs in the largest free DOS block\n"
    "                         after the driver is loaded\n"
    "  --trace FILE           write the calls made as a call script that replays them\n"
    "                         (its first lines give the command line to replay it)\n"
    "  --driver FILE          the driver file to load\n"
    "\n"
    "A script may hold up to 1 GiB (1073741824 bytes); a driver file up to 1 MiB.\n"
    "\n"
    "exit status: 0 done; 1 a call failed; 2 an error in the script, the options or\n"
    "an output file, in which case nothing was called and no file written, or an\n"
    "output that could not be written after the calls ran (the message says so; a\n"
    "regular file is then left as it was).\n";

constexpr std::string_view kInfoHelp =
    "usage: svga1024 info [--magic N] [--driver FILE]\n"
    "\n"
    "Loads the driver, makes the handshake and prints its result, the record it\n"
    "filled and the entry table: index, name, offset in the image (read through\n"
    "the entry-table pointer of the handshake), argument words and result kind.\n"
    "\n"
    "options:\n"
    "  --magic N              the handshake's magic (default 0xA55A)\n"
    "  --driver FILE          the driver file to load\n";

constexpr std::string_view kDemoHelp =
    "usage: svga1024 demo [--png FILE] [--dump FILE] [--trace FILE] [--driver FILE]\n"
    "\n"
    "Plays the bundled examples/demo.calls as 'svga1024 run' does.\n"
    "\n"
    "options:\n"
    "  --png FILE             write the final screen as a PNG (- : standard output)\n"
    "  --dump FILE            write the final screen as 768 lines of 1024 hex digits\n"
    "  --trace FILE           write the calls made as a call script\n"
    "  --driver FILE          the driver file to load\n";

struct Command {
  std::string_view name;
  std::string_view help;
  std::vector<std::string_view> options;  // each takes a value
  size_t operands;
  std::string_view operandName;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"run", kRunHelp, {"--dump", "--png", "--magic", "--free-paragraphs", "--trace", "--driver"}, 1, "SCRIPT"},
      {"info", kInfoHelp, {"--magic", "--driver"}, 0, ""},
      {"demo", kDemoHelp, {"--png", "--dump", "--trace", "--driver"}, 0, ""},
  };
  return commands;
}

int Usage(std::string_view context, const std::string& message) {
  std::cerr << context << ": " << message << "\n";
  std::cerr << "see '" << context << " --help'\n";
  return kExitError;
}

struct Arguments {
  std::map<std::string, std::optional<std::string>, std::less<>> options;
  std::vector<std::string> operands;
  bool help = false;
};

// Parses the command's options and operands (see host/command_line.h) into
// `a`; the error is the usage error for anything else.
svga1024::Status ParseArguments(const Command& command, int argc, char** argv, Arguments& a) {
  using svga1024::Error;
  svga::host::CommandLine line;
  for (std::string_view o : command.options) line.Value(std::string(o), a.options[std::string(o)]);
  const std::vector<std::string_view> words(argv + 2, argv + argc);
  if (const svga1024::Status parsed = line.Parse(words); !parsed.ok()) return parsed;
  a.help = line.Help();
  if (a.help) return {};
  a.operands = line.Operands();
  if (a.operands.size() == command.operands) return {};
  if (command.operands == 0) return Error{"unexpected operand '" + a.operands[0] + "'"};
  if (a.operands.empty()) return Error{"missing " + std::string(command.operandName)};
  return Error{"one " + std::string(command.operandName) + " only, not '" + a.operands[1] + "' too"};
}

// A numeric option: a word as in scripts; `count` ones may not be negative.
// Empty when the option is not given; the error is the usage error.
svga1024::Result<std::optional<uint16_t>> NumberOption(const Arguments& a, const char* name, bool count) {
  using svga1024::Error;
  const auto it = a.options.find(name);
  if (it == a.options.end() || !it->second) return std::optional<uint16_t>();
  if (count && it->second->starts_with('-')) return Error{std::string(name) + " must not be negative"};
  const svga1024::Result<uint16_t> value = svga::host::ParseWord(*it->second);
  if (!value.ok()) return Error{std::string(name) + ": " + value.error()};
  return std::optional<uint16_t>(*value);
}

std::string Option(const Arguments& a, const char* name) {
  const auto it = a.options.find(name);
  return it == a.options.end() ? std::string() : it->second.value_or("");
}

std::filesystem::path ProgramDir(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  return self.parent_path();
}

// The folders that may hold the bundled examples: beside the program in a
// build tree, then under share/svga1024 of the prefix the program is
// installed in.
std::array<std::filesystem::path, 2> ExampleFolders(const char* argv0) {
  const std::filesystem::path dir = ProgramDir(argv0);
  return {dir / "examples", dir.parent_path() / "share" / "svga1024" / "examples"};
}

// A bundled example (a file, or a folder when `folder`) in the first of
// the example folders that holds it. The error names it and both folders.
svga1024::Result<std::string> FindExample(const char* argv0, std::string_view leaf, bool folder) {
  namespace fs = std::filesystem;
  const std::array<fs::path, 2> folders = ExampleFolders(argv0);
  for (const fs::path& examples : folders) {
    std::error_code ec;
    const fs::path p = examples / leaf;
    if (folder ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec)) return p.string();
  }
  return svga1024::Error{std::string(leaf) + " is missing (looked in " + folders[0].string() + " and " +
                         folders[1].string() + ")"};
}

// The options of `run` and `demo`; the error is the usage error.
svga1024::Status RunOptionsFrom(const Arguments& a, svga::host::RunOptions& o) {
  const svga1024::Result<std::optional<uint16_t>> magic = NumberOption(a, "--magic", false);
  if (!magic.ok()) return magic.status();
  const svga1024::Result<std::optional<uint16_t>> freeParagraphs = NumberOption(a, "--free-paragraphs", true);
  if (!freeParagraphs.ok()) return freeParagraphs.status();
  if (*magic) o.session.magic = **magic;
  o.session.freeParagraphs = *freeParagraphs;
  o.session.driverPath = Option(a, "--driver");
  o.dumpFile = Option(a, "--dump");
  o.pngFile = Option(a, "--png");
  o.traceFile = Option(a, "--trace");
  return {};
}

int Info(const Arguments& a) {
  const svga1024::Result<std::optional<uint16_t>> magic = NumberOption(a, "--magic", false);
  if (!magic.ok()) return Usage("svga1024 info", magic.error());
  svga1024::SessionOptions options;
  options.magic = magic->value_or(0xA55A);
  options.driverPath = Option(a, "--driver");
  svga1024::Result<svga1024::Session> opened = svga1024::Session::Open(options);
  if (!opened.ok()) {
    std::cerr << "svga1024: error: " << opened.error() << "\n";
    return kExitError;
  }
  const svga1024::Session& s = opened.value();
  const svga1024::HandshakeInfo& h = s.LastHandshake();
  auto word = [&](size_t at) { return static_cast<uint16_t>(h.record[at] | (h.record[at + 1] << 8)); };
  if (options.driverPath.empty()) std::cout << "driver file: built in\n";
  else std::cout << "driver file: " << options.driverPath << "\n";
  std::cout << "loaded at segment " << Hex4(s.LoadSegment()) << "h, block of " << s.BlockParagraphs()
            << " paragraphs\n";
  std::cout << "handshake with magic " << Hex4(word(6)) << "h -> " << h.result << " (" << Hex4(h.result)
            << "h paragraphs)\n";
  std::cout << "record: " << HexBytes(h.record) << "\n  version " << word(0) << ", entry table " << Hex4(word(4)) << ':'
            << Hex4(word(2)) << ", magic " << Hex4(word(6)) << "h, colors " << word(8) << " (" << Hex4(word(8))
            << "h)\n";
  if (!s.Console().empty()) std::cout << "console: " << svga::host::QuoteBytes(s.Console()) << "\n";

  std::cout << "\nindex  name                offset  words  result\n";
  for (const svga::EntryInfo& e : svga::kEntryTable) {
    const std::string_view result = svga::ResultKindName(e.result);
    char line[128];
    std::snprintf(line, sizeof line, "%5u  %-18.*s  %sh  %5u  %.*s\n", unsigned{e.index},
                  static_cast<int>(e.name.size()), e.name.data(), Hex4(s.EntryOffset(e.index)).c_str(), e.ArgWords(),
                  static_cast<int>(result.size()), result.data());
    std::cout << line;
  }
  return kExitOk;
}

// `board` has its own options: everything after the command goes to it.
int Board(int argc, char** argv) {
  // Without the example board the folder beside the program is named, so
  // that the board command's error says where it looked first.
  const svga1024::Result<std::string> found = FindExample(argv[0], "board", true);
  const std::string boardDir = found.ok() ? *found : (ExampleFolders(argv[0])[0] / "board").string();
  std::vector<std::string_view> args(argv + 2, argv + argc);
  return svga1024::board::RunBoardCommand(args, std::cout, std::cerr, {boardDir});
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Past a file-size limit a write then fails with EFBIG, and on a closed
  // pipe with EPIPE, which the outputs report (exit status 2, the
  // temporary files removed), instead of the signal ending the process
  // mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::cerr << kProgramHelp;
    return kExitError;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << kProgramHelp;
    return kExitOk;
  }
  if (name == "--version") {
    std::cout << "svga1024 " << svga1024::Version() << "\n";
    return kExitOk;
  }
  if (name == "board") return Board(argc, argv);
  const Command* command = nullptr;
  for (const Command& c : Commands())
    if (c.name == name) command = &c;
  if (!command) {
    const bool option = name.starts_with('-');
    return Usage("svga1024", std::string(option ? "unknown option '" : "unknown command '") + std::string(name) + "'");
  }

  const std::string context = "svga1024 " + std::string(command->name);
  Arguments args;
  if (const svga1024::Status parsed = ParseArguments(*command, argc, argv, args); !parsed.ok())
    return Usage(context, parsed.error());
  if (args.help) {
    std::cout << command->help;
    return kExitOk;
  }

  if (command->name == "info") return Info(args);

  svga::host::RunOptions options;
  if (const svga1024::Status read = RunOptionsFrom(args, options); !read.ok()) return Usage(context, read.error());
  if (command->name == "run") return svga::host::RunScriptFile(args.operands[0], options, std::cout, std::cerr);

  const svga1024::Result<std::string> demo = FindExample(argv[0], "demo.calls", false);
  if (!demo.ok()) {
    std::cerr << "svga1024: error: the demo script " << demo.error() << "\n";
    return kExitError;
  }
  return svga::host::RunScriptFile(*demo, options, std::cout, std::cerr);
}
