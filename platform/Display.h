#pragma once

// The display that a desktop program needs, looked for before the application object
// is made: Qt aborts the process when it can open none.

#include <string>

struct xcb_connection_t;

namespace platform {

/// Looks for the display the program's windows will open on, through the platforms
/// that Qt will try, in Qt's order: those asked for (-platform, or QT_QPA_PLATFORM, a
/// list separated by ';'), or else Wayland in a Wayland session (WAYLAND_DISPLAY set,
/// or XDG_SESSION_TYPE=wayland) and then X. The first platform that can open is the
/// one Qt opens:
/// - X: its platform plugin is installed and the X display answers (DISPLAY, or Qt's
///   -display argument); a display that is resetting (its last client just left) is
///   given a second to answer;
/// - Wayland: its platform plugin is installed and the compositor's socket takes a
///   connection (WAYLAND_DISPLAY, by default wayland-0, in XDG_RUNTIME_DIR);
/// - any other platform: its plugin is installed (Qt then opens it and says what fails).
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
  /// newline) for standard error about the first platform tried: why it cannot open
  /// (no display, a display that does not answer, a platform plugin that is not
  /// installed) and what to do: run the program on a virtual X screen under Xvfb,
  /// install the package that has the plugin, or use X11 instead. argv[0] names the
  /// program in that line.
  const std::string& Missing() const { return Missing_; }

 private:
  xcb_connection_t* Connection_ = nullptr;
  std::string Missing_;
};

}  // namespace platform
