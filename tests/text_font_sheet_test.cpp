// The font sheet of examples/ plays cleanly and draws both fonts.
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "host/run_command.h"
#include "host/script_runner.h"

namespace svga::test {
namespace {

TEST(FontSheet, PlaysAndDrawsEveryRegion) {
  const std::string path = std::string(SVGA_SOURCE_DIR) + "/examples/fonts.calls";
  host::RunOptions options;
  options.dumpFile = "-";
  std::ostringstream out, err;
  ASSERT_EQ(host::RunScriptFile(path, options, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  // The dump follows the two result lines; count lit pixels per band of rows.
  std::istringstream dump(out.str());
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(dump, line))
    if (line.size() == 1024) rows.push_back(line);
  ASSERT_EQ(rows.size(), 768u);
  for (int band = 0; band < 704; band += 64) {
    int lit = 0;
    for (int y = band; y < band + 64; ++y)
      for (char c : rows[y]) lit += c != '0';
    EXPECT_GT(lit, 0) << "rows " << band << " to " << band + 63;
  }
}

}  // namespace
}  // namespace svga::test
