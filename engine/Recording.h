#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "boat/Voilier.h"
#include "engine/Conditions.h"
#include "engine/PilotPlugin.h"
#include "engine/RunSettings.h"
#include "engine/RunTask.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"
#include "engine/Tick.h"
#include "platform/Random.h"

namespace engine {

/// A recording of the desktop program (korvalen --record FILE): every input that
/// shaped its boat, in order, as text lines:
///
///     korvalen-recording 1        the format and its version, first
///     f COUNT V                   COUNT frames, each writing V into etat.V and
///                                 drawing one random value (the boat's drawing)
///     x XD YD                     the display tick moved the target to (XD, YD)
///     r SENDER                    a reset (Start, Enter, the focus into Edit2 or Edit3)
///     t COUNT                     COUNT simulation ticks
///     # ...                       a comment
///
/// A session steered by a pilot plug-in is of version 2, whose first lines name the
/// pilot (by the rule of PilotLines.h) and hold their CRC-32, so that an edit that
/// would credit the session to another pilot is found:
///
///     korvalen-recording 2
///     pilot-file FILE             the plug-in's file as given,
///     pilot-sha256 HASH           the SHA-256 of its bytes,
///     pilot-arguments ARGS        its arguments ("pilot-arguments" alone for none),
///     pilot-crc32 CRC             the CRC-32 of the four lines above, each with its
///                                 line end, in 8 lower-case hexadecimal digits
///     (the events, as above)
///
/// FILE and ARGS are escaped as results files escape them: a backslash is written as
/// two (no control character is allowed in them).
///
/// A session in conditions (korvalen --conditions, --wind-direction...) names them and
/// the seed on one line before the events, after the pilot's lines if any, keyed as a
/// results file keys them:
///
///     conditions wind-direction D wind-direction-shift SIGMA TAU wind-speed-shift SIGMA TAU current X Y seed
///     N
///
/// Its frames then write into etat.V the wind speed that the conditions give from the
/// recorded V, the wind slider's (Simulation::nextTickWind()). A session without
/// conditions has no such line.
///
/// A session under sensors (korvalen --sensors...) names their profile and gives every
/// figure on one line before the events, after the conditions line, which it then always
/// has, for the seed that their noise draws from; the keys and the values are a results
/// file's, "pilot-sees-truth" last when the pilot was given the truth:
///
///     sensors PROFILE gps-rate HZ gps-noise M gps-lag S gps-glitch P SIZE compass-noise
///     DEG compass-bias DEG gyro-noise DEG_S speed-noise M_S vane-noise DEG
///     anemometer-noise M_S heel-noise DEG [pilot-sees-truth]
///
/// PROFILE is one word, as a results file writes it (sensorProfileWord()); the figures,
/// not the name, make the readings. A session without sensors has no such line.
///
/// A session that sails a task (korvalen --task FILE) names the file and gives the task
/// in one line of JSON, its points in metres (taskJson()), on two lines before the
/// events, after the conditions' if any:
///
///     task-file FILE              the task file as given, escaped as FILE above
///     task JSON                   the task
///
/// The boat's target is then the task's (from its start at every reset, moved along
/// a course by the ticks), and the session has no target event. A session without a
/// task has neither line. The lines of the conditions, the sensors and the task come in
/// that order.
///
/// korvalen 0.2.0 wrote the same three pilot lines under version 1, without their
/// CRC-32 and with FILE and ARGS bare: such a recording is still read, its values as
/// they stand, its pilot marked as unchecked.
///
/// Numbers are in their shortest form that reads back to the same double. The
/// program starts from a new boat and the start of the random sequence; a line
/// without its line end (the program stopped while writing it) is not part of it.
constexpr const char* kRecordingMagic = "korvalen-recording";
constexpr int kRecordingVersion = 1;       ///< A session of the boat's own autopilot
constexpr int kRecordingPilotVersion = 2;  ///< A session steered by a pilot plug-in

/// A recording file that cannot be read or does not parse; the message names the
/// file, the line and the field.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One line of a recording.
struct RecordedEvent {
  enum Kind : char { kFrames = 'f', kTarget = 'x', kReset = 'r', kTicks = 't' };
  Kind kind;
  std::int64_t count = 1;  ///< Frames or ticks in a row
  double a = 0, b = 0;     ///< V of the frames; XD, YD of the target
};

struct Recording {
  std::string path;
  /// The pilot plug-in that steered the window's boat; none: the boat's own autopilot.
  std::optional<PilotIdentity> pilot;
  /// The pilot's lines carry no CRC-32 (a version 1 recording, of korvalen 0.2.0):
  /// the pilot is named, but nothing vouches for it.
  bool pilotLinesUnchecked = false;
  /// The conditions the session sailed in, with their seed; the defaults without the
  /// conditions line.
  ConditionSettings conditions;
  /// The sensors between the session's boat and its pilot, their noise keyed by the
  /// conditions' seed; the ideal ones (none) without the sensors line.
  SensorSettings sensors;
  /// The task the session sailed (not from a file of its own: `name` is the task file
  /// as the window was given it); null without the task's lines.
  std::shared_ptr<const RunTask> task;
  std::vector<RecordedEvent> events;
  std::int64_t ticks = 0, frames = 0, resets = 0, targetMoves = 0;
  bool unfinishedLastLine = false;  ///< The file ended inside a line, which was left out
};

/// What the window can write, and so all that a recording may hold: the wind of the
/// wind slider (m/s), the target of the target sliders (m, |XD| and |YD|), ticks up to
/// the longest run, and frames up to as many as its repaints.
constexpr double kMaxRecordedWind = 20;
constexpr double kMaxRecordedTarget = 500;
constexpr std::int64_t kMaxRecordedTicks = kMaxTicks;
constexpr std::int64_t kMaxRecordedFrames = kMaxTicks * kMaxRepaintsPerTick;

/// Largest recording read: weeks of a session of the window, at about 8 KB a minute.
constexpr std::size_t kMaxRecordingMegabytes = 200;

/// Reads and checks a whole recording, every value within what the window writes and
/// the pilot's lines against their CRC-32. Throws RecordingError, with a message
/// "FILE:LINE: FIELD: what is wrong".
Recording readRecording(const std::string& path);

/// Checks that `pilot` (null: the boat's own autopilot) is the one that the recording
/// was made with: the same file's bytes and the same arguments. Throws PilotError, with
/// a message that says which pilot to replay it with.
void checkReplayPilot(const Recording& recording, const PilotPlugin* pilot);

/// Writes a recording as the window's events come, into text handed over with
/// take(): frames in a row that write the same V, and ticks in a row, share one line
/// with their count; the target is written only when it moves.
class RecordingWriter {
 public:
  /// Starts the text with the format's first line (version 2 with a pilot), the pilot
  /// plug-in's lines and their CRC-32 when `pilot` names one, the conditions line when
  /// `conditions` sets one or a seed or `sensors` sets any, the sensors line when they
  /// do, the task's lines with `task`, and a comment.
  explicit RecordingWriter(const PilotIdentity* pilot = nullptr, const ConditionSettings& conditions = {},
                           const RunTask* task = nullptr, const SensorSettings& sensors = {});

  /// A frame wrote V into etat.V and drew one random value.
  void frame(double V);
  /// The display tick wrote the target (xd, yd) into etat; written when it moved it.
  void target(double xd, double yd);
  /// A reset, raised by the control named `sender` (written when it is a single word).
  void reset(std::string_view sender);
  /// A simulation tick.
  void tick();

  /// Ends the line being counted and gives every line written since the last take().
  std::string take();

 private:
  // The line being counted: frames with one wind, or ticks.
  enum class Run { kNone, kFrames, kTicks };

  void endRun();
  void append(const std::string& line);

  std::string text_;
  Run run_ = Run::kNone;
  std::int64_t runCount_ = 0;
  double runWind_ = 0;
  // The target as the boat holds it: a new boat's, then the last one written.
  double xd_, yd_;
};

/// Plays the recording's events on a new boat from the start of the random sequence, in
/// the recording's conditions, under its sensors and on its task, as the window did:
/// frames write V (through the conditions' shifts of the speed) and draw one value, the
/// display tick's target writes and the resets change the boat, ticks run the simulation
/// clock's tick() with dT. With `pilot` (see checkReplayPilot()), the ticks are its
/// instance's, and each reset starts a new instance, as the window's resets do; the
/// setpoints that a pilot finds in its command carry over a reset, as the window's w1 and
/// w2 do. After tick n (1-based, counted over the whole recording) calls onTick(n, etat,
/// w1, w2), or onTick(n, etat, w1, w2, conditions) for a callable that takes the tick's
/// Conditions too, or onTick(n, etat, w1, w2, simulation) for one that takes the
/// Simulation as the tick left it (its conditions and its sensors' readings), and after
/// each reset onReset(). Returns the boat at the end; with `firstNonFinite`, the pilot's
/// first answer that held a value that is not finite goes there.
template <class OnTick, class OnReset>
Voilier replayRecording(const Recording& recording, const std::shared_ptr<const PilotPlugin>& pilot,
                        OnTick&& onTick, OnReset&& onReset, NonFiniteAnswer* firstNonFinite = nullptr) {
  Simulation simulation(
      Voilier(),
      pilot ? Simulation::Pilot(std::in_place_type<PluggedPilot>, pilot) : Simulation::Pilot(Autopilot{}),
      recording.conditions);
  // The sensors read the boat from the first tick on, their noise keyed as the window keyed it.
  if (recording.sensors.set())
    simulation.setSensors(recording.sensors, recording.conditions.seed, recording.conditions.run);
  simulation.setTask(recording.task);
  const auto afterTick = [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
    if constexpr (std::is_invocable_v<OnTick&, std::int64_t, const Voilier&, float, float, const Conditions&>)
      onTick(n, etat, w1, w2, simulation.conditions());
    else if constexpr (std::is_invocable_v<OnTick&, std::int64_t, const Voilier&, float, float,
                                           const Simulation&>)
      onTick(n, etat, w1, w2, static_cast<const Simulation&>(simulation));
    else
      onTick(n, etat, w1, w2);
  };
  for (const RecordedEvent& event : recording.events) {
    switch (event.kind) {
      case RecordedEvent::kFrames:
        // Each frame writes the wind and draws the flag's one value, unused here.
        if (event.count > 0) {
          simulation.boat().V = simulation.nextTickWind(event.a);
          simulation.random().skip(std::uint64_t(event.count));
        }
        break;
      case RecordedEvent::kTarget:
        simulation.boat().xd = event.a;
        simulation.boat().yd = event.b;
        break;
      case RecordedEvent::kReset:
        simulation.restart();
        onReset();
        break;
      case RecordedEvent::kTicks:
        simulation.run(simulation.ticks() + event.count, afterTick, [](std::int64_t) {});
        break;
    }
  }
  if (firstNonFinite) *firstNonFinite = simulation.firstNonFiniteAnswer();
  return simulation.boat();
}

/// replayRecording() without a call at the resets.
template <class OnTick>
Voilier replayRecording(const Recording& recording, const std::shared_ptr<const PilotPlugin>& pilot,
                        OnTick&& onTick) {
  return replayRecording(recording, pilot, std::forward<OnTick>(onTick), [] {});
}

}  // namespace engine
