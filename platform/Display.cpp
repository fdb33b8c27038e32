#include "platform/Display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// The value given to a Qt argument (-platform NAME, -display NAME), or null.
const char* Argument(int argc, char** argv, std::string_view Name) {
  for (int I = 1; I + 1 < argc; ++I)
    if (argv[I] == Name || (argv[I][0] == '-' && argv[I] + 1 == Name)) return argv[I + 1];
  return nullptr;
}

const char* Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value && *Value ? Value : nullptr;
}

}  // namespace

std::string MissingDisplay(int argc, char** argv) {
  // Another platform than X, asked for or possible: Qt opens it and says what fails.
  const char* Platform = Argument(argc, argv, "-platform");
  if (!Platform) Platform = Environment("QT_QPA_PLATFORM");
  if (Platform && std::string_view(Platform).substr(0, 3) != "xcb") return {};
  if (!Platform && Environment("WAYLAND_DISPLAY")) return {};

  // An X display: named, and answering.
  const char* Name = Argument(argc, argv, "-display");
  if (!Name) Name = Environment("DISPLAY");
  std::string Reason;
  if (!Name) {
    Reason = "no display (DISPLAY is not set)";
  } else {
    xcb_connection_t* Connection = xcb_connect(Name, nullptr);
    const bool Opened = xcb_connection_has_error(Connection) == 0;
    xcb_disconnect(Connection);
    if (Opened) return {};
    Reason = std::string("cannot open the display \"") + Name + "\"";
  }

  const std::string Program = argc > 0 && argv[0] && *argv[0] ? argv[0] : "korvalen";
  const std::string_view Base = std::string_view(Program).substr(Program.rfind('/') + 1);
  return std::string(Base) + ": " + Reason +
         "; to run it on a virtual screen: xvfb-run -s \"-screen 0 1920x1080x24\" " + Program + "\n";
}

}  // namespace platform
