#include "engine/Recording.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Checksum.h"
#include "engine/NumberText.h"
#include "engine/PilotLines.h"
#include "engine/QuotedText.h"
#include "engine/RunInputs.h"
#include "engine/RunTask.h"
#include "engine/Sensors.h"
#include "engine/TextInput.h"

namespace engine {

namespace {

// The pilot's three lines (PilotLines.h), each value the rest of its line, escaped as
// results files escape it: a backslash written as two. korvalen 0.2.0 wrote the values
// of its version 1 bare, so that a backslash in them is read as it stands.
constexpr PilotLineFormat kPilotFormat{"pilot-file", "pilot-sha256", "pilot-arguments", true};
constexpr PilotLineFormat kPilotFormat0_2{"pilot-file", "pilot-sha256", "pilot-arguments", false};
// The line after them, with their CRC-32 and the first line's.
constexpr std::string_view kPilotCrcKey = "pilot-crc32";
// Lines from the first to the pilot's CRC-32.
constexpr int kPilotCrcLine = 5;

// A CRC-32 in 8 lower-case hexadecimal digits.
std::string crcText(std::uint32_t crc) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(crc >> shift) & 0xF];
  return text;
}

using Fields = FieldReader<RecordingError>;

// The conditions line's first word, and its words in all: the key and 13 after it.
constexpr std::string_view kConditionsKey = "conditions";
constexpr std::size_t kConditionsWords = 14;

// The conditions line, its keys those of a results file's sweep line.
std::string conditionsLine(const ConditionSettings& c) {
  std::string line(kConditionsKey);
  const auto add = [&](Input input, const std::string& values) {
    line += ' ';
    line += runInput(input).resultsKey;
    line += ' ';
    line += values;
  };
  add(Input::kWindDirection, roundTrip(c.windDirection));
  add(Input::kDirectionSigma, roundTrip(c.directionSigma) + ' ' + roundTrip(c.directionTau));
  add(Input::kSpeedSigma, roundTrip(c.speedSigma) + ' ' + roundTrip(c.speedTau));
  add(Input::kCurrentX, roundTrip(c.currentX) + ' ' + roundTrip(c.currentY));
  add(Input::kSeed, std::to_string(c.seed));
  return line;
}

// Reads the conditions line's words, each value within its input's range.
ConditionSettings readConditionsLine(const Fields& reader, const std::vector<std::string_view>& w) {
  if (w.size() != kConditionsWords)
    reader.fail(kConditionsKey, "expected '" + conditionsLine({}) + "' with the session's values");
  const auto expectKey = [&](std::size_t i, Input input) {
    if (w[i] != runInput(input).resultsKey)
      reader.fail(kConditionsKey, "expected " + quoted(runInput(input).resultsKey) + ", got " + quoted(w[i]));
  };
  const auto value = [&](std::size_t i, Input input) {
    return reader.number(runInput(input).resultsKey, w[i], runInput(input));
  };
  ConditionSettings c;
  expectKey(1, Input::kWindDirection);
  c.windDirection = value(2, Input::kWindDirection);
  expectKey(3, Input::kDirectionSigma);
  c.directionSigma = value(4, Input::kDirectionSigma);
  c.directionTau = value(5, Input::kDirectionTau);
  expectKey(6, Input::kSpeedSigma);
  c.speedSigma = value(7, Input::kSpeedSigma);
  c.speedTau = value(8, Input::kSpeedTau);
  expectKey(9, Input::kCurrentX);
  c.currentX = value(10, Input::kCurrentX);
  c.currentY = value(11, Input::kCurrentY);
  expectKey(12, Input::kSeed);
  c.seed = std::uint64_t(reader.whole(runInput(Input::kSeed).resultsKey, w[13], runInput(Input::kSeed)));
  return c;
}

// The sensors line's first word, and its words in all: the key, the profile, each
// figure's key and value (the glitch's two values after one key), then
// "pilot-sees-truth" when the pilot was given the truth.
constexpr std::string_view kSensorsKey = "sensors";
constexpr std::size_t kSensorsWords =
    2 + 2 * (std::size_t(Input::kHeelNoise) - std::size_t(Input::kGpsRate)) + 1;

// The sensors line, its keys those of a results file's sweep line.
std::string sensorsLine(const SensorSettings& s) {
  std::string line = std::string(kSensorsKey) + ' ' + sensorProfileWord(s.profile);
  const std::vector<double> figures = s.figures();
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const Input input = Input(std::size_t(Input::kGpsRate) + i);
    // The glitch's size follows its probability under the one key, as the option takes them.
    if (input != Input::kGlitchSize) {
      line += ' ';
      line += runInput(input).resultsKey;
    }
    line += ' ';
    line += roundTrip(figures[i]);
  }
  if (s.pilotSeesTruth) {
    line += ' ';
    line += runInput(Input::kPilotSeesTruth).resultsKey;
  }
  return line;
}

// Reads the sensors line's words, each figure read and checked as its option's value.
SensorSettings readSensorsLine(const Fields& reader, const std::vector<std::string_view>& w) {
  const bool truth = w.size() == kSensorsWords + 1 && w.back() == runInput(Input::kPilotSeesTruth).resultsKey;
  if (w.size() != kSensorsWords && !truth)
    reader.fail(kSensorsKey, "expected '" + sensorsLine({}) + "' with the session's values");
  SensorSettings s;
  s.profile = std::string(w[1]);
  std::size_t at = 2;
  for (std::size_t i = std::size_t(Input::kGpsRate); i <= std::size_t(Input::kHeelNoise); ++i) {
    const RunInput& input = runInput(Input(i));
    if (input.input == Input::kGlitchSize) continue;
    if (w[at] != input.resultsKey)
      reader.fail(kSensorsKey, "expected " + quoted(input.resultsKey) + ", got " + quoted(w[at]));
    std::string value(w[at + 1]);
    at += 2;
    // The glitch's probability and size, as its option takes them: "P,SIZE".
    if (input.input == Input::kGlitchChance) value += "," + std::string(w[at++]);
    bool known = false;
    if (const std::string problem = readSensorOption(input.option, value, s, known); !problem.empty())
      reader.fail(input.resultsKey, problem);
  }
  s.pilotSeesTruth = truth;
  return s;
}

// The task's lines: the file's name, then the task in JSON.
constexpr std::string_view kTaskFileKey = "task-file";
constexpr std::string_view kTaskKey = "task";

// The rest of the line after its key and one space.
std::string_view afterKey(std::string_view line, std::string_view key) {
  return line.size() > key.size() ? line.substr(key.size() + 1) : std::string_view();
}

// A number from `low` to `high`, the range of a slider of the window: `range` says
// which, after the unit.
double sliderValue(const Fields& reader, std::string_view field, std::string_view text, double low,
                   double high, const char* range) {
  return reader.number(field, text, low, high, shortest(low) + " to " + shortest(high) + " " + range,
                       " is not a finite number");
}

// A count of the line, and the count of the recording so far with it, both at most
// `limit`.
std::int64_t count(const Fields& reader, std::string_view field, std::string_view text, std::int64_t& total,
                   std::int64_t limit, const char* what) {
  std::int64_t value = 0;
  if (!parseExact(text, value) || value < 1 || value > limit)
    reader.fail(field, quoted(text) + " is not a whole number from 1 to " + std::to_string(limit));
  if (total > limit - value)
    reader.fail(field, "the recording holds more than " + std::to_string(limit) + " " + what);
  total += value;
  return value;
}

}  // namespace

Recording readRecording(const std::string& path) {
  const std::string text = readWholeFileAs<RecordingError>(path, kMaxRecordingMegabytes);

  Recording recording;
  recording.path = path;
  bool headerSeen = false;
  int version = kRecordingVersion;
  std::uint32_t pilotCrc = 0;  // of the lines that name the pilot, the first line's included
  int pilotLinesRead = 0;      // of them, and their CRC-32's line in version 2
  bool conditionsRead = false;
  bool sensorsRead = false;
  bool taskFileRead = false;
  std::string taskName;
  LineReader lines(text);
  for (std::string_view line; lines.next(line);) {
    // A last line without its line end was being written when the program stopped.
    if (!lines.lineEnded()) {
      recording.unfinishedLastLine = true;
      break;
    }
    const Fields reader(path, lines.number());
    const auto w = splitWords(line);

    if (!headerSeen) {
      if (w.size() != 2 || w[0] != kRecordingMagic)
        reader.fail("header", "not a korvalen recording (expected '" + std::string(kRecordingMagic) + " " +
                                  std::to_string(kRecordingVersion) + "')");
      if (w[1] != std::to_string(kRecordingVersion) && w[1] != std::to_string(kRecordingPilotVersion))
        reader.fail("version", quoted(w[1]) + " is not a version this program reads (" +
                                   std::to_string(kRecordingVersion) + " or " +
                                   std::to_string(kRecordingPilotVersion) + ")");
      version = w[1] == std::to_string(kRecordingVersion) ? kRecordingVersion : kRecordingPilotVersion;
      headerSeen = true;
      pilotCrc = crc32("\n", crc32(line));
      continue;
    }

    // The pilot's lines, right after the first line: always in version 2, and in a
    // version 1 recording of korvalen 0.2.0's when its second line is one of them.
    if (lines.number() == 2 && (version == kRecordingPilotVersion || isPilotLine(line, kPilotFormat)))
      recording.pilot.emplace();
    if (recording.pilot && lines.number() < 2 + 3) {
      const auto which = PilotLine(lines.number() - 2);
      const PilotLineFormat& format = version == kRecordingPilotVersion ? kPilotFormat : kPilotFormat0_2;
      if (const std::string problem = readPilotLine(line, which, format, *recording.pilot); !problem.empty())
        reader.fail("pilot", problem);
      pilotCrc = crc32("\n", crc32(line, pilotCrc));
      ++pilotLinesRead;
      continue;
    }
    if (version == kRecordingPilotVersion && lines.number() == kPilotCrcLine) {
      const std::string expected = std::string(kPilotCrcKey) + " " + crcText(pilotCrc);
      if (w.empty() || w[0] != kPilotCrcKey)
        reader.fail("pilot",
                    "expected the CRC-32 of the lines above ('" + std::string(kPilotCrcKey) + " ...')");
      if (line != expected)
        reader.fail(kPilotCrcKey,
                    "the lines above do not match their CRC-32: the pilot's lines were " +
                        std::string("changed after korvalen wrote them (an edit, a damaged disk)"));
      ++pilotLinesRead;
      continue;
    }
    if (isPilotLine(line, kPilotFormat) || (!w.empty() && w[0] == kPilotCrcKey))
      reader.fail("pilot", "names the pilot elsewhere than right after the first line");
    if (w.empty() || w[0].front() == '#') continue;

    // The conditions, once, before the first event.
    if (w[0] == kConditionsKey) {
      if (conditionsRead || !recording.events.empty())
        reader.fail(kConditionsKey, "names the conditions elsewhere than once before the first event");
      recording.conditions = readConditionsLine(reader, w);
      conditionsRead = true;
      continue;
    }

    // The sensors, once, before the first event.
    if (w[0] == kSensorsKey) {
      if (sensorsRead || !recording.events.empty())
        reader.fail(kSensorsKey, "names the sensors elsewhere than once before the first event");
      recording.sensors = readSensorsLine(reader, w);
      sensorsRead = true;
      continue;
    }

    // The task: its file's name, then the task itself, once, before the first event.
    if (w[0] == kTaskFileKey) {
      if (taskFileRead || !recording.events.empty())
        reader.fail(kTaskFileKey, "names the task elsewhere than once before the first event");
      if (!unescapedFromOneLine(afterKey(line, kTaskFileKey), taskName) || taskName.empty())
        reader.fail(kTaskFileKey, "expected 'task-file FILE', FILE escaped as korvalen writes it");
      taskFileRead = true;
      continue;
    }
    if (w[0] == kTaskKey) {
      if (!taskFileRead || recording.task || !recording.events.empty())
        reader.fail(kTaskKey, "gives the task elsewhere than once, right after 'task-file FILE'");
      auto task = std::make_shared<RunTask>();
      task->name = taskName;
      task->fromFile = false;
      try {
        task->task = parseTask(std::string(afterKey(line, kTaskKey)), taskName);
        // The task as a run takes it: in metres, its points within a target's range.
        RunSettings check;
        setRunTask(check, task);
      } catch (const TaskError& error) {
        reader.fail(kTaskKey, error.what());
      }
      recording.task = std::move(task);
      continue;
    }
    if (taskFileRead && !recording.task) reader.fail(kTaskKey, "expected the task after 'task-file FILE'");

    RecordedEvent event{};
    auto expect = [&](std::size_t fields, const char* form) {
      if (w.size() != fields) reader.fail(w[0], "expected '" + std::string(form) + "'");
    };
    if (w[0] == "f") {
      expect(3, "f COUNT V");
      event = {RecordedEvent::kFrames,
               count(reader, "COUNT", w[1], recording.frames, kMaxRecordedFrames,
                     "frames (as many as the repaints of the longest run)"),
               sliderValue(reader, "V", w[2], 0, kMaxRecordedWind, "m/s, the wind slider's range"), 0};
    } else if (w[0] == "t") {
      expect(2, "t COUNT");
      event = {RecordedEvent::kTicks,
               count(reader, "COUNT", w[1], recording.ticks, kMaxRecordedTicks, "ticks (the longest run)"), 0,
               0};
    } else if (w[0] == "x") {
      expect(3, "x XD YD");
      if (recording.task) reader.fail("x", "moves the target, which the session's task sets");
      event = {RecordedEvent::kTarget, 1,
               sliderValue(reader, "XD", w[1], -kMaxRecordedTarget, kMaxRecordedTarget,
                           "m, the target sliders' range"),
               sliderValue(reader, "YD", w[2], -kMaxRecordedTarget, kMaxRecordedTarget,
                           "m, the target sliders' range")};
      ++recording.targetMoves;
    } else if (w[0] == "r") {
      if (w.size() > 2) reader.fail("r", "expected 'r SENDER'");
      event = {RecordedEvent::kReset, 1, 0, 0};
      ++recording.resets;
    } else {
      reader.fail("event", "unknown event " + quoted(w[0]) + " (expected f, x, r or t)");
    }
    recording.events.push_back(event);
  }
  if (!headerSeen) throw RecordingError(path + ":1: header: the recording is empty");
  if (taskFileRead && !recording.task)
    throw RecordingError(path + ":" + std::to_string(lines.number()) +
                         ": task: the recording ends before the task that 'task-file' names");
  const int pilotLinesWanted = version == kRecordingPilotVersion ? 4 : recording.pilot ? 3 : 0;
  if (pilotLinesRead < pilotLinesWanted)
    throw RecordingError(path + ":" + std::to_string(2 + pilotLinesRead) +
                         ": pilot: the recording ends inside the lines that name its pilot");
  recording.pilotLinesUnchecked = recording.pilot && version == kRecordingVersion;
  return recording;
}

void checkReplayPilot(const Recording& recording, const PilotPlugin* pilot) {
  const std::string recordingName = quotedWhole(recording.path);
  if (!recording.pilot && !pilot) return;
  if (!recording.pilot)
    throw PilotError(recordingName +
                     " was recorded with the boat's own autopilot; replay it without --pilot");
  const PilotIdentity& recorded = *recording.pilot;
  const std::string wanted = "replay it with --pilot FILE" +
                             (recorded.args.empty() ? "" : ":ARGS, ARGS " + quotedWhole(recorded.args)) +
                             ", FILE a copy of " + quotedWhole(recorded.file) + " (sha256 " +
                             recorded.fileHash + ")";
  if (!pilot)
    throw PilotError(recordingName + " was recorded with pilot " + quoted(recorded.shown()) + "; " + wanted);
  const PilotIdentity& given = pilot->identity();
  if (given.fileHash != recorded.fileHash)
    throw PilotError(quotedWhole(given.file) + " is not the pilot " + recordingName +
                     " was recorded with (sha256 " + given.fileHash.substr(0, 16) + "..., not " +
                     recorded.fileHash.substr(0, 16) + "...); " + wanted);
  if (given.args != recorded.args)
    throw PilotError(recordingName + " was recorded with the pilot's arguments " + quoted(recorded.args) +
                     ", not " + quoted(given.args) + "; " + wanted);
}

namespace {

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

RecordingWriter::RecordingWriter(const PilotIdentity* pilot, const ConditionSettings& conditions,
                                 const RunTask* task, const SensorSettings& sensors)
    : xd_(Voilier().xd), yd_(Voilier().yd) {
  text_.reserve(1 << 16);
  append(std::string(kRecordingMagic) + " " +
         std::to_string(pilot ? kRecordingPilotVersion : kRecordingVersion));
  if (pilot) {
    append(pilotFileLine(*pilot, kPilotFormat));
    append(pilotHashLine(*pilot, kPilotFormat));
    append(pilotArgsLine(*pilot, kPilotFormat));
    append(std::string(kPilotCrcKey) + " " + crcText(crc32(text_)));
  }
  // Under sensors the conditions line gives the seed of their noise, whatever it is.
  if (conditions.set() || conditions.seed != 0 || sensors.set()) append(conditionsLine(conditions));
  if (sensors.set()) append(sensorsLine(sensors));
  if (task) {
    append(std::string(kTaskFileKey) + " " + escapedOnOneLine(task->name));
    append(std::string(kTaskKey) + " " + taskJson(task->task));
  }
  append("# korvalen: the window's inputs to its boat, from start-up (f frames, x target, r reset, t ticks)");
}

void RecordingWriter::frame(double V) {
  if (run_ != Run::kFrames || !sameBits(V, runWind_)) {
    endRun();
    run_ = Run::kFrames;
    runWind_ = V;
  }
  ++runCount_;
}

void RecordingWriter::target(double xd, double yd) {
  if (sameBits(xd, xd_) && sameBits(yd, yd_)) return;
  xd_ = xd;
  yd_ = yd;
  endRun();
  append("x " + roundTrip(xd) + " " + roundTrip(yd));
}

void RecordingWriter::reset(std::string_view sender) {
  // A new boat: its target is the constructor's until the next display tick.
  const Voilier fresh;
  xd_ = fresh.xd;
  yd_ = fresh.yd;
  endRun();
  append(sender.empty() || sender.find(' ') != std::string_view::npos ? "r" : "r " + std::string(sender));
}

void RecordingWriter::tick() {
  if (run_ != Run::kTicks) {
    endRun();
    run_ = Run::kTicks;
  }
  ++runCount_;
}

std::string RecordingWriter::take() {
  endRun();
  std::string taken = text_;
  text_.clear();  // keeps its room for the next lines
  return taken;
}

void RecordingWriter::endRun() {
  if (run_ == Run::kFrames) append("f " + std::to_string(runCount_) + " " + roundTrip(runWind_));
  if (run_ == Run::kTicks) append("t " + std::to_string(runCount_));
  run_ = Run::kNone;
  runCount_ = 0;
}

void RecordingWriter::append(const std::string& line) {
  text_ += line;
  text_ += '\n';
}

}  // namespace engine
