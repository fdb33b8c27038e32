#include "platform/Display.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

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

// A display that resets refuses connections for a moment: tries this many times,
// this long apart.
constexpr int kTries = 10;
constexpr std::chrono::milliseconds kBetweenTries{100};

}  // namespace

TDisplayCheck::TDisplayCheck(int argc, char** argv) {
  // Another platform than X, asked for or possible: Qt opens it and says what fails.
  const char* Platform = Argument(argc, argv, "-platform");
  if (!Platform) Platform = Environment("QT_QPA_PLATFORM");
  if (Platform && std::string_view(Platform).substr(0, 3) != "xcb") return;
  if (!Platform && Environment("WAYLAND_DISPLAY")) return;

  // An X display: named, and answering.
  const char* Name = Argument(argc, argv, "-display");
  if (!Name) Name = Environment("DISPLAY");
  std::string Reason;
  if (!Name) {
    Reason = "no display (DISPLAY is not set)";
  } else {
    for (int Try = 0; Try < kTries; ++Try) {
      if (Try > 0) std::this_thread::sleep_for(kBetweenTries);
      Connection_ = xcb_connect(Name, nullptr);
      if (xcb_connection_has_error(Connection_) == 0) return;
      xcb_disconnect(Connection_);
      Connection_ = nullptr;
    }
    Reason = std::string("cannot open the display \"") + Name + "\"";
  }

  const std::string Program = argc > 0 && argv[0] && *argv[0] ? argv[0] : "korvalen";
  const std::string_view Base = std::string_view(Program).substr(Program.rfind('/') + 1);
  Missing_ =
      std::string(Base) + ": " + Reason +
      "; to run it on a virtual screen (packages xvfb and xauth): xvfb-run -s \"-screen 0 1920x1080x24\" " +
      Program + "\n";
}

TDisplayCheck::~TDisplayCheck() {
  if (Connection_) xcb_disconnect(Connection_);
}

}  // namespace platform
