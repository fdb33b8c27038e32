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

#include <chrono>
#include <string>

#include "engine/Recording.h"

class QObject;

class TRecorder {
 public:
  /// Creates (or empties) the file and writes the format's first line. Throws
  /// std::runtime_error with a message that names the file.
  explicit TRecorder(const std::string& Path);
  /// Writes out what is left.
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  /// A frame wrote V into etat.V and drew one random value.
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
  int Fd_ = -1;
  engine::RecordingWriter Writer_;
  Clock::time_point LastFlush_;
};
