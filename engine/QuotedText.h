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

/// A value in single quotes, whole: for file names, which a message shows in full,
/// control characters escaped as shortened() escapes them.
std::string quotedWhole(std::string_view text);

/// The whole text safe for a terminal, without quotes: for a name from a file inside a
/// line of figures that has always shown it bare ("scenario: gusty.csv"); control
/// characters escaped as shortened() escapes them, every other byte as it is.
std::string shownWhole(std::string_view text);
/// The text safe for a terminal, whole: control characters and bytes that are not
/// UTF-8 escaped as shortened() escapes them. For what a message repeats of a text that
/// is not the user's (what a plug-in or the system says), beside the message's own words.
std::string escaped(std::string_view text);

/// A value kept on one line of the program's files (a path, a pilot's arguments):
/// backslashes and line ends written "\\\\" and "\\n".
std::string escapedOnOneLine(std::string_view value);
/// The value that escapedOnOneLine() wrote; false when a '\\' escapes nothing.
bool unescapedFromOneLine(std::string_view text, std::string& value);

/// The text safe for a terminal and cut after 40 bytes: control characters (C0, DEL,
/// C1) and bytes that are not UTF-8 escaped as C writes them ("\0", "\r", "\x1b"),
/// every other character of UTF-8 kept; cut before the character that would cross the
/// 40th byte of the text, never inside it, and ended with "..." when cut.
std::string shortened(std::string_view text);

}  // namespace engine
