#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The command lines of korvalen-sim, its `merge` and korvalen, read GNU style by one
// loop: "--name value" or "--name=value", flags alone. It only splits the arguments by
// the program's table of options; each program turns what it finds into its own
// settings and its own messages.

namespace engine {

/// One option a program takes.
struct OptionSpec {
  std::string_view name;        ///< "--wind"
  bool takesValue = true;       ///< false: a flag ("--help")
  std::string_view alias = {};  ///< A second spelling ("-h"), or empty
};

/// What one argument (or an option with its value) is.
struct Argument {
  enum class Kind {
    kOption,         ///< A known option, with its value if it takes one
    kPositional,     ///< Not an option: no leading '-', "-" itself, or after "--"
    kUnknown,        ///< Starts with '-' but names no option of the table
    kMissingValue,   ///< A known option that takes a value, last on the line without one
    kValueNotTaken,  ///< A flag given "=value"
  };
  Kind kind = Kind::kPositional;
  std::string_view name;  ///< The option (as the table spells it), or the text before '='
  std::string value;      ///< Its value
  std::string_view text;  ///< The whole argument as given
  int index = 0;          ///< Its place among the arguments
};

/// Splits `args` (without the program's name) by `options`. With `dashDashEndsOptions`,
/// "--" is left out and every argument after it is positional.
std::vector<Argument> splitArguments(std::span<const std::string_view> args,
                                     std::span<const OptionSpec> options, bool dashDashEndsOptions = false);

}  // namespace engine
