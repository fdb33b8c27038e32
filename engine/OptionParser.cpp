/*
 * Sorts command-line words into positional arguments, options with their values, and faulty
 * options, by matching each word against the option specs' names and aliases; each result keeps
 * its text and its index in `args`.
 */
#include "engine/OptionParser.h"

namespace engine {

std::vector<Argument> splitArguments(std::span<const std::string_view> args,
                                     std::span<const OptionSpec> options, bool dashDashEndsOptions) {
  std::vector<Argument> out;
  bool onlyPositional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    Argument argument;
    argument.text = args[i];
    argument.index = int(i);
    const std::string_view text = args[i];
    // A lone "-", an empty word and every word after the "--" marker are positional.
    if (onlyPositional || text.empty() || text[0] != '-' || text == "-") {
      argument.kind = Argument::Kind::kPositional;
      argument.value = text;
      out.push_back(std::move(argument));
      continue;
    }
    if (dashDashEndsOptions && text == "--") {
      onlyPositional = true;
      continue;
    }
    // Only long options split at '=': "--wind=12" gives name "--wind" and value "12", while
    // "-w=12" is looked up whole.
    const std::size_t equals = text.starts_with("--") ? text.find('=') : std::string_view::npos;
    const std::string_view name = text.substr(0, equals);
    const OptionSpec* known = nullptr;
    for (const OptionSpec& option : options)
      if (name == option.name || (!option.alias.empty() && name == option.alias)) known = &option;
    argument.name = known ? known->name : name;
    argument.kind = Argument::Kind::kOption;
    if (!known) {
      argument.kind = Argument::Kind::kUnknown;
    } else if (!known->takesValue) {
      // A flag written with "=value" is reported rather than its value dropped.
      argument.kind =
          equals == std::string_view::npos ? Argument::Kind::kOption : Argument::Kind::kValueNotTaken;
    } else if (equals != std::string_view::npos) {
      argument.value = text.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken as the value even when it starts with '-', and `i` moves past it so
      // it is not read again.
      argument.value = args[++i];
    } else {
      argument.kind = Argument::Kind::kMissingValue;
    }
    out.push_back(std::move(argument));
  }
  return out;
}

}  // namespace engine
