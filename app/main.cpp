// The program's entry: the application object, its title, the main form,
// the message loop. Without arguments: no files, no environment. The options
// (--pilot, --record, --replay) are read, and their files loaded or checked, before
// the window opens; the recording's file is created only once the window is up. The
// conditions (--conditions, --wind-direction...), the sensors (--sensors...) and the task
// (--task) are read with them.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/CommandLine.h"
#include "app/Conduite.h"
#include "app/LogReplay.h"
#include "app/Recorder.h"
#include "app/ScriptPilot.h"
#include "engine/AtomicFile.h"
#include "engine/PilotCall.h"
#include "engine/QuotedText.h"
#include "engine/Tick.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/Form.h"

namespace {

// Exit status of a refused command line or file: the window never opened.
constexpr int kExitBadOptions = 2;

// A pilot plug-in that crashes: one line that names it, the function and the tick,
// then the signal's own end (the handler is reset as it starts), which keeps the
// exit status the signal's.
extern "C" void OnPilotCrash(int Signal) {
  static constexpr char kProgram[] = "korvalen: ";
  char Line[512];
  std::memcpy(Line, kProgram, sizeof kProgram - 1);
  const std::size_t Length = engine::describePilotCrash(
      Line + sizeof kProgram - 1, sizeof Line - sizeof kProgram + 1, sigabbrev_np(Signal));
  if (Length > 0 && write(STDERR_FILENO, Line, sizeof kProgram - 1 + Length) < 0) {
    // Nothing more to do about a terminal that is gone.
  }
  raise(Signal);
}

// Refuses the recording's file when it is one of the files that the session reads
// (the pilot's library, the log): replacing it would destroy it, and a library
// replaced under the program ends it.
void CheckRecordingAgainstInputs(const TCommandLine& Line, const engine::PilotPlugin* Pilot) {
  if (Line.RecordPath.empty()) return;
  const std::pair<const char*, std::string> Inputs[] = {
      {"--pilot", Pilot ? Pilot->identity().file : std::string()}, {"--replay", Line.ReplayPath}};
  for (const auto& [Option, Input] : Inputs)
    if (!Input.empty() && engine::replacesInput(Line.RecordPath, Input))
      throw std::runtime_error("--record: " + engine::quoted(Line.RecordPath) + " is the same file as " +
                               Option + " " + engine::quoted(Input) + ", an input");
}

}  // namespace

int main(int argc, char** argv) {
  // 0. The options, and their files, before anything shows.
  TCommandLine Line;
  std::unique_ptr<engine::PluggedPilot> Pilot;
  std::unique_ptr<TScriptPilot> ScriptPilot;
  std::unique_ptr<TRecorder> Recorder;
  std::unique_ptr<TLogReplay> Replay;
  try {
    Line = ParseCommandLine(argc, argv);
    if (Line.Help) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (Line.Version) {
      std::fputs("korvalen " KORVALEN_VERSION "\n", stdout);
      return 0;
    }
    // A pilot written in Python starts its process and makes its first instance now;
    // a plug-in is loaded.
    if (IsPythonPilot(Line.PilotPath)) {
      ScriptPilot = std::make_unique<TScriptPilot>(Line.PilotPath, Line.Sensors);
    } else if (!Line.PilotPath.empty()) {
      // A plug-in that crashes, as it is loaded or later, is named (OnPilotCrash).
      struct sigaction Action {};
      Action.sa_handler = OnPilotCrash;
      Action.sa_flags = SA_RESETHAND;
      for (const int Signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(Signal, &Action, nullptr);
      Pilot = std::make_unique<engine::PluggedPilot>(engine::PilotPlugin::load(Line.PilotPath));
      // A plug-in of version 1 was written for the truth, which the sensors hide from it.
      const engine::PilotPlugin& Plugin = Pilot->plugin();
      if (Plugin.version() == 1 && Line.Sensors.set() && !Line.Sensors.pilotSeesTruth)
        throw std::runtime_error("--pilot: pilot " + engine::quoted(Plugin.identity().name()) +
                                 " speaks version 1 of the pilot interface, written for the truth: it cannot "
                                 "steer from the readings of --sensors " +
                                 engine::quoted(Line.Sensors.profile) +
                                 " (give --pilot-sees-truth to hand it the truth)");
    }
    CheckRecordingAgainstInputs(Line, Pilot ? &Pilot->plugin() : nullptr);
    if (!Line.RecordPath.empty())
      Recorder = std::make_unique<TRecorder>(Line.RecordPath, Line.Overwrite,
                                             Pilot ? &Pilot->plugin().identity() : nullptr, Line.Conditions,
                                             Line.Task.get(), Line.Sensors);
    // The log's header and first row; the rows that follow are read as they play. A
    // recording given for a log is told apart by the header.
    if (!Line.ReplayPath.empty()) Replay = std::make_unique<TLogReplay>(TLogReplay::Open(Line.ReplayPath));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "korvalen: %s\n", E.what());
    return kExitBadOptions;
  }
  int QtArgc = int(Line.QtArguments.size()) - 1;

  // 1. A display to show the window on, through the platform that Qt will open;
  //    without one, a line that says why and what to do.
  const platform::TDisplayCheck Display(QtArgc, Line.QtArguments.data());
  if (!Display.Missing().empty()) {
    std::fputs(Display.Missing().c_str(), stderr);
    return 1;
  }
  // 2. The application object (Qt needs the arguments it was started with).
  TApplication Application(QtArgc, Line.QtArguments.data());
  // 0 once the window is closed; 1 when another program destroyed it.
  int Status = 0;
  try {
    // 3. The title that the task bar and the error boxes show.
    Application.SetTitle(QStringLiteral("Korvalen"));
    Application.setApplicationVersion(QStringLiteral(KORVALEN_VERSION));
    // The desktop entry that describes the program: on Wayland its window's app_id, by
    // which the desktop finds the entry and its icon.
    Application.setDesktopFileName(QStringLiteral(KORVALEN_APP_ID));
    // 4. The main form, steered by the pilot if one is given (its caption names it),
    //    reporting to the recording from its first event on, or playing the log.
    Form1 = new TForm1();
    // The conditions given, before the first frame and the first tick.
    if (!Line.ConditionOption.empty()) Form1->Run.setConditions(Line.Conditions);
    // The sensors given, keyed by the seed: the view marks their GPS's fix.
    if (Line.Sensors.set()) Form1->Run.setSensors(Line.Sensors, Line.Conditions.seed, Line.Conditions.run);
    // The task given: it sets the target from the first tick on.
    if (Line.Task) Form1->SailTask(Line.Task);
    Form1->Recording = Recorder.get();
    if (Pilot) Form1->Run.pilot() = std::move(*Pilot);
    if (ScriptPilot) ScriptPilot->Attach(*Form1);
    if (Form1->Pilot() || ScriptPilot) Form1->ShowPilotInCaption();
    if (Replay) Replay->Attach(*Form1);
    // 5. The form shows, maximized.
    platform::ShowMaximized(Form1);
    // 6. The window is up: the recording's file is created, with the events so far.
    if (Recorder) Recorder->Start();
    // 7. The loop runs until the window is closed.
    Status = Application.exec();
    // End: the form goes with its controls and timers.
    delete Form1;
  } catch (const std::exception& E) {
    TApplication::ShowExceptionAndWait(E);
  }
  // The Python pilot's process ends while the loop that watched it still exists.
  ScriptPilot.reset();
  return Status;
}
