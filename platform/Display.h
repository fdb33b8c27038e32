#pragma once

// The display that a desktop program needs, looked for before the application object
// is made: Qt aborts the process when it cannot open one.

#include <string>

namespace platform {

/// Empty when the program can open its windows: an X display that answers (DISPLAY,
/// or Qt's -display argument), or another platform that Qt is told to use (-platform,
/// QT_QPA_PLATFORM) or may use (a Wayland session), which Qt then opens itself.
/// Otherwise one line (ending in a newline) for standard error: why there is no
/// display, and how to run the program on a virtual one under Xvfb. argv[0] names
/// the program in that line.
std::string MissingDisplay(int argc, char** argv);

}  // namespace platform
