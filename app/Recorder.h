#pragma once

// TRecorder: the recording of a session of the window (korvalen --record FILE). The
// form's handlers report to it every input that shapes the boat, in order: each
// frame with the wind it wrote into etat.V (and the one value its drawing took from
// the random sequence), each move of the target by the display tick, each reset and
// each simulation tick. korvalen-sim --replay plays the file back tick for tick.
//
// The file is text, one event a line (the format and its writer are in
// engine/Recording.h): frames and ticks in a row share a line with their count, and
// the display tick's target is written only when it moves. Lines collect in memory and
// are written out whole at least every half second, so that a program that stops unexpectedly leaves
// a file readable up to its last whole line. A write that fails stops the recording
// with a message on standard error; the program goes on.
//
// The file is checked when the recorder is made, before the window opens, and only
// created by Start(), once the window is up: a program that cannot open its window
// leaves every file as it was. An existing file is replaced only when asked to.

#include <chrono>
#include <string>

#include "engine/Recording.h"

class QObject;

class TRecorder {
 public:
  /// Checks, creating and changing nothing, that Path can take the recording: a new
  /// name in a folder this user may write, or with Overwrite an existing file that
  /// this user may write. Throws std::runtime_error, with one line that names the
  /// file (and for an existing file, how to replace it). Events are kept in memory
  /// until Start(); the recording names the pilot plug-in when Pilot names one, and
  /// the conditions and their seed when Conditions sets any, the task with Task, and
  /// the sensors' profile and figures, with the seed, when Sensors sets any.
  TRecorder(const std::string& Path, bool Overwrite, const engine::PilotIdentity* Pilot = nullptr,
            const engine::ConditionSettings& Conditions = {}, const engine::RunTask* Task = nullptr,
            const engine::SensorSettings& Sensors = {});
  /// Creates the file (or empties it, with Overwrite) and writes the events so far.
  /// A file that cannot be created is said on standard error; the program goes on
  /// without its recording.
  void Start();
  /// Writes out what is left.
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  /// A frame wrote into etat.V the wind V of the wind slider (through the speed's
  /// shifts, in conditions that shift it) and drew one random value.
  void Frame(double V);
  /// The display tick wrote the target (Xd, Yd) into etat; recorded when it moved it.
  void Target(double Xd, double Yd);
  /// A reset, raised by Sender (the Start button, Edit2 or Edit3).
  void Reset(const QObject* Sender);
  /// A simulation tick.
  void Tick();

  /// Writes out every event so far.
  void Flush();

  const std::string& Path() const { return Path_; }

 private:
  using Clock = std::chrono::steady_clock;

  void FlushWhenDue();

  std::string Path_;
  bool Overwrite_;
  bool Started_ = false;
  bool Existing_ = false;  // Path named something that is not a regular file (a device, a pipe)
  int Fd_ = -1;
  engine::RecordingWriter Writer_;
  Clock::time_point LastFlush_;
};
