#pragma once

// TLogReplay: a korvalen-sim log (--csv) played in the window in real time
// (korvalen --replay FILE.csv). Each simulation tick takes the next row instead of
// simulating: the boat, w1 and w2 become the row's, so that the view, the twelve
// read-outs and the debug line show the logged boat and the target cross stands at
// the logged target. The wind and target sliders are disabled and show the logged
// values, rounded; the camera stays the user's. Start plays the log again from its
// first row. After the last row the boat holds, and the caption says that the replay
// has ended.

#include <QString>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "boat/Voilier.h"
#include "engine/CsvLog.h"

class TForm1;

/// A log that cannot be read, or that is cut short or malformed; the message names
/// the file and the line.
class TLogReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLogReplay {
 public:
  /// One row: the boat at the end of its tick (its parameters are a new boat's) and
  /// the tick's setpoints.
  using TRow = engine::CsvLogRow;

  /// Reads and checks the whole log (engine::readCsvLog). Throws TLogReplayError.
  static TLogReplay Read(const std::string& Path);

  /// Puts the form under the replay: its ticks take the rows from now on, its sliders
  /// of wind and target are disabled, its boat is the replay's start.
  void Attach(TForm1& Form);

  /// The simulation tick: the next row into the form, or nothing after the last one.
  void Tick(TForm1& Form);

  /// Start: from the first row again.
  void Restart(TForm1& Form);

  const std::vector<TRow>& Rows() const { return Rows_; }
  /// The row that the next tick takes (from 0); Rows().size() once the replay ended.
  std::size_t Next() const { return Next_; }
  bool Ended() const { return Next_ == Rows_.size(); }

 private:
  void Show(TForm1& Form, const Voilier& Boat);
  void SetCaption(TForm1& Form);

  std::string Path_;
  std::vector<TRow> Rows_;
  std::size_t Next_ = 0;
  QString Caption_;  // the form's caption without the replay's words
};
