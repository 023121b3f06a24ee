#include "host/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace svga::host {

using svga1024::Error;
using svga1024::Status;

namespace {

// The option a word names, without a value given after '='.
std::string_view OptionName(std::string_view word) { return word.substr(0, word.find('=')); }

}  // namespace

// CLI11 does the parsing; what it leaves open (values joined with '=' but
// empty, repeats, unknown options) is checked here, so that the messages
// are the same for every command.
struct CommandLine::Parser {
  struct Bound {
    CLI::Option* option;
    std::optional<std::string>* value;  // null for a flag
    bool* given;                        // null for a value option
  };

  Parser() {
    app.set_help_flag();  // the commands print help texts of their own
    app.allow_extras();   // unknown options are reported below, in the same words
    operands = app.add_option("operands", operandWords);
    help = app.add_flag("-h,--help");
  }

  // The option `--name` names, if it is one of ours.
  const Bound* Find(std::string_view name) const {
    if (!name.starts_with("--")) return nullptr;
    const std::string longName(name.substr(2));
    const auto it = std::find_if(bound.begin(), bound.end(),
                                 [&](const Bound& b) { return b.option->check_lname(longName); });
    return it != bound.end() ? &*it : nullptr;
  }

  // What CLI11 lets through: `--name=` (it would take the next word as the
  // value) and `--flag=value`.
  Status CheckJoinedValues(std::span<const std::string_view> words) const {
    for (std::string_view word : words) {
      const size_t eq = word.find('=');
      const Bound* b = eq == std::string_view::npos ? nullptr : Find(word.substr(0, eq));
      if (!b) continue;
      const std::string name(word.substr(0, eq));
      if (b->given) return Error{"option " + name + " takes no value"};
      if (eq + 1 == word.size()) return Error{"option " + name + " needs a value"};
    }
    return {};
  }

  Status CheckResults() const {
    for (const std::string& extra : app.remaining())
      return Error{"unknown option '" + std::string(OptionName(extra)) + "'"};
    for (const Bound& b : bound) {
      const std::vector<std::string>& results = b.option->results();
      if (results.size() > 1) return Error{"option " + b.option->get_name() + " given twice"};
      if (b.value && results.size() == 1 && results[0].empty())
        return Error{"option " + b.option->get_name() + " needs a value"};
    }
    return {};
  }

  CLI::App app;
  std::vector<std::string> operandWords;
  CLI::Option* operands;
  CLI::Option* help;
  std::vector<Bound> bound;
};

CommandLine::CommandLine() : parser_(std::make_unique<Parser>()) {}
CommandLine::~CommandLine() = default;

void CommandLine::Value(const std::string& name, std::optional<std::string>& value) {
  CLI::Option* o = parser_->app.add_option(name)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  parser_->bound.push_back({o, &value, nullptr});
}

void CommandLine::Flag(const std::string& name, bool& given) {
  CLI::Option* o = parser_->app.add_flag(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  parser_->bound.push_back({o, nullptr, &given});
}

Status CommandLine::Parse(std::span<const std::string_view> words) {
  Parser& p = *parser_;
  Status parsed = p.CheckJoinedValues(words);
  if (parsed.ok()) {
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes the words last first
    try {
      p.app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
      // The one mismatch left: a value option as the last word.
      const std::string what = e.what();
      parsed = Error{"option " + what.substr(0, what.find(':')) + " needs a value"};
    } catch (const CLI::ParseError& e) {
      parsed = Error{e.what()};
    }
  }
  help_ = p.help->count() > 0;
  if (help_) return {};
  if (parsed.ok()) parsed = p.CheckResults();
  if (!parsed.ok()) return parsed;
  operands_ = p.operands->results();
  for (const Parser::Bound& b : p.bound) {
    if (b.option->count() == 0) continue;
    if (b.value) *b.value = b.option->results().front();
    else *b.given = true;
  }
  return {};
}

}  // namespace svga::host
