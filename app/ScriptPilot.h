#pragma once

// TScriptPilot: a pilot written in Python that steers the window's boat in place of its
// own autopilot (korvalen --pilot SCRIPT.py[:ARGS]). The script's pilot is what
// korvalen.run takes: pilot(boat, time), answering korvalen.Setpoints(w1, w2) or
// korvalen.Rates(u1, u2) and free to write cap, q and capd into the boat; the script
// defines it as `pilot`, or as `make_pilot(args)` that makes one from ARGS.
//
// The script runs in a Python process of its own (Debian's /usr/bin/python3 running the
// module korvalen.pilot_server, which describes the messages), over a socket: each
// simulation tick sends the boat as the tick starts and the time since the instance
// began, and the tick's step is taken when the answer comes, as the loop hands it over.
// Under sensors (korvalen --sensors) the tick also sends their readings of that boat,
// which the script's Boat holds as korvalen.run's pilot's Boat holds them: the readings,
// and NaN in place of the truth unless --pilot-sees-truth.
// The window never waits for the script: a tick that comes while the answer to the one
// before is still awaited is a tick lost, and the boat holds, as it does when the
// clock's ticks come late. Start makes a new instance: the script runs anew.
//
// A script that raises, answers something else than setpoints or rates, or whose
// process ends, stops the pilot: the form's caption says why, the boat holds, and
// Start makes a new instance (a new process if the old one ended or hangs in a tick).
// An answer awaited for more than a second is said in the caption until it comes.
// The module is taken from the build tree when the program runs from it, else from
// where the Python package is installed.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/Sensors.h"
#include "engine/Tick.h"

class QSocketNotifier;
class TForm1;

/// A script that cannot steer: it cannot be read, Python cannot start, or it fails
/// as its first instance is made. One line that names the script.
class TScriptPilotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TScriptPilot {
 public:
  /// Starts the script's process and makes its first instance, waiting for it. Throws
  /// TScriptPilotError. `Sensors` are those of the run it will steer (the form's
  /// Run.setSensors()): with any, each tick sends their readings.
  explicit TScriptPilot(const std::string& FileAndArgs, const engine::SensorSettings& Sensors = {});
  /// Ends the script's process.
  ~TScriptPilot();
  TScriptPilot(const TScriptPilot&) = delete;
  TScriptPilot& operator=(const TScriptPilot&) = delete;

  /// What the caption calls it: the script's name and its ARGS, "steer.py:gain=2".
  std::string Shown() const;

  /// The form it steers from now on: the pilot of the form's run becomes the adapter
  /// through which each answer, as it comes, steps the run (the form goes, or its run
  /// takes another pilot, before this one goes). Needs the application object.
  void Attach(TForm1& Form);

  /// The simulation tick: the boat sent to the script, unless an answer is awaited.
  void Tick();

  /// Start: a new instance, whose time starts again at 0.
  void Restart();

  /// Ticks answered since the instance began.
  std::int64_t Answered() const { return Answered_; }

  /// Whether an answer has been awaited so long that the script seems to hang (the
  /// caption says so until it comes; Start replaces such a process).
  bool Late() const { return Late_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct TAnswer;

  void Spawn();
  void Listen();
  void EndProcess();
  bool NewInstance();
  bool Send(const std::string& Bytes);
  // Reads what came; with Wait, waits until one whole answer is there. False when the
  // process closed the socket.
  bool Receive(bool Wait);
  bool TakeAnswer(TAnswer& Answer);
  void ReadAnswers();
  void Apply(const TAnswer& Answer);
  void AppendReadings(std::string& Request) const;
  void Fail(const std::string& Why);
  std::string Ended();

  std::string File_, Args_;
  bool Readings_ = false;  // each tick sends the sensors' readings
  pid_t Pid_ = -1;
  int Socket_ = -1;
  std::unique_ptr<QSocketNotifier> Notifier_;
  TForm1* Form_ = nullptr;
  std::string Received_;        // bytes of answers not yet taken
  int Outstanding_ = 0;         // requests sent and not answered yet
  int Discarded_ = 0;           // of those, the ones of an instance that Start replaced
  bool Ready_ = false;          // the instance is made and steers
  std::int64_t Sent_ = 0;       // ticks sent since the instance began
  std::int64_t Answered_ = 0;   // ticks answered since the instance began
  Clock::time_point SentAt_{};  // when the last request went
  bool Late_ = false;           // an answer awaited longer than the caption lets pass
  engine::PilotAnswer Taken_;   // the answer that the run's next step takes
};
