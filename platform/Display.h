#pragma once

// The display that a desktop program needs, looked for before the application object
// is made: Qt aborts the process when it cannot open one.

#include <string>

struct xcb_connection_t;

namespace platform {

/// Looks for the display the program's windows will open on: an X display that
/// answers (DISPLAY, or Qt's -display argument), or another platform that Qt is told
/// to use (-platform, QT_QPA_PLATFORM) or may use (a Wayland session), which Qt then
/// opens itself. An X display that is resetting (its last client just left) is given
/// a second to answer.
///
/// The connection to the X display is held for the life of the object: made before
/// the application object and kept past it, so that the display does not reset (as
/// Xvfb does when its last client leaves) between this look and Qt's own connection.
class TDisplayCheck {
 public:
  TDisplayCheck(int argc, char** argv);
  ~TDisplayCheck();
  TDisplayCheck(const TDisplayCheck&) = delete;
  TDisplayCheck& operator=(const TDisplayCheck&) = delete;

  /// Empty when the program can open its windows. Otherwise one line (ending in a
  /// newline) for standard error: why there is no display, and how to run the program
  /// on a virtual one under Xvfb. argv[0] names the program in that line.
  const std::string& Missing() const { return Missing_; }

 private:
  xcb_connection_t* Connection_ = nullptr;
  std::string Missing_;
};

}  // namespace platform
