// The one writer of output files: a group goes in place whole and together
// or not at all, and outputs are checked against each other and the inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "test_files.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;
using host::NamedOutput;
using host::OutputGroup;

class OutputFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& leaf) const { return scratch_.File(leaf); }
  std::string Write(const std::string& leaf, const std::string& text) const {
    std::ofstream(Path(leaf), std::ios::binary) << text;
    return Path(leaf);
  }
  // The names in the folder, temporary files included.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch_.Path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  ScratchFolder scratch_{"svga_output_"};
};

host::OutputWriter Text(const std::string& text) {
  return [text](std::ostream& out) {
    out << text;
    return svga1024::Status();
  };
}

// A writer that gives up halfway, as one whose data runs out would.
host::OutputWriter FailsAfter(const std::string& text) {
  return [text](std::ostream& out) {
    out << text;
    return svga1024::Status(svga1024::Error{"the data ran out"});
  };
}

TEST_F(OutputFiles, NothingIsInPlaceBeforeCommitAndEverythingAfter) {
  const std::string a = Write("a.txt", "old a");
  const std::string b = Path("b.txt");
  std::ostringstream out;
  OutputGroup group(out);
  ASSERT_TRUE(group.Write(a, Text("new a")).ok());
  ASSERT_TRUE(group.Write(b, Text("new b")).ok());
  ASSERT_TRUE(group.Write("-", Text("on standard output")).ok());
  EXPECT_EQ(Slurp(a), "old a");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(out.str(), "on standard output");  // standard output is written at its turn
  ASSERT_TRUE(group.Commit().ok());
  EXPECT_EQ(Slurp(a), "new a");
  EXPECT_EQ(Slurp(b), "new b");
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(OutputFiles, AFailedWriteLeavesEveryExistingFileAsItWas) {
  struct Case {
    const char* what;
    std::string second;  // the output that fails
    host::OutputWriter write;
  };
  const Case cases[] = {
      {"the writer gives up", Path("b.txt"), FailsAfter(std::string(100000, 'x'))},
      {"the device is full", "/dev/full", Text(std::string(100000, 'x'))},
      {"no such folder", Path("none/b.txt"), Text("b")},
  };
  for (const Case& c : cases) {
    const std::string a = Write("a.txt", "old a");
    Write("b.txt", "old b");
    std::ostringstream out;
    {
      OutputGroup group(out);
      ASSERT_TRUE(group.Write(a, Text("new a")).ok()) << c.what;
      const svga1024::Status failed = group.Write(c.second, c.write);
      EXPECT_FALSE(failed.ok()) << c.what;
      EXPECT_TRUE(failed.error().starts_with("cannot write '" + c.second + "'")) << failed.error();
      EXPECT_EQ(failed.code(), host::kExitError) << c.what << ": the exit status of an output that failed";
      EXPECT_FALSE(group.Write(Path("c.txt"), Text("c")).ok()) << "a failed group takes no more";
      EXPECT_FALSE(group.Commit().ok()) << c.what;
    }
    EXPECT_EQ(Slurp(a), "old a") << c.what;
    EXPECT_EQ(Slurp(Path("b.txt")), "old b") << c.what;
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt", "b.txt"})) << c.what << ": no temporary file is left";
  }
}

TEST_F(OutputFiles, AFailureOnStandardOutputKeepsTheFilesOut) {
  const std::string a = Write("a.txt", "old a");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  {
    OutputGroup group(out);
    ASSERT_TRUE(group.Write(a, Text("new a")).ok());
    EXPECT_EQ(group.Write("-", Text("lost")).error(), "cannot write to standard output");
    EXPECT_FALSE(group.Commit().ok());
  }
  EXPECT_EQ(Slurp(a), "old a");
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt"}));
}

TEST_F(OutputFiles, TheSameFileWrittenTwiceInAGroupHoldsTheLastAndTheOldModeStays) {
  const std::string a = Write("a.txt", "old");
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  std::ostringstream out;
  OutputGroup group(out);
  ASSERT_TRUE(group.Write(a, Text("first")).ok());
  ASSERT_TRUE(group.Write(a, Text("second")).ok());
  ASSERT_TRUE(group.Commit().ok());
  EXPECT_EQ(Slurp(a), "second");
  EXPECT_EQ(fs::status(a).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt"}));
}

TEST_F(OutputFiles, OutputsAreCheckedAgainstEachOtherAndTheInputs) {
  const std::string in = Write("in.gbr", "input");
  Write("old.png", "old");
  fs::create_symlink("old.png", Path("link.png"));
  fs::create_directory(Path("dir"));
  const std::string dotted = Path("dir") + "/../old.png";
  struct Case {
    std::vector<NamedOutput> outputs;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{{"--png", Path("new.png")}, {"--dump", Path("new.dump")}, {"--trace", ""}}, ""},
      {{{"--png", "-"}, {"--dump", "-"}}, ""},
      {{{"--trace", Path("t")}, {"--dump", Path("t")}}, "--trace and --dump name the same file '" + Path("t") + "'"},
      {{{"--png", Path("old.png")}, {"--dump", dotted}}, "--png and --dump name the same file '" + dotted + "'"},
      {{{"--png", Path("link.png")}, {"--dump", Path("old.png")}},
       "--png and --dump name the same file '" + Path("old.png") + "'"},
      {{{"--png", in}}, "--png would overwrite the input '" + in + "'"},
      {{{"!dump on line 3", Path("dir/../in.gbr")}},
       "!dump on line 3 would overwrite the input '" + Path("dir/../in.gbr") + "'"},
      {{{"--png", Path("dir")}}, "cannot write '" + Path("dir") + "': it is a directory"},
      {{{"--png", Path("none/p.png")}},
       "cannot write '" + Path("none/p.png") + "': no directory '" + Path("none") + "'"},
  };
  const std::vector<std::string> inputs = {in, "-", ""};
  for (const Case& c : cases) {
    const svga1024::Status checked = host::CheckOutputs(c.outputs, inputs);
    EXPECT_EQ(checked.error(), c.error) << c.outputs.front().path;
    EXPECT_EQ(checked.code(), c.error.empty() ? 0 : host::kExitError) << c.outputs.front().path;
  }
  EXPECT_EQ(Slurp(Path("old.png")), "old");
  EXPECT_FALSE(fs::exists(Path("new.png")));
}

}  // namespace
}  // namespace svga::test
