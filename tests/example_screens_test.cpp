// The example scripts' final screens, pinned by the checksum of their dumps:
// any change of a pixel in either example shows here. The program plays
// them once in each instruction-set clone, chosen through SVGA_ISA; a clone
// the processor cannot run gives way to a narrower one, with a note.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/isa.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits.
uint64_t Checksum(const std::string& bytes) {
  uint64_t h = 0xCBF29CE484222325u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001B3u;
  }
  return h;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExampleScreens, DumpChecksumsArePinned) {
  struct Case {
    const char* script;
    uint64_t checksum;
  };
  const Case cases[] = {
      {"demo.calls", 0x52D6D6C5F6C64383u},
      {"fonts.calls", 0x7D7869C19FDA5BAAu},
  };
  const fs::path dir = fs::temp_directory_path() / ("svga_examples_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const platform::Isa isa : platform::kIsas) {
    const std::string clone(platform::IsaName(isa));
    for (const Case& c : cases) {
      const fs::path dump = dir / (std::string(c.script) + ".txt");
      const std::string command = "SVGA_ISA=" + clone + " " + SVGA_CLI + " run " + SVGA_SOURCE_DIR + "/examples/" +
                                  c.script + " --dump " + dump.string() + " >/dev/null 2>" + (dir / "stderr").string();
      const int raw = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command << "\n" << Slurp(dir / "stderr");
      const std::string text = Slurp(dump);
      EXPECT_EQ(text.size(), 768u * 1025u) << c.script << " (" << clone << ")";
      EXPECT_EQ(Checksum(text), c.checksum) << c.script << " (" << clone << "): 0x" << std::hex << Checksum(text);
      const std::string note = Slurp(dir / "stderr");
      if (platform::IsaSupported(isa)) {
        EXPECT_EQ(note, "") << clone;
      } else {
        EXPECT_NE(note.find("svga1024: SVGA_ISA=" + clone + ": "), std::string::npos) << note;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace svga::test
