// The svga1024 program, one process per case.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/entry_table.h"
#include "test_files.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;
using Result = CliResult;

class Cli : public ::testing::Test {
 protected:
  std::string Path(const std::string& leaf) const { return (scratch_.Path() / leaf).string(); }
  std::string Write(const std::string& leaf, const std::string& text) const {
    std::ofstream(Path(leaf), std::ios::binary) << text;
    return Path(leaf);
  }

  // Runs svga1024 with `args` (shell words), `input` on standard input.
  Result Run(const std::string& args, const std::string& input = "") const {
    const std::string in = Write("stdin", input);
    const std::string command = std::string(SVGA_CLI) + " " + args + " <" + in + " >" + Path("stdout") + " 2>" +
                                Path("stderr");
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(Path("stdout"));
    r.err = Slurp(Path("stderr"));
    return r;
  }

 private:
  ScratchFolder scratch_{"svga_cli_"};
};

constexpr const char* kOpen = "OpenDisplay out 1 out\n";
constexpr const char* kOpenLine = "OpenDisplay -> 0 [C0 8F EE EE EE EE EE EE] [00 EE EE EE EE EE EE EE]\n";

TEST_F(Cli, RunPrintsResultLinesFromAFileOrStandardInput) {
  const std::string script = Write("s.calls", std::string(kOpen) + "GetColor\nSetColor 3\nGetColor\n");
  const std::string want = std::string(kOpenLine) + "GetColor -> 15\nGetColor -> 3\n";
  for (const std::string& args : {"run " + script, std::string("run -")}) {
    const Result r = Run(args, Slurp(script));
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_EQ(r.out, want) << args;
    EXPECT_EQ(r.err, "") << args;
  }
}

TEST_F(Cli, RunWritesDumpAndPng) {
  const std::string script = Write("s.calls", kOpen);
  const Result r = Run("run " + script + " --dump " + Path("d.txt") + " --png=" + Path("p.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kOpenLine);
  std::string blank;
  for (int y = 0; y < 768; ++y) blank += std::string(1024, '0') + "\n";
  EXPECT_EQ(Slurp(Path("d.txt")), blank);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, Path("p.png").c_str())) << image.message;
  EXPECT_EQ(image.width, 1024u);
  EXPECT_EQ(image.height, 768u);
  png_image_free(&image);

  const Result toStdout = Run("run " + script + " --dump -");
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.out.size(), std::string(kOpenLine).size() + 768u * 1025u);
}

TEST_F(Cli, ScriptErrorsExitWithTwoAndWriteNothing) {
  const std::string script = Write("bad.calls", std::string(kOpen) + "SetColor 70000\nDrawNothing\n");
  const Result r = Run("run " + script + " --dump " + Path("d.txt") + " --png " + Path("p.png"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, script + ":2: error: value 70000 is out of range (-32768 to 65535)\n" + script +
                       ":3: error: unknown entry 'DrawNothing'\n");
  EXPECT_FALSE(fs::exists(Path("d.txt")));
  EXPECT_FALSE(fs::exists(Path("p.png")));
}

TEST_F(Cli, UnreadableScriptAndUnwritableOutput) {
  const Result missing = Run("run " + Path("none.calls"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, Path("none.calls") + ": error: cannot read the script: No such file or directory\n");

  const std::string script = Write("s.calls", kOpen);
  const Result unwritable = Run("run " + script + " --png " + Path("no/dir/p.png"));
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_EQ(unwritable.err,
            script + ": error: cannot write '" + Path("no/dir/p.png") + "': no directory '" + Path("no/dir") + "'\n");
}

TEST_F(Cli, OptionsReachTheRun) {
  const std::string script = Write("s.calls", "!largest\n!console\n");
  const Result r = Run("run " + script + " --free-paragraphs 0x200 --magic 0xA55B");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("!largest -> 512\n!console -> \"")) << r.out;
  const Result tooMany = Run("run " + script + " --free-paragraphs 65535");
  EXPECT_EQ(tooMany.status, 2);
  EXPECT_NE(tooMany.err.find("cannot leave a free block of 65535 paragraphs"), std::string::npos) << tooMany.err;
  const Result badDriver = Run("run " + script + " --driver " + Path("none.drv"));
  EXPECT_EQ(badDriver.status, 2);
  EXPECT_NE(badDriver.err.find("cannot load the driver"), std::string::npos) << badDriver.err;
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  const std::string script = Write("s.calls", "GetColor\n");
  const std::string cases[] = {
      "",
      "paint",
      "--verbose",
      "run",
      "run " + script + " " + script,
      "run " + script + " --bogus 1",
      "run " + script + " --magic",
      "run " + script + " --magic 0x1FFFF",
      "run " + script + " --magic abc",
      "run " + script + " --free-paragraphs -1",
      "run " + script + " --dump a --dump b",
      "run " + script + " --dump=",
      "run --dump= " + script,
      "run " + script + " --magic=1 --magic 1",
      "info extra",
      "info --png x",
      "demo --magic 1",
  };
  for (const std::string& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err, "") << args;
  }
}

TEST_F(Cli, HelpForTheProgramAndEachCommand) {
  const std::pair<std::string, std::string> cases[] = {
      {"--help", "usage: svga1024 COMMAND"},
      {"help", "usage: svga1024 COMMAND"},
      {"run --help", "usage: svga1024 run SCRIPT [--dump FILE] [--png FILE] [--magic N] [--free-paragraphs N]"},
      {"info --help", "usage: svga1024 info [--magic N]"},
      {"demo -h", "usage: svga1024 demo [--png FILE] [--dump FILE]"},
  };
  for (const auto& [args, head] : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_TRUE(r.out.starts_with(head)) << args << "\n" << r.out;
  }
}

TEST_F(Cli, InfoShowsHandshakeAndEveryEntry) {
  const Result r = Run("info");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("handshake with magic A55Ah -> 1217 (04C1h paragraphs)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record: 0D 00 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 5A A5 10 00\n  version 13, entry table 0801:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("console:"), std::string::npos) << r.out;
  std::istringstream lines(r.out.substr(r.out.find("index  name")));
  std::string line;
  std::getline(lines, line);
  for (const EntryInfo& e : kEntryTable) {
    ASSERT_TRUE(std::getline(lines, line)) << e.name;
    std::istringstream fields(line);
    unsigned index = 0, words = 0;
    std::string name, offset, result;
    fields >> index >> name >> offset >> words;
    std::getline(fields >> std::ws, result);
    EXPECT_EQ(index, e.index) << line;
    EXPECT_EQ(name, e.name) << line;
    EXPECT_EQ(offset.size(), 5u) << line;
    EXPECT_EQ(words, e.ArgWords()) << line;
    EXPECT_EQ(result, ResultKindName(e.result)) << line;
  }

  const Result other = Run("info --magic 0");
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.out.find(" 00 00 EE EE\n"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("colors 61166 (EEEEh)"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("console: \""), std::string::npos) << other.out;
}

TEST_F(Cli, DemoPlaysTheBundledScript) {
  const Result r = Run("demo --png " + Path("demo.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("OpenDisplay -> 0 [")) << r.out;
  EXPECT_TRUE(fs::exists(Path("demo.png")));
}

// The output lines of calls and handshakes: what a trace replays. The views
// (!bios, !largest, ...) change nothing and are not recorded.
std::string CallLines(const std::string& out) {
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line))
    if (!line.starts_with("!") || line.starts_with("!handshake")) kept += line + "\n";
  return kept;
}

TEST_F(Cli, TraceOfTheDemoReplaysToTheSameScreen) {
  const Result demo = Run("demo --trace " + Path("demo.trace") + " --dump " + Path("demo.dump"));
  ASSERT_EQ(demo.status, 0) << demo.err;
  const std::string trace = Slurp(Path("demo.trace"));
  EXPECT_TRUE(trace.starts_with("# Calls recorded by svga1024 ")) << trace.substr(0, 200);
  EXPECT_NE(trace.find("\n#   svga1024 run " + Path("demo.trace") + " --magic 0xA55A\n"), std::string::npos)
      << trace.substr(0, 200);
  const Result replay = Run("run " + Path("demo.trace") + " --dump " + Path("replay.dump"));
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(replay.out, CallLines(demo.out));
  EXPECT_EQ(Slurp(Path("replay.dump")), Slurp(Path("demo.dump")));

  // Settings that are not calls ride in the comment; a faulting run still
  // leaves its trace.
  const std::string script = Write("s.calls", "OpenDisplay out 1 out\n!handshake 0\n!largest\n");
  const Result set = Run("run " + script + " --magic 0xA55B --free-paragraphs 2000 --trace " + Path("s.trace"));
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string setTrace = Slurp(Path("s.trace"));
  EXPECT_NE(setTrace.find("--magic 0xA55B --free-paragraphs 2000\n"), std::string::npos) << setTrace;
  EXPECT_NE(setTrace.find("\nOpenDisplay out 1 out\n!handshake 0x0000\n"), std::string::npos) << setTrace;
  const Result again = Run("run " + Path("s.trace") + " --magic 0xA55B --free-paragraphs 2000");
  EXPECT_EQ(again.out, CallLines(set.out));
}

TEST_F(Cli, VersionIsPrinted) {
  const Result r = Run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("svga1024 ")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '.'), 2) << r.out;
}

}  // namespace
}  // namespace svga::test
