// The command line of every svga1024 command, parsed with CLI11 under one
// set of rules: `--name VALUE` or `--name=VALUE`; a value is never empty
// and a value option takes the next word whatever it is (`--window
// -10,-10,90,90`); every option at most once; a flag takes no value; an
// unknown option is an error; `-h` or `--help` asks for the command's help
// text, which the command prints itself; every other word is an operand.
#pragma once

#include <svga1024/result.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace svga::host {

class CommandLine {
 public:
  CommandLine();
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // An option that takes a value: `value` is set when it is given.
  void Value(const std::string& name, std::optional<std::string>& value);
  // An option without a value: `given` is set when it is given.
  void Flag(const std::string& name, bool& given);

  // Parses the words after the command. An error is one line for the user
  // ("unknown option '--x'", "option --x needs a value", "option --x given
  // twice"). With -h or --help among the words it succeeds and Help() is
  // true, whatever else the words hold.
  svga1024::Status Parse(std::span<const std::string_view> words);
  bool Help() const { return help_; }
  // The operands in the order given.
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  bool help_ = false;
  std::vector<std::string> operands_;
};

}  // namespace svga::host
