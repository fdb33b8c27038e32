#pragma once

#include <string>
#include <string_view>

namespace engine {

// How messages show values that come from the user: the command line, file names and
// the content of files. Every message goes through these, so that how such a value
// is shown is decided here once.

/// A value as messages show it: in single quotes, shortened (see shortened()), so that
/// a long value from the command line or a file keeps a message on one readable line.
std::string quoted(std::string_view text);

/// A value in single quotes, whole: for file names, which a message shows in full.
std::string quotedWhole(std::string_view text);

/// The text cut after 40 bytes (never inside a UTF-8 character) and ended with "..."
/// when longer; unchanged otherwise.
std::string shortened(std::string_view text);

}  // namespace engine
