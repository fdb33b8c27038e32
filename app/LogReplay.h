#pragma once

// TLogReplay: a korvalen-sim log (--csv) played in the window in real time
// (korvalen --replay FILE.csv). Each simulation tick takes the next row instead of
// simulating: the boat, w1 and w2 become the row's, so that the view, the twelve
// read-outs and the debug line show the logged boat and the target cross stands at
// the logged target. The wind and target sliders are disabled and show the logged
// values, rounded; the camera stays the user's.
//
// The log is read as it plays, one row a tick, so that a log of any length opens at
// once and takes no more memory than a short one. Only its header and its first row
// are read before the window opens; a row that turns out bad later stops the replay
// there, the boat holding, and the caption names the line and says what is wrong.
// After the last row the boat holds, and the caption says that the replay has ended.
// Start plays a file again from its first row; a log that comes through a pipe comes
// only once: there Start leaves the replay where it is and the caption says so. A
// pipe's row that has not come yet when its tick comes is taken at a later tick.

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "boat/Voilier.h"
#include "engine/CsvLog.h"

class TForm1;

/// A log that cannot be read, or whose header or first row is malformed; the message
/// names the file and the line.
class TLogReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLogReplay {
 public:
  /// One row: the boat at the end of its tick (its parameters are a new boat's) and
  /// the tick's setpoints.
  using TRow = engine::CsvLogRow;

  /// Opens the log and checks its header and its first row. Throws TLogReplayError.
  static TLogReplay Open(const std::string& Path);

  /// Puts the form under the replay: its ticks take the rows from now on, its sliders
  /// of wind and target are disabled, its boat is the replay's start.
  void Attach(TForm1& Form);

  /// The simulation tick: the next row into the form; nothing after the last one,
  /// after a bad row, or while a pipe's next row has not come.
  void Tick(TForm1& Form);

  /// Start: from the first row again (a file); a pipe's replay goes on where it is.
  void Restart(TForm1& Form);

  /// Rows shown since the start of the log (from 0).
  std::int64_t Played() const { return Played_; }
  /// The row shown last; none before the first tick.
  const std::optional<TRow>& Last() const { return Last_; }
  bool Ended() const { return Ended_; }
  /// Why the replay stopped before the log's end ("run.csv:12: x: 'north' is not a
  /// number"); empty while it plays or once it has ended.
  const std::string& Stopped() const { return Stopped_; }

 private:
  explicit TLogReplay(engine::CsvLogReader Reader) : Reader_(std::move(Reader)) {}
  void Show(TForm1& Form, const Voilier& Boat);
  void SetCaption(TForm1& Form);

  engine::CsvLogReader Reader_;
  TRow First_;                // the log's first row, read ahead when it was opened
  bool FirstPending_ = true;  // the next tick takes First_, not the reader's next row
  std::optional<TRow> Last_;  // the row shown last
  std::int64_t Played_ = 0;
  bool Ended_ = false;
  std::string Stopped_;
  bool RestartRefused_ = false;  // Start was pressed on a pipe's replay
  QString Caption_;              // the form's caption without the replay's words
};
