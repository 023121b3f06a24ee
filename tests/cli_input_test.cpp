// The command line over input it cannot read, input without end, outputs
// that fail while being written, and script bytes that must not reach the
// terminal as they are. One process per case, through the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;
using Result = CliResult;

class CliInput : public ::testing::Test {
 protected:
  CliInput() { fs::create_directories(dir_ / "work"); }

  fs::path Work() const { return dir_ / "work"; }
  std::string Write(const std::string& leaf, const std::string& text) const {
    std::ofstream(Work() / leaf, std::ios::binary) << text;
    return (Work() / leaf).string();
  }

  // Runs `shell`, in which SVGA stands for the program, in the work folder;
  // standard output and error are kept outside it.
  Result Shell(const std::string& shell) const {
    std::string command = shell;
    for (size_t at; (at = command.find("SVGA")) != std::string::npos;) command.replace(at, 4, SVGA_CLI);
    const std::string full = "cd '" + Work().string() + "' && { " + command + "; } >'" + (dir_ / "out").string() +
                             "' 2>'" + (dir_ / "err").string() + "'";
    const int raw = std::system(("sh -c \"" + Escape(full) + "\"").c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir_ / "out");
    r.err = Slurp(dir_ / "err");
    return r;
  }

  // The names in the work folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(Work())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static std::string Escape(const std::string& s) {
    std::string e;
    for (char c : s) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') e += '\\';
      e += c;
    }
    return e;
  }
  ScratchFolder scratch_{"svga_cli_input_"};
  fs::path dir_ = scratch_.Path();
};

bool OneLine(const std::string& s) { return std::count(s.begin(), s.end(), '\n') == 1 && s.ends_with('\n'); }

constexpr const char* kDraw =
    "OpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetColor 14\nFillRect 10 10 500 300\nDrawLine 0 0 1023 767\n";

TEST_F(CliInput, AScriptThatCannotBeReadIsOneErrorLine) {
  struct Case {
    const char* shell;
    const char* error;
  };
  const Case cases[] = {
      {"SVGA run - <&-", "-: error: cannot read the script from standard input: Bad file descriptor\n"},
      {"SVGA run - < /", "-: error: cannot read the script from standard input: Is a directory\n"},
      {"SVGA run /", "/: error: cannot read the script: Is a directory\n"},
      {"SVGA run /proc/self/mem", "/proc/self/mem: error: cannot read the script: Input/output error\n"},
      {"SVGA run missing.calls", "missing.calls: error: cannot read the script: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Result r = Shell(c.shell);
    EXPECT_EQ(r.status, 2) << c.shell;
    EXPECT_EQ(r.err, c.error) << c.shell;
    EXPECT_EQ(r.out, "") << c.shell;
  }
}

// The limit is 1 GiB: far above any recorded board, far below what would
// exhaust memory.
TEST_F(CliInput, AScriptWithoutEndStopsAtTheSizeLimit) {
  struct Case {
    const char* shell;
    const char* error;
  };
  const Case cases[] = {
      {"SVGA run /dev/zero",
       "/dev/zero: error: cannot read the script: it is larger than the limit of 1073741824 bytes\n"},
      {"yes | SVGA run -",
       "-: error: cannot read the script from standard input: it is larger than the limit of 1073741824 bytes\n"},
  };
  for (const Case& c : cases) {
    const Result r = Shell(c.shell);
    EXPECT_EQ(r.status, 2) << c.shell;
    EXPECT_EQ(r.err, c.error) << c.shell;
  }
}

TEST_F(CliInput, AFailedOutputLeavesNoPartialFileAndSaysTheCallsRan) {
  Write("s.calls", kDraw);
  Write("old.png", "the old picture");
  // The shell's file-size limit is in blocks of 1024 bytes; the PNG is
  // larger than 4 of them.
  for (const std::string target : {"new.png", "old.png"}) {
    const Result r = Shell("ulimit -f 4; SVGA run s.calls --png " + target);
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("cannot write '" + target + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("after the calls ran"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("OpenDisplay -> 0"), std::string::npos);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"old.png", "s.calls"}));
  EXPECT_EQ(Slurp(Work() / "old.png"), "the old picture");

  const Result full = Shell("SVGA run s.calls --dump /dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_TRUE(OneLine(full.err)) << full.err;
  EXPECT_NE(full.err.find("cannot write '/dev/full': No space left on device"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("after the calls ran"), std::string::npos) << full.err;
}

TEST_F(CliInput, OutputsReplaceRegularFilesWholeAndWriteOthersDirectly) {
  Write("s.calls", kDraw);
  Write("target.dump", "old");
  fs::create_symlink("target.dump", Work() / "link.dump");
  ASSERT_EQ(::mkfifo((Work() / "fifo").c_str(), 0600), 0);
  const Result r = Shell(
      "cat fifo > fromfifo & SVGA run s.calls --dump link.dump && SVGA run s.calls --dump fifo; wait");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(Work() / "link.dump"));
  const std::string dump = Slurp(Work() / "target.dump");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 768);
  EXPECT_EQ(Slurp(Work() / "fromfifo"), dump);
  EXPECT_EQ(Files(), (std::vector<std::string>{"fifo", "fromfifo", "link.dump", "s.calls", "target.dump"}));
}

// The outputs of `run` and `demo` go in place together, once all are
// complete: a failure leaves every file as it was and no temporary file
// behind, and outputs that would replace each other or an input are refused
// before anything is read.
TEST_F(CliInput, OutputsAreWrittenTogetherOrNotAtAll) {
  Write("s.calls", kDraw);
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "SetColor 3\n";
  Write("many.calls", many);
  Write("trace.calls", "old trace");
  Write("dump.txt", "old dump");
  fs::copy_file(fs::path(SVGA_CLI).parent_path() / "svga1024.drv", Work() / "d.drv");
  const std::string driver = Slurp(Work() / "d.drv");
  const std::vector<std::string> before = Files();
  struct Case {
    const char* shell;
    const char* error;
    bool called;  // whether calls ran before the failure
  };
  // The dump is 787,200 bytes; the traces of many.calls and of the demo
  // are over 2 blocks of 1024 bytes.
  const Case cases[] = {
      {"ulimit -f 100; SVGA run s.calls --trace new.trace --dump dump.txt", "cannot write 'dump.txt'", true},
      {"ulimit -f 100; SVGA demo --trace trace.calls --dump dump.txt >/dev/null", "cannot write 'dump.txt'", true},
      {"ulimit -f 2; SVGA run many.calls --trace trace.calls", "cannot write 'trace.calls': File too large", true},
      {"ulimit -f 2; SVGA demo --trace trace.calls >/dev/null", "cannot write 'trace.calls': File too large", true},
      {"SVGA run s.calls --dump - >/dev/full", "cannot write to standard output", true},
      {"SVGA demo --png new.png --dump - >/dev/full", "cannot write to standard output", true},
      {"SVGA run s.calls --trace new.png >/dev/full", "cannot write to standard output", true},
      {"SVGA run s.calls --trace dump.txt --dump dump.txt", "--dump and --trace name the same file 'dump.txt'", false},
      {"SVGA demo --trace ./dump.txt --png dump.txt", "--png and --trace name the same file './dump.txt'", false},
      {"SVGA run s.calls --png s.calls", "--png would overwrite the input 's.calls'", false},
      {"SVGA run s.calls --driver d.drv --trace d.drv", "--trace would overwrite the input 'd.drv'", false},
      {"SVGA demo --driver d.drv --dump d.drv", "--dump would overwrite the input 'd.drv'", false},
  };
  for (const Case& c : cases) {
    const Result r = Shell(c.shell);
    EXPECT_EQ(r.status, 2) << c.shell;
    EXPECT_TRUE(OneLine(r.err)) << c.shell << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.shell << "\n" << r.err;
    EXPECT_EQ(r.err.find("after the calls ran") != std::string::npos, c.called) << c.shell << "\n" << r.err;
    if (!c.called) {
      EXPECT_EQ(r.out, "") << c.shell;
    }
    EXPECT_EQ(Files(), before) << c.shell;
    EXPECT_EQ(Slurp(Work() / "trace.calls"), "old trace") << c.shell;
    EXPECT_EQ(Slurp(Work() / "dump.txt"), "old dump") << c.shell;
    EXPECT_EQ(Slurp(Work() / "s.calls"), kDraw) << c.shell;
    EXPECT_EQ(Slurp(Work() / "d.drv"), driver) << c.shell;
  }
  // A runner command's file is an output like the others.
  Write("lines.calls", "GetColor\n!dump lines.calls\n");
  const Result own = Shell("SVGA run lines.calls");
  EXPECT_EQ(own.status, 2);
  EXPECT_EQ(own.err, "lines.calls: error: !dump on line 2 would overwrite the input 'lines.calls'\n");
  Write("lines.calls", "GetColor\n!dump dump.txt\n");
  const Result twice = Shell("SVGA run lines.calls --dump dump.txt");
  EXPECT_EQ(twice.err, "lines.calls: error: --dump and !dump on line 2 name the same file 'dump.txt'\n");
  EXPECT_EQ(Slurp(Work() / "dump.txt"), "old dump");
}

TEST_F(CliInput, ErrorsQuoteScriptBytesAndCutLongTokens) {
  struct Case {
    std::string script;
    std::string error;
  };
  const std::string huge(10 << 20, '7');
  const Case cases[] = {
      {"Draw\x1b[2JLine 0 0 1 1\n", "s.calls:1: error: unknown entry 'Draw\\x1B[2JLine'\n"},
      {"SetColor 3\r\r\n", "s.calls:1: error: '3\\x0D' is not a number (decimal, or hexadecimal with 0x)\n"},
      {"GetColor\n\xEF\xBB\xBFGetColor\n", "s.calls:2: error: unknown entry '\\xEF\\xBB\\xBFGetColor'\n"},
  };
  for (const Case& c : cases) {
    Write("s.calls", c.script);
    const Result r = Shell("SVGA run s.calls");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
  // A runaway name, and a runaway number, each cut after 80 bytes.
  Write("s.calls", "z" + huge + "\nSetColor " + huge + "\n");
  const Result r = Shell("SVGA run s.calls");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "s.calls:1: error: unknown entry 'z" + std::string(79, '7') + "...'\n" + "s.calls:2: error: value " +
                       std::string(80, '7') + "... is out of range (-32768 to 65535)\n");
}

TEST_F(CliInput, AByteOrderMarkAtTheStartIsSkipped) {
  Write("s.calls", "\xEF\xBB\xBFGetColor\n");
  const Result r = Shell("SVGA run s.calls");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "GetColor -> 15\n");
}

}  // namespace
}  // namespace svga::test
