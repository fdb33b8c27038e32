#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/Conditions.h"
#include "engine/NumberText.h"
#include "engine/RunSettings.h"
#include "engine/Sensors.h"
#include "engine/Sink.h"

namespace engine {

/// A setpoint's column of the log: 0 for w1, 1 for w2.
struct LogSetpoint {
  int index;
};

/// The names of the log's first two columns, the tick and its time.
inline constexpr const char* kLogTickColumn = "tick";
inline constexpr const char* kLogTimeColumn = "time";

/// The log's columns after the tick and its time, in order: the one layout of the CSV
/// log, its reader, and the columns Python hands out. Calls visit(name, member) for
/// each field of the boat that a tick changes, visit(name, LogSetpoint) for w1 and w2,
/// then visit(name, member) for each target field; at no cost over code written
/// column by column.
template <class Visit>
constexpr void forEachLogField(Visit&& visit) {
  forEachVoilierStateField(visit);
  visit("w1", LogSetpoint{0});
  visit("w2", LogSetpoint{1});
  forEachVoilierTargetField(visit);
}

/// The columns a log of a run with conditions has after the others: the direction the
/// wind came from (deg) and the current (m/s) at the tick.
inline constexpr const char* kLogConditionColumns[] = {"wind_direction", "current_x", "current_y"};

/// The log of a run: one CSV row per tick, the tick number, the simulated time and
/// every field of the boat that a tick changes, then the tick's setpoints w1 and w2,
/// then the target point xd, yd that the tick steered for: all that drawing the run
/// needs.
/// Numbers are in their shortest form that reads back to the same float or double
/// (so "0.1" for 0.1f); a value that is not finite reads "nan", "inf" or "-inf".
/// Rows collect in a large buffer handed to the sink in whole chunks.
class CsvWriter {
 public:
  /// The header line, without its line end: the columns' names, "tick,time,x,y,...",
  /// with conditionColumns the conditions' columns after them, and with sensorColumns
  /// the readings' columns last (kLogSensorColumns).
  static std::string header(bool conditionColumns = false, bool sensorColumns = false);

  /// Writes the header; the rows follow, handed to the sink in chunks of about a
  /// megabyte. Exceptions of the sink come out of add() and finish().
  explicit CsvWriter(Sink sink, bool conditionColumns = false, bool sensorColumns = false);

  /// Appends the row of tick n: the boat at the end of the tick and its setpoints.
  void add(std::int64_t n, const Voilier& e, float w1, float w2) { endRow(row(n, e, w1, w2)); }

  /// The same row, then the conditions of the tick (a log with conditionColumns).
  void add(std::int64_t n, const Voilier& e, float w1, float w2, const Conditions& conditions) {
    add(n, e, w1, w2, conditions.windDirection(), conditions.currentX(), conditions.currentY());
  }

  /// The same row with the conditions' values as a log holds them: the direction the
  /// wind came from (deg) and the current (m/s).
  void add(std::int64_t n, const Voilier& e, float w1, float w2, double windDirection, double currentX,
           double currentY) {
    char* p = row(n, e, w1, w2);
    p = field(p, windDirection, recentConditions_[0]);
    p = field(p, currentX, recentConditions_[1]);
    p = field(p, currentY, recentConditions_[2]);
    endRow(p);
  }

  /// The row of tick n, then the conditions of the tick when `conditions` is not null
  /// (a log with conditionColumns), then the sensors' readings of the boat at the end
  /// of the tick (a log with sensorColumns): their values, "nan" before a sensor's
  /// first reading.
  void add(std::int64_t n, const Voilier& e, float w1, float w2, const Conditions* conditions,
           const SensorReadings& readings) {
    if (!conditions) return add(n, e, w1, w2, static_cast<const double*>(nullptr), readings);
    const double values[] = {conditions->windDirection(), conditions->currentX(), conditions->currentY()};
    add(n, e, w1, w2, values, readings);
  }

  /// The same row with the conditions' values as a log holds them (the direction the
  /// wind came from (deg) and the current (m/s); null: none), then the readings.
  void add(std::int64_t n, const Voilier& e, float w1, float w2, const double* conditions,
           const SensorReadings& readings) {
    char* p = row(n, e, w1, w2);
    if (conditions) {
      p = field(p, conditions[0], recentConditions_[0]);
      p = field(p, conditions[1], recentConditions_[1]);
      p = field(p, conditions[2], recentConditions_[2]);
    }
    std::size_t column = 0;
    for (const Reading* reading : {&readings.gpsX, &readings.gpsY, &readings.compass, &readings.gyro,
                                   &readings.speed, &readings.vaneAngle, &readings.vaneSpeed, &readings.heel})
      p = field(p, reading->value, recentReadings_[column++]);
    endRow(p);
  }

  /// Hands the rows still in the buffer to the sink.
  void finish();

 private:
  // The row's fields, up to its end.
  char* row(std::int64_t n, const Voilier& e, float w1, float w2) {
    char* p = buffer_.get() + used_;
    p = writeRoundTrip(p, n);
    p = timeField(p, n);
    std::size_t column = 0;
    forEachLogField([&](const char*, auto member) {
      if constexpr (std::is_same_v<decltype(member), LogSetpoint>)
        p = field(p, member.index == 0 ? w1 : w2, recent_[column++]);
      else
        p = field(p, e.*member, recent_[column++]);
    });
    return p;
  }

  // Ends the row; hands the buffer over when another row might not fit.
  void endRow(char* p) {
    *p++ = '\n';
    used_ = std::size_t(p - buffer_.get());
    if (used_ > kBufferSize - kMaxRow) flush();
  }

  // Room for a number text: a double's shortest form takes at most 24 characters.
  // Texts are copied kMaxNumber bytes at a time, which the buffer's margin allows.
  static constexpr std::size_t kMaxNumber = kMaxRoundTripText;
  static constexpr std::size_t kColumns = 2 + kVoilierStateFieldCount + 2 + kVoilierTargetFieldCount;
  static constexpr std::size_t kConditionColumns = std::size(kLogConditionColumns);
  static constexpr std::size_t kSensorColumns = std::size(kLogSensorColumns);
  static constexpr std::size_t kMaxRow = (kColumns + kConditionColumns + kSensorColumns) * (kMaxNumber + 1) + 1;
  // Bytes collected before a write: large enough that writing costs little per row.
  static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
  // Ticks whose time is below 10^5 s.
  static constexpr std::int64_t kPlainTimeTicks = 1000000;

  // The last two values of a column and their texts. Many columns repeat a value
  // from one of the two rows before (q, capd, cap once it has settled, the setpoints,
  // V between its two gusts), and copying a text is far cheaper than forming it.
  struct RecentTexts {
    std::uint64_t bits[2] = {};
    std::uint8_t length[2] = {};  // 0: no text yet
    char text[2][kMaxNumber];
    int older = 0;  // the entry to replace next
  };

  // A comma, then the value in its shortest round-trip form (float or double),
  // compared by its bits so that 0 and -0 keep their own texts.
  template <class T>
  static char* field(char* p, T value, RecentTexts& recent) {
    *p++ = ',';
    const std::uint64_t bits =
        std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>(value);
    for (int i = 0; i < 2; ++i) {
      if (recent.length[i] != 0 && recent.bits[i] == bits) {
        std::memcpy(p, recent.text[i], kMaxNumber);
        return p + recent.length[i];
      }
    }
    char* const end = writeRoundTrip(p, value);
    const int i = recent.older;
    recent.older = 1 - i;
    recent.bits[i] = bits;
    recent.length[i] = std::uint8_t(end - p);
    std::memcpy(recent.text[i], p, kMaxNumber);
    return end;
  }

  // A comma, then the time at the end of tick n (s) in the same text as field() would
  // give, formed from the digits of n: n / 10 has at most 7 significant digits below
  // 10^5 s, its decimal is the shortest that reads back, and it is never longer than
  // the exponent form. Longer runs go through field().
  char* timeField(char* p, std::int64_t n) {
    if (n >= kPlainTimeTicks) return field(p, tickTime(n), recentTimes_);
    *p++ = ',';
    p = writeRoundTrip(p, n / 10);
    if (n % 10 != 0) {
      *p++ = '.';
      *p++ = char('0' + n % 10);
    }
    return p;
  }

  void flush();

  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  RecentTexts recent_[kColumns - 2];  // every column but the tick and the time
  RecentTexts recentTimes_;
  RecentTexts recentConditions_[kConditionColumns];
  RecentTexts recentReadings_[kSensorColumns];
};

/// A log that cannot be read, or that is cut short or malformed; the message names
/// the file and the line.
class CsvLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A recording of the window (Recording.h) where a log is read, told apart so that
/// the caller can say how to make the log of it.
class CsvLogIsRecording : public CsvLogError {
 public:
  using CsvLogError::CsvLogError;
};

/// One row of a log: the boat at the end of its tick (the fields that the log does
/// not hold are a new boat's) and the tick's setpoints.
struct CsvLogRow {
  Voilier etat;
  float w1 = 0, w2 = 0;
};

/// A log read as it plays: the header when it is opened, then one row at a time, so
/// that memory stays flat whatever the log's length. The file is a regular file, which
/// can be read again from its start, or a pipe (or another stream), whose bytes come
/// only once and may not have come yet when a row is wanted.
///
/// The header must name at least every column of the state, the setpoints and the
/// target, in any order (others, such as tick and time, are not read); every row has
/// as many fields, each read exactly at its column's width; lines end with LF or CRLF.
/// Errors are CsvLogError, "FILE:LINE: what is wrong".
class CsvLogReader {
 public:
  /// What next() found.
  enum class Next {
    kRow,      ///< A row, in `row`
    kEnd,      ///< The end of the log: no more rows
    kWaiting,  ///< Only with a stream read without waiting: its next bytes have not come yet
  };

  /// Opens the file and reads its header, waiting for a stream's bytes. Throws
  /// CsvLogError (CsvLogIsRecording for a recording of the window).
  explicit CsvLogReader(std::string path);
  ~CsvLogReader();
  CsvLogReader(CsvLogReader&& other) noexcept;
  CsvLogReader& operator=(CsvLogReader&& other) noexcept;
  CsvLogReader(const CsvLogReader&) = delete;
  CsvLogReader& operator=(const CsvLogReader&) = delete;

  /// The next row into `row`. With `wait` false, a stream whose next line has not
  /// wholly come gives kWaiting at once, and the row comes at a later call. Throws
  /// CsvLogError for a bad or cut-short row, and for a log that ends with no row.
  Next next(CsvLogRow& row, bool wait = true);

  /// Whether the file can be read again from its start: a regular file, not a stream.
  bool rewindable() const { return regular_; }
  /// Back to the file's start: its header read again (the file may have changed), the
  /// next row its first. Throws CsvLogError.
  void rewind();

  const std::string& path() const { return path_; }
  /// Number of the last line read, from 1.
  std::int64_t line() const { return line_; }

 private:
  // Reads more bytes into the buffer: false at the end of the file, or when `wait` is
  // false and a stream has none ready.
  bool fill(bool wait, bool& ended);
  // The next whole line, without its line end; false at the end of the file, or when
  // it has not come yet (waiting set).
  bool nextLine(std::string_view& line, bool wait, bool& waiting);
  void readHeader();
  CsvLogError fail(const std::string& message) const;

  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t start_ = 0, end_ = 0;  // the bytes read and not yet taken: [start_, end_)
  std::int64_t line_ = 0;
  std::int64_t rows_ = 0;   // rows given since the file's start
  std::vector<int> where_;  // for each column of the file, the index of what it holds; -1: not read
};

/// Reads and checks a whole log with CsvLogReader, every row kept in memory.
/// Throws CsvLogError, "FILE:LINE: what is wrong".
std::vector<CsvLogRow> readCsvLog(const std::string& path);

}  // namespace engine
