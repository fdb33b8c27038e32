#pragma once

// The lines that name a pilot plug-in in the program's files (the results file of a
// sweep, the recording of the window), written and read by one rule: three lines, in
// this order, each its key and then, after one space, its value:
//
//   the plug-in's file, as it was given (never empty)
//   the SHA-256 of the file's bytes (64 lower-case hexadecimal digits)
//   its arguments (the key alone when there are none)
//
// No value holds a control character: the loader refuses such a file name or such
// arguments, so a file that shows one was not written by the program.

#include <string>
#include <string_view>

#include "engine/PilotPlugin.h"

namespace engine {

/// How one format spells the pilot's lines.
struct PilotLineFormat {
  std::string_view fileKey;  ///< "# pilot file:", "pilot-file"
  std::string_view hashKey;  ///< "# pilot sha256:", "pilot-sha256"
  std::string_view argsKey;  ///< "# pilot arguments:", "pilot-arguments"
  bool escaped;              ///< Values with '\\' and line ends escaped ("\\\\", "\\n")
};

/// The three lines, in order, of the rule, without their line ends.
std::string pilotFileLine(const PilotIdentity& pilot, const PilotLineFormat& format);
std::string pilotHashLine(const PilotIdentity& pilot, const PilotLineFormat& format);
std::string pilotArgsLine(const PilotIdentity& pilot, const PilotLineFormat& format);

/// Whether the line starts with one of the three keys: a line of the pilot's, in
/// its place or not.
bool isPilotLine(std::string_view line, const PilotLineFormat& format);

/// Which of the three lines is read.
enum class PilotLine { kFile, kHash, kArgs };

/// Reads line `which` of the three into its field of `pilot`. Returns what is wrong
/// with it, "" when it is that line as the program writes it.
std::string readPilotLine(std::string_view line, PilotLine which, const PilotLineFormat& format,
                          PilotIdentity& pilot);

}  // namespace engine
