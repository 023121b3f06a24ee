// `svga1024 board` as a user runs it: the summary, bad files, the trace
// that replays to the same screen, and the outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class BoardCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("svga_board_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the program with `args` after the shell commands `before`, its
  // standard output to `out` (default: the file "stdout"); returns the exit
  // status.
  int Run(const std::string& args, const std::string& before = "", const std::string& out = "") {
    const std::string command = before + std::string(SVGA_CLI) + " " + args + " >" +
                                (out.empty() ? Path("stdout") : out) + " 2>" + Path("stderr");
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // Runs a shell command line, its last command's outputs kept.
  int RunShell(const std::string& line) {
    const int rc = std::system(("(" + line + ") >" + Path("stdout") + " 2>" + Path("stderr")).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  static int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }

  fs::path dir_;
};

const std::string kExample = std::string(SVGA_SOURCE_DIR) + "/examples/board/";

TEST_F(BoardCliTest, ExampleBoardByDefault) {
  ASSERT_EQ(Run("board --png " + Path("board.png")), 0) << Read("stderr");
  EXPECT_GT(fs::file_size(Path("board.png")), 1000u);
  const std::string err = Read("stderr");
  // One line per layer, then the view and the times.
  EXPECT_EQ(Lines(err), 5) << err;
  for (const char* layer : {"bottom.gbr: colour 1", "top.gbr: colour 2", "silk.gbr: colour 4", "drill.drl: colour 7"})
    EXPECT_NE(err.find(layer), std::string::npos) << layer << " in\n" << err;
  EXPECT_NE(err.find(" 2 regions, 1 macro flashes, 1 of them clear"), std::string::npos) << err;
  EXPECT_NE(err.find("view: "), std::string::npos);
  EXPECT_NE(err.find(" mil/px"), std::string::npos);
  EXPECT_EQ(Read("stdout"), "");
}

TEST_F(BoardCliTest, TraceReplaysToTheSameScreen) {
  ASSERT_EQ(Run("board " + kExample + "top.gbr " + kExample + "drill.drl --label --grid 100 --trace " +
                Path("t.calls") + " --dump " + Path("board.dump")),
            0)
      << Read("stderr");
  ASSERT_EQ(Run("run " + Path("t.calls") + " --dump " + Path("replay.dump")), 0) << Read("stderr");
  const std::string board = Read("board.dump"), replay = Read("replay.dump");
  EXPECT_EQ(Lines(board), 768);
  EXPECT_TRUE(board == replay) << "the replayed screen differs";
  EXPECT_NE(Read("t.calls").find("DrawThickArc"), std::string::npos);
  EXPECT_NE(Read("t.calls").find("DrawStrokeText \"top.gbr drill.drl"), std::string::npos);
}

// Each bad file gives one line, FILE:LINE: what is wrong (no line where it
// concerns the file as a whole), exit status 2 and no picture.
TEST_F(BoardCliTest, BadFilesGiveOneLineAndNoPicture) {
  Write("empty.gbr", "G04 nothing to draw*\nM02*\n");
  Write("far.gbr", "%FSLAX23Y23*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D02*\nX40000Y0D01*\nM02*\n");
  Write("junk.gbr", std::string(200, '\x01'));
  fs::create_directories(Path("folder.gbr"));
  const struct {
    std::string file, says;
  } cases[] = {
      {Path("missing.gbr"), ": cannot open the file (No such file or directory)"},
      {Path("folder.gbr"), ": cannot read the file (Is a directory)"},
      {Path("far.gbr"), ":6: position 40.0050,0.0050 in lies outside +-32.767 in"},
      {Path("junk.gbr"), ": not a Gerber or Excellon file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run("board " + kExample + "top.gbr " + c.file + " --png " + Path("out.png")), 2) << c.file;
    const std::string err = Read("stderr");
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_EQ(err.rfind(c.file + c.says, 0), 0u) << err;
    EXPECT_FALSE(fs::exists(Path("out.png"))) << c.file;
  }
}

// A layer with nothing to draw is an error alone; among others (a drill
// file with no holes of its kind, a paste layer with no pads) it is drawn
// as nothing and says so, and the others are drawn as they are without it.
TEST_F(BoardCliTest, AnEmptyLayerIsAnErrorAloneAndNothingAmongOthers) {
  Write("empty.gbr", "G04 nothing to draw*\nM02*\n");
  Write("empty.drl", "M48\nINCH,TZ\nT01C0.020\n%\nM30\n");
  EXPECT_EQ(Run("board " + Path("empty.gbr") + " --png " + Path("out.png")), 2);
  EXPECT_EQ(Read("stderr"), Path("empty.gbr") + ": no drawable object in the file\n");
  EXPECT_FALSE(fs::exists(Path("out.png")));

  EXPECT_EQ(Run("board " + Path("empty.gbr") + " " + Path("empty.drl") + " --png " + Path("out.png")), 2);
  EXPECT_EQ(Read("stderr"), "svga1024 board: no layer holds anything to draw\n");
  EXPECT_FALSE(fs::exists(Path("out.png")));

  ASSERT_EQ(Run("board " + kExample + "top.gbr " + Path("empty.drl") + " --dump " + Path("with") + " --verbose"), 0)
      << Read("stderr");
  const std::string err = Read("stderr");
  EXPECT_NE(err.find("empty.drl: colour 2; no objects;"), std::string::npos) << err;
  EXPECT_NE(err.find("  warning: no drawable object in the file\n"), std::string::npos) << err;
  ASSERT_EQ(Run("board " + kExample + "top.gbr --dump " + Path("alone")), 0) << Read("stderr");
  EXPECT_EQ(Read("with"), Read("alone"));
}

TEST_F(BoardCliTest, DamagedObjectsAreSkippedAndCounted) {
  // A hole larger than its pad and a region of two vertices: both left
  // out, the good pad drawn.
  Write("damaged.gbr",
        "%FSLAX23Y23*%\n%MOIN*%\n%ADD10C,0.050X0.060*%\n%ADD11C,0.050*%\n"
        "D10*\nX100Y100D03*\nD11*\nX300Y100D03*\nG36*\nX0Y0D02*\nX100Y0D01*\nG37*\nM02*\n");
  ASSERT_EQ(Run("board " + Path("damaged.gbr") + " --dump " + Path("d")), 0) << Read("stderr");
  const std::string err = Read("stderr");
  EXPECT_NE(err.find("1 flashes;"), std::string::npos) << err;
  EXPECT_EQ(err.find("skipped: none"), std::string::npos) << err;
  EXPECT_NE(Read("d").find('1'), std::string::npos) << "the good pad is drawn";
}

// A file is read whole into memory up to --max-input, whether it is a file,
// standard input (-) or a pipe named by its path; a larger one is refused
// with a line naming the limit.
TEST_F(BoardCliTest, InputsAreReadWholeUpToTheirLimit) {
  const std::string top = kExample + "top.gbr";
  const std::string size = std::to_string(fs::file_size(top));
  const std::string limit = std::to_string(fs::file_size(top) - 1);
  const std::string cli = SVGA_CLI;
  const struct {
    std::string run, shown;
  } cases[] = {
      {cli + " board " + top, top},
      {cli + " board - <" + top, "<stdin>"},
      {"cat " + top + " | " + cli + " board -", "<stdin>"},
      {"cat " + top + " | " + cli + " board /dev/stdin", "/dev/stdin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunShell(c.run + " --max-input " + limit + " --dump " + Path("d")), 2) << c.run;
    EXPECT_EQ(Read("stderr"), c.shown + ": larger than " + limit + " bytes (--max-input)\n") << c.run;
    EXPECT_FALSE(fs::exists(Path("d"))) << c.run;
    ASSERT_EQ(RunShell(c.run + " --max-input " + size + " --dump " + Path("d")), 0) << c.run << ": " << Read("stderr");
    ASSERT_EQ(Run("board " + top + " --dump " + Path("file")), 0) << Read("stderr");
    EXPECT_TRUE(Read("d") == Read("file")) << c.run << " draws as the file does";
    fs::remove(Path("d"));
  }
}

// A file without its end code is drawn as far as it goes and says so;
// --strict refuses it.
TEST_F(BoardCliTest, FilesCutShortAreMarkedOrRefused) {
  Write("cut.gbr", "%FSLAX23Y23*%\n%MOIN*%\n%ADD10C,0.050*%\nD10*\nX100Y100D03*\nX300Y100D03*\n");
  ASSERT_EQ(Run("board " + Path("cut.gbr") + " --dump " + Path("d")), 0) << Read("stderr");
  EXPECT_NE(Read("stderr").find("; may be cut short (no end code)\n"), std::string::npos) << Read("stderr");
  EXPECT_EQ(Run("board " + Path("cut.gbr") + " --strict --dump " + Path("e")), 2);
  EXPECT_EQ(Lines(Read("stderr")), 1) << Read("stderr");
  EXPECT_EQ(Read("stderr").rfind(Path("cut.gbr") + ":", 0), 0u) << Read("stderr");
  EXPECT_NE(Read("stderr").find("--strict"), std::string::npos) << Read("stderr");
  EXPECT_FALSE(fs::exists(Path("e")));
}

// Objects beyond the driver's world refuse the file, or with --crop are
// dropped and counted; --max-objects refuses a layer of more objects.
TEST_F(BoardCliTest, RangeAndObjectLimits) {
  Write("far.gbr", "%FSLAX23Y23*%\n%MOIN*%\n%ADD10C,0.050*%\nD10*\nX100Y100D03*\nX300Y100D03*\nX40000Y0D03*\nM02*\n");
  EXPECT_EQ(Run("board " + Path("far.gbr")), 2);
  EXPECT_EQ(Read("stderr").rfind(Path("far.gbr") + ":7: position ", 0), 0u) << Read("stderr");
  ASSERT_EQ(Run("board " + Path("far.gbr") + " --crop --dump " + Path("d")), 0) << Read("stderr");
  EXPECT_NE(Read("stderr").find(" 2 flashes;"), std::string::npos) << Read("stderr");
  EXPECT_NE(Read("stderr").find("skipped: 1 objects outside +-32.767 in, dropped (--crop)"), std::string::npos)
      << Read("stderr");
  EXPECT_EQ(Run("board " + Path("far.gbr") + " --crop --max-objects 1"), 2);
  EXPECT_EQ(Lines(Read("stderr")), 1) << Read("stderr");
  EXPECT_NE(Read("stderr").find("(--max-objects)"), std::string::npos) << Read("stderr");
  EXPECT_EQ(Run("board " + Path("far.gbr") + " --crop --max-objects 2"), 0) << Read("stderr");
}

// The summary names the reader's warnings; --verbose adds each layer's role
// and how it was read. Layers are drawn in the order given, drill files
// among them.
TEST_F(BoardCliTest, SummaryAndVerboseLines) {
  ASSERT_EQ(Run("board " + kExample + "drill.drl " + kExample + "top.gbr --verbose --dump " + Path("d")), 0)
      << Read("stderr");
  const std::string err = Read("stderr");
  EXPECT_EQ(err.rfind("drill.drl: colour 1;", 0), 0u) << err;
  EXPECT_NE(err.find("\ntop.gbr: colour 2;"), std::string::npos) << err;
  EXPECT_NE(err.find("; warnings: 0"), std::string::npos) << err;
  EXPECT_EQ(err.find("libgerbv"), std::string::npos) << err;
  EXPECT_NE(err.find("\n  role: "), std::string::npos) << err;
}

TEST_F(BoardCliTest, OptionErrors) {
  const std::string bad[] = {
      "--window 1,2,3",      "--window 5,0,1,10", "--window 0,0,1e300,1", "--scale 0",    "--scale x",
      "--units furlong",     "--grid -1",         "--grid 1e300",         "--frobnicate", "--png",
      "--scale 2 --scale=3", "--label --label",   "--label=yes",          "--png=",       "--png= " + Path("x.png"),
      "--max-objects 0",     "--max-objects -5",  "--max-input 1e6",      "--max-input"};
  for (const std::string& args : bad) {
    EXPECT_EQ(Run("board " + args), 2) << args;
    EXPECT_EQ(Lines(Read("stderr")), 1) << args << ": " << Read("stderr");
  }
  EXPECT_FALSE(fs::exists(Path("x.png"))) << "an empty value takes no word after it";
  EXPECT_EQ(Run("board --window 40,40,41,41 --units in"), 2) << "a window beyond the world range";
  EXPECT_EQ(Run("board --grid 3"), 2) << "a grid under two pixels at the example's 2 mil/px";
  EXPECT_EQ(Run("board --help"), 0);
  EXPECT_NE(Read("stdout").find("--window X0,Y0,X1,Y1"), std::string::npos);
}

TEST_F(BoardCliTest, WindowInUnitsShowsThatArea) {
  // 1 mil a pixel from the board's corner, given in millimetres.
  ASSERT_EQ(Run("board " + kExample + "top.gbr --window 0,0,26.0096,19.5072 --units mm --dump " + Path("d")), 0)
      << Read("stderr");
  EXPECT_NE(Read("stderr").find("view: 0,0 to 1024,768 mil at 1 mil/px"), std::string::npos) << Read("stderr");
}

TEST_F(BoardCliTest, ValuesMayFollowAnEqualsSignOrStartWithAMinus) {
  ASSERT_EQ(Run("board " + kExample + "top.gbr --window -100,-50,924,718 --scale=1 --dump=" + Path("d")), 0)
      << Read("stderr");
  EXPECT_NE(Read("stderr").find("view: -100,-50 to 924,718 mil at 1 mil/px"), std::string::npos) << Read("stderr");
  EXPECT_EQ(Lines(Read("d")), 768);
}

// The outputs go in place together, once all are complete: a failure
// leaves every file as it was and no temporary file behind, and outputs
// that would replace each other or a layer are refused before anything is
// read.
TEST_F(BoardCliTest, OutputsAreWrittenTogetherOrNotAtAll) {
  fs::copy_file(kExample + "top.gbr", Path("top.gbr"));
  const std::string layer = Read("top.gbr");
  Write("trace.calls", "old trace");
  Write("dump.txt", "old dump");
  auto files = [&] {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "stdout" && e.path().filename() != "stderr")
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files();
  struct Case {
    std::string args;
    std::string before;  // shell commands run first
    std::string out;     // standard output, if not the file "stdout"
    std::string error;
  };
  const std::string top = Path("top.gbr");
  // The example board's trace is over 2 blocks of 1024 bytes.
  const Case cases[] = {
      {top + " --trace " + Path("trace.calls") + " --png /dev/full", "", "", "cannot write '/dev/full'"},
      {top + " --trace " + Path("new.trace") + " --dump /dev/full", "", "", "cannot write '/dev/full'"},
      {"--trace " + Path("trace.calls"), "ulimit -f 2; ", "",
       "cannot write '" + Path("trace.calls") + "': File too large"},
      {top + " --dump -", "", "/dev/full", "cannot write to standard output"},
      {top + " --trace " + Path("new.trace") + " --png -", "", "/dev/full", "cannot write to standard output"},
      {top + " --trace " + Path("dump.txt") + " --dump " + Path("dump.txt"), "", "",
       "--dump and --trace name the same file '" + Path("dump.txt") + "'"},
      {top + " --png " + top, "", "", "--png would overwrite the input '" + top + "'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run("board " + c.args, c.before, c.out), 2) << c.args;
    const std::string err = Read("stderr");
    EXPECT_EQ(err,
              "svga1024 board: " + c.error + (c.error.ends_with("'/dev/full'") ? ": No space left on device\n" : "\n"))
        << c.args;
    EXPECT_EQ(files(), before) << c.args;
    EXPECT_EQ(Read("top.gbr"), layer) << c.args;
    EXPECT_EQ(Read("trace.calls"), "old trace") << c.args;
    EXPECT_EQ(Read("dump.txt"), "old dump") << c.args;
  }
}

TEST_F(BoardCliTest, VersionPrintsTheVersion) {
  ASSERT_EQ(Run("--version"), 0);
  EXPECT_EQ(Read("stdout").rfind("svga1024 ", 0), 0u);
}

}  // namespace
