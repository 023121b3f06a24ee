// The one set of command-line rules both command lines parse by.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_line.h"

namespace svga::test {
namespace {

struct Parsed {
  std::string error;  // empty: parsed
  bool help = false;
  std::optional<std::string> dump, magic;
  bool label = false;
  std::vector<std::string> operands;
};

Parsed Parse(const std::vector<std::string_view>& words) {
  Parsed p;
  host::CommandLine line;
  line.Value("--dump", p.dump);
  line.Value("--magic", p.magic);
  line.Flag("--label", p.label);
  p.error = line.Parse(words).error();
  p.help = line.Help();
  p.operands = line.Operands();
  return p;
}

TEST(CommandLine, ValuesFlagsAndOperands) {
  struct Case {
    std::vector<std::string_view> words;
    std::optional<std::string> dump, magic;
    bool label;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{"s.calls", "--dump", "d.txt", "--magic=0xA55B"}, "d.txt", "0xA55B", false, {"s.calls"}},
      {{"--dump=a=b", "x", "y"}, "a=b", std::nullopt, false, {"x", "y"}},
      // A value is the next word, whatever it is.
      {{"--dump", "-", "--magic", "-1"}, "-", "-1", false, {}},
      {{"--dump", "-10,-10,90,90", "--magic", "--label"}, "-10,-10,90,90", "--label", false, {}},
      {{"--label", "-", "-5"}, std::nullopt, std::nullopt, true, {"-", "-5"}},
      {{"a=b", "=", "=x"}, std::nullopt, std::nullopt, false, {"a=b", "=", "=x"}},
      {{}, std::nullopt, std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.words);
    const std::string shown = c.words.empty() ? "(none)" : std::string(c.words.front());
    EXPECT_EQ(p.error, "") << shown;
    EXPECT_FALSE(p.help) << shown;
    EXPECT_EQ(p.dump, c.dump) << shown;
    EXPECT_EQ(p.magic, c.magic) << shown;
    EXPECT_EQ(p.label, c.label) << shown;
    EXPECT_EQ(p.operands, c.operands) << shown;
  }
}

TEST(CommandLine, ErrorsAreOneLineInTheSameWords) {
  struct Case {
    std::vector<std::string_view> words;
    std::string error;
  };
  const Case cases[] = {
      {{"x", "--bogus", "1"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--"}, "unknown option '--'"},
      {{"--=x"}, "unknown option '--'"},
      {{"--dump"}, "option --dump needs a value"},
      {{"--dump="}, "option --dump needs a value"},
      {{"--dump=", "x"}, "option --dump needs a value"},
      {{"--dump", ""}, "option --dump needs a value"},
      {{"--dump", "a", "--dump", "b"}, "option --dump given twice"},
      {{"--dump=a", "--dump=a"}, "option --dump given twice"},
      {{"--label", "--label"}, "option --label given twice"},
      {{"--label=1"}, "option --label takes no value"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.words);
    EXPECT_EQ(p.error, c.error) << c.words.front();
    EXPECT_FALSE(p.dump) << c.words.front() << ": nothing is set after an error";
    EXPECT_FALSE(p.label) << c.words.front();
  }
}

TEST(CommandLine, HelpWinsOverEverythingAfterIt) {
  for (const std::vector<std::string_view>& words : std::vector<std::vector<std::string_view>>{
           {"-h"}, {"--help"}, {"x", "y", "--help"}, {"--help", "--bogus"}, {"--dump", "a", "-h", "--dump", "b"}}) {
    const Parsed p = Parse(words);
    EXPECT_EQ(p.error, "") << words.front();
    EXPECT_TRUE(p.help) << words.front();
  }
}

}  // namespace
}  // namespace svga::test
