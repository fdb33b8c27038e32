#include "app/CommandLine.h"

#include <string_view>

TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine Line;
  if (argc > 0) Line.QtArguments.push_back(argv[0]);
  for (int I = 1; I < argc; ++I) {
    const std::string_view Argument = argv[I];
    if (Argument.size() < 3 || Argument.substr(0, 2) != "--") {
      Line.QtArguments.push_back(argv[I]);
      continue;
    }
    if (Argument == "--help" || Argument == "--version") {
      (Argument == "--help" ? Line.Help : Line.Version) = true;
      continue;
    }
    const std::size_t Equals = Argument.find('=');
    const std::string Name(Argument.substr(0, Equals));
    if (Name != "--record" && Name != "--replay") throw TCommandLineError("unknown option '" + Name + "'");
    std::string Value;
    if (Equals != std::string_view::npos)
      Value = Argument.substr(Equals + 1);
    else if (I + 1 < argc)
      Value = argv[++I];
    else
      throw TCommandLineError(Name + ": missing file name");
    if (Value.empty()) throw TCommandLineError(Name + ": missing file name");
    (Name == "--record" ? Line.RecordPath : Line.ReplayPath) = Value;
  }
  if (!Line.RecordPath.empty() && !Line.ReplayPath.empty())
    throw TCommandLineError("--record: cannot be used with --replay: a replay takes no input to the boat");
  // Qt expects the list to end with a null pointer, as main's argv does.
  Line.QtArguments.push_back(nullptr);
  return Line;
}

std::string UsageText() {
  return R"(Usage: korvalen [--record FILE | --replay FILE.csv]
The Korvalen sailing boat, in real time, in a window.

  --record FILE      record every input that shapes the boat (each frame's wind
                     and random draw, each move of the target, each reset, each
                     simulation tick) into FILE; korvalen-sim --replay FILE
                     reproduces the session tick for tick
  --replay FILE.csv  play a korvalen-sim log (--csv) in the window in real
                     time: each simulation tick shows the next row; the wind
                     and target sliders show the logged values; Start plays it
                     again from its first row
  --help             this help
  --version          the program's version

Exit status: 0 when the window is closed; 1 no display to open it on (or no
platform plugin of Qt for it), or another program destroyed it; 2 bad options or
files (the window does not open).
)";
}
