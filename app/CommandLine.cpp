#include "app/CommandLine.h"

#include <string_view>

#include "engine/CsvLog.h"
#include "engine/PilotPlugin.h"

TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine Line;
  if (argc > 0) Line.QtArguments.push_back(argv[0]);
  for (int I = 1; I < argc; ++I) {
    const std::string_view Argument = argv[I];
    if (Argument.size() < 3 || Argument.substr(0, 2) != "--") {
      Line.QtArguments.push_back(argv[I]);
      continue;
    }
    if (Argument == "--help" || Argument == "--version" || Argument == "--overwrite") {
      (Argument == "--help" ? Line.Help : Argument == "--version" ? Line.Version : Line.Overwrite) = true;
      continue;
    }
    const std::size_t Equals = Argument.find('=');
    const std::string Name(Argument.substr(0, Equals));
    if (Name != "--record" && Name != "--replay" && Name != "--pilot")
      throw TCommandLineError("unknown option '" + Name + "'");
    std::string Value;
    if (Equals != std::string_view::npos)
      Value = Argument.substr(Equals + 1);
    else if (I + 1 < argc)
      Value = argv[++I];
    else
      throw TCommandLineError(Name + ": missing file name");
    if (Value.empty()) throw TCommandLineError(Name + ": missing file name");
    (Name == "--record" ? Line.RecordPath : Name == "--replay" ? Line.ReplayPath : Line.PilotPath) = Value;
  }
  if (!Line.RecordPath.empty() && !Line.ReplayPath.empty())
    throw TCommandLineError("--record: cannot be used with --replay: a replay takes no input to the boat");
  if (Line.Overwrite && Line.RecordPath.empty())
    throw TCommandLineError("--overwrite: only goes with --record");
  if (!Line.PilotPath.empty() && !Line.ReplayPath.empty())
    throw TCommandLineError("--pilot: cannot be used with --replay: a replay shows the log's rows");
  // Qt expects the list to end with a null pointer, as main's argv does.
  Line.QtArguments.push_back(nullptr);
  return Line;
}

std::string UsageText() {
  return R"(Usage: korvalen [--pilot FILE[:ARGS]] [--record FILE [--overwrite] | --replay FILE.csv]
The Korvalen sailing boat, in real time, in a window.

  --record FILE      record every input that shapes the boat (each frame's wind
                     and random draw, each move of the target, each reset, each
                     simulation tick) into FILE; korvalen-sim --replay FILE
                     reproduces the session tick for tick (with --pilot, the
                     recording names the plug-in, its ARGS and the SHA-256 of
                     its file, and the replay needs the same --pilot). FILE is
                     created once the window is up; an existing file is refused
  --overwrite        with --record: replace FILE if it exists
  --replay FILE.csv  play a korvalen-sim log (--csv) in the window in real
                     time: each simulation tick shows the next row; the wind
                     and target sliders show the logged values; Start plays it
                     again from its first row. The log is read whole before
                     the window opens: up to )" +
         std::to_string(engine::kMaxCsvLogMegabytes) + R"( MB, lines ending with LF
                     or CRLF
  --pilot FILE[:ARGS]
                     steer the boat with a pilot plug-in, a shared library
                     built against korvalen/pilot.h, in place of its own
                     autopilot; ARGS, after the first ':', go to the plug-in.
                     Start (and the focus entering the speed or x read-out)
                     resets the boat with a new instance of the pilot. A
                     plug-in that does not load, or refuses its ARGS, is
                     refused before the window opens. A FILE without '/' or
                     ".so" that is no file here is an installed pilot:
                     )" +
         engine::installedPilotsFolder() + R"(/FILE.so
                     (--pilot hold-pilot)
  --help             this help
  --version          the program's version

Exit status: 0 when the window is closed; 1 no display to open it on (or no
platform plugin of Qt for it), or another program destroyed it; 2 bad options or
files (the window does not open).
)";
}
