// The program's entry: the application object, its title, the main form,
// the message loop. Without arguments: no files, no environment. The options
// (--pilot, --record, --replay) are read, and their files loaded or checked, before
// the window opens; the recording's file is created only once the window is up.

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/CommandLine.h"
#include "app/Conduite.h"
#include "app/LogReplay.h"
#include "app/Recorder.h"
#include "engine/Recording.h"
#include "engine/Tick.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/Form.h"

namespace {

// Exit status of a refused command line or file: the window never opened.
constexpr int kExitBadOptions = 2;

// Text as one shell word: as it is, or quoted where it has other characters.
std::string ShellWord(const std::string& Text) {
  if (Text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+,:@") ==
      std::string::npos)
    return Text;
  std::string Word(1, '\'');
  for (const char C : Text) {
    if (C == '\'')
      Word += "'\\''";
    else
      Word += C;
  }
  Word += '\'';
  return Word;
}

// A recording (korvalen --record) given to --replay, which plays korvalen-sim logs:
// refused with the command that makes the log of it. Anything else is left to the
// log's reader.
void RefuseRecordingAsLog(const std::string& Path) {
  // Only the first line's opening words are read: the file may be a stream that never
  // ends, which the log's reader refuses in its turn.
  const std::string Opening = std::string(engine::kRecordingMagic) + " ";
  std::string First(Opening.size(), '\0');
  std::ifstream In(Path, std::ios::binary);
  if (!In.read(First.data(), static_cast<std::streamsize>(First.size())) || First != Opening) return;
  throw std::runtime_error(Path +
                           ": a recording of the window (korvalen --record), not a korvalen-sim log; "
                           "make its log with: korvalen-sim --replay " +
                           ShellWord(Path) + " --csv out.csv");
}

}  // namespace

int main(int argc, char** argv) {
  // 0. The options, and their files, before anything shows.
  TCommandLine Line;
  std::unique_ptr<engine::PluggedPilot> Pilot;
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
    if (!Line.PilotPath.empty())
      Pilot = std::make_unique<engine::PluggedPilot>(engine::PilotPlugin::load(Line.PilotPath));
    if (!Line.RecordPath.empty())
      Recorder = std::make_unique<TRecorder>(Line.RecordPath, Line.Overwrite,
                                             Pilot ? &Pilot->plugin().identity() : nullptr);
    if (!Line.ReplayPath.empty()) {
      RefuseRecordingAsLog(Line.ReplayPath);
      Replay = std::make_unique<TLogReplay>(TLogReplay::Read(Line.ReplayPath));
    }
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
    // 4. The main form, steered by the pilot plug-in if one is given, reporting to the
    //    recording from its first event on, or playing the log.
    Form1 = new TForm1();
    Form1->Recording = Recorder.get();
    Form1->Pilot = Pilot.get();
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
  return Status;
}
