// Damaged driver files, and files that cannot be read as one: the loader
// refuses each with one clear error and writes nothing, and the command line
// turns it into one line and exit 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/image.h"
#include "host/host.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;
using File = std::vector<uint8_t>;

void Put16(File& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The one relocation entry of the built file lies at 1Ch.
File WithRelocation(uint16_t seg, uint16_t off) {
  File f = BuildDriverFile();
  Put16(f, 0x1C, off);
  Put16(f, 0x1E, seg);
  return f;
}

uint16_t LoadSegment() {
  auto pc = host::MakeMachine();
  host::Host h(*pc);
  const svga1024::Status loaded = h.Load(BuildDriverFile());
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  return h.LoadSegment();
}

struct Damaged {
  const char* what;
  std::function<File()> make;  // null: the file does not exist, or is `path`
  const char* error;           // a part of the message
  const char* path = nullptr;  // a file that is not written but read where it is
};

std::vector<Damaged> Cases() {
  const size_t imageBytes = BuildDriverFile().size() - 32;
  const auto blockParagraphs = static_cast<uint16_t>((imageBytes + 15) / 16);
  const uint16_t load = LoadSegment();
  return {
      {"missing", nullptr, "cannot open"},
      {"a directory", nullptr, "Is a directory", "/"},
      {"a file that cannot be read", nullptr, "Input/output error", "/proc/self/mem"},
      {"a file without end", nullptr, "larger than the limit of 1048576 bytes", "/dev/zero"},
      {"empty", [] { return File{}; }, "the file is empty"},
      {"not MZ",
       [] {
         File f = BuildDriverFile();
         f[0] = 'P';
         f[1] = 'K';
         return f;
       },
       "no MZ header"},
      {"one byte", [] { return File{'M'}; }, "no MZ header"},
      {"ends inside the header",
       [] {
         File f = BuildDriverFile();
         f.resize(20);
         return f;
       },
       "ends inside the header"},
      {"truncated",
       [] {
         File f = BuildDriverFile();
         f.resize(f.size() / 2);
         return f;
       },
       "page counts"},
      {"no pages",
       [] {
         File f = BuildDriverFile();
         Put16(f, 4, 0);
         return f;
       },
       "page counts"},
      {"page count past the end",
       [] {
         File f = BuildDriverFile();
         Put16(f, 4, 0xFFFF);
         return f;
       },
       "page counts"},
      {"header past the end",
       [] {
         File f = BuildDriverFile();
         Put16(f, 8, 0xFFFF);
         return f;
       },
       "damaged MZ header: a header of"},
      {"header shorter than its fields",
       [] {
         File f = BuildDriverFile();
         Put16(f, 8, 1);
         return f;
       },
       "damaged MZ header: a header of"},
      {"relocation count past the end",
       [] {
         File f = BuildDriverFile();
         Put16(f, 6, 0xFFFF);
         return f;
       },
       "relocation table"},
      {"relocation table past the end",
       [] {
         File f = BuildDriverFile();
         Put16(f, 0x18, 0xFFF0);
         return f;
       },
       "relocation table"},
      {"relocation table over the header",
       [] {
         File f = BuildDriverFile();
         Put16(f, 0x18, 2);
         return f;
       },
       "relocation table"},
      {"too large for the DOS block",
       [] {
         File f = BuildDriverFile();
         Put16(f, 10, 0x9000);
         return f;
       },
       "not enough DOS memory"},
      {"too large for any block",
       [] {
         File f = BuildDriverFile();
         Put16(f, 10, 0xFFFF);
         return f;
       },
       "load image too large"},
      {"relocation at the next control block", [=] { return WithRelocation(blockParagraphs, 0); },
       "relocation 0 points outside the load image"},
      {"relocation at its own control block", [] { return WithRelocation(0xFFFF, 3); },
       "relocation 0 points outside the load image"},
      {"relocation at the interrupt vectors", [=] { return WithRelocation(static_cast<uint16_t>(-load), 0); },
       "relocation 0 points outside the load image"},
      {"relocation across the image's end", [=] { return WithRelocation(0, static_cast<uint16_t>(imageBytes - 1)); },
       "relocation 0 points outside the load image"},
  };
}

TEST(DamagedDriverFile, TheLoaderRefusesEachDamagedFileAndWritesNothing) {
  for (const Damaged& c : Cases()) {
    if (!c.make) continue;
    auto pc = host::MakeMachine();
    host::Host h(*pc);
    const std::vector<uint8_t> before(pc->bus.Conventional(), pc->bus.Conventional() + platform::kConventionalSize);
    const svga1024::Status loaded = h.Load(c.make());
    const std::string& error = loaded.error();
    EXPECT_FALSE(loaded.ok()) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(std::memcmp(before.data(), pc->bus.Conventional(), before.size()), 0) << c.what;
  }
}

// The last word of the image is still inside it.
TEST(DamagedDriverFile, ARelocationOnTheImagesLastWordStillApplies) {
  const size_t imageBytes = BuildDriverFile().size() - 32;
  const File f = WithRelocation(0, static_cast<uint16_t>(imageBytes - 2));
  auto pc = host::MakeMachine();
  host::Host h(*pc);
  const svga1024::Status loaded = h.Load(f);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const uint32_t at = platform::Linear(h.LoadSegment(), 0) + static_cast<uint32_t>(imageBytes - 2);
  const uint16_t original = static_cast<uint16_t>(f[32 + imageBytes - 2] | (f[32 + imageBytes - 1] << 8));
  EXPECT_EQ(pc->bus.Read8(at) | (pc->bus.Read8(at + 1) << 8), static_cast<uint16_t>(original + h.LoadSegment()));
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DamagedDriverFile, TheCommandLineGivesOneLineAndExitTwo) {
  const fs::path dir = fs::temp_directory_path() / ("svga_driver_file_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = dir / "s.calls";
  std::ofstream(script) << "GetColor\n";
  int n = 0;
  for (const Damaged& c : Cases()) {
    const fs::path file = c.path ? fs::path(c.path) : dir / (std::to_string(n++) + ".drv");
    if (c.make) {
      const File bytes = c.make();
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (const std::string& command :
         {"info --driver " + file.string(), "run " + script.string() + " --driver " + file.string()}) {
      const std::string shell = std::string(SVGA_CLI) + " " + command + " >" + (dir / "out").string() + " 2>" +
                                (dir / "err").string() + " </dev/null";
      const int raw = std::system(shell.c_str());
      const std::string err = Slurp(dir / "err");
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << c.what << ": " << command << "\n" << err;
      EXPECT_EQ(Slurp(dir / "out"), "") << c.what << ": " << command;
      EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << command << "\n" << err;
      EXPECT_TRUE(err.starts_with("svga1024: error: ")) << c.what << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace svga::test
