/*
 * Writes the CSV log through a large buffer and reads one back row by row, from a regular file or
 * a stream. The reader opens the file and reads its header in the constructor; next() calls
 * nextLine(), which calls fill() when no whole line is buffered. The header maps each file column,
 * through where_, to an index in logColumns(): a boat field or a setpoint, reached by member
 * pointer. [start_, end_) holds the bytes read but not yet taken. rewind() resets that window and
 * reads the header again, and only a regular file allows it.
 */
#include "engine/CsvLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/QuotedText.h"
#include "engine/Recording.h"
#include "engine/TextInput.h"

namespace engine {

// The names must come in the same order as row() and add() write the values: tick, time, the
// forEachLogField columns, then the condition columns, then the sensor columns.
std::string CsvWriter::header(bool conditionColumns, bool sensorColumns) {
  std::string text = std::string(kLogTickColumn) + "," + kLogTimeColumn;
  forEachLogField([&](const char* name, auto) { text.append(",").append(name); });
  if (conditionColumns)
    for (const char* name : kLogConditionColumns) text.append(",").append(name);
  if (sensorColumns)
    for (const char* name : kLogSensorColumns) text.append(",").append(name);
  return text;
}

// The header goes into the buffer rather than straight to the sink, so the first chunk handed over
// carries it together with the first rows.
CsvWriter::CsvWriter(Sink sink, bool conditionColumns, bool sensorColumns)
    : sink_(std::move(sink)), buffer_(new char[kBufferSize]()) {
  const std::string text = header(conditionColumns, sensorColumns);
  std::memcpy(buffer_.get(), text.data(), text.size());
  buffer_[text.size()] = '\n';
  used_ = text.size() + 1;
}

// used_ is reset only after the sink returns, so if the sink throws, the buffered bytes are still
// counted.
void CsvWriter::flush() {
  sink_(std::string_view(buffer_.get(), used_));
  used_ = 0;
}

void CsvWriter::finish() { flush(); }

namespace {

// A column that a row must have, with where it goes: a field of the boat, or a setpoint.
struct LogColumn {
  // Exactly one of field and setpoint is set; readField() depends on this.
  const char* name;
  const VoilierField* field = nullptr;
  float CsvLogRow::*setpoint = nullptr;
};

// The state's columns, the setpoints and the target, as the log writes them.
std::vector<LogColumn> logColumns() {
  // Indices into this vector are what where_ stores, so its order (state fields, w1, w2, target
  // fields) must stay the same between calls.
  std::vector<LogColumn> columns;
  for (const VoilierField& field : kVoilierFields)
    if (field.group == VoilierFieldGroup::kState) columns.push_back({field.name, &field});
  columns.push_back({"w1", nullptr, &CsvLogRow::w1});
  columns.push_back({"w2", nullptr, &CsvLogRow::w2});
  for (const VoilierField& field : kVoilierFields)
    if (field.group == VoilierFieldGroup::kTarget) columns.push_back({field.name, &field});
  return columns;
}

// A field read exactly as the log wrote it, at the column's own width.
bool readField(std::string_view text, const LogColumn& column, CsvLogRow& row) {
  // A setpoint is tried first; otherwise the field's float member is used when present, else its
  // wide member.
  if (column.setpoint) return parseExact(text, row.*column.setpoint);
  if (column.field->single) return parseExact(text, row.etat.*column.field->single);
  return parseExact(text, row.etat.*column.field->wide);
}

// Longest line read (bytes): a row takes a few hundred; a longer line is no log's.
constexpr std::size_t kMaxLineBytes = std::size_t(1) << 16;
// Bytes read at once; the buffer holds a whole longest line besides.
constexpr std::size_t kReadBytes = std::size_t(1) << 16;
// A partial line can fill up to kMaxLineBytes, and this size still leaves a full kReadBytes of
// room after it.
constexpr std::size_t kBufferBytes = kMaxLineBytes + kReadBytes;

}  // namespace

CsvLogReader::CsvLogReader(std::string path) : path_(std::move(path)), buffer_(new char[kBufferBytes]) {
  const auto cannotRead = [&](int error) {
    return CsvLogError(path_ + ": cannot read: " + std::string(std::strerror(error)));
  };
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) throw cannotRead(errno);
  struct stat file;
  // errno is saved before close(), which may change it.
  if (fstat(fd_, &file) != 0) {
    const int error = errno;
    close(fd_);
    throw cannotRead(error);
  }
  if (S_ISDIR(file.st_mode)) {
    close(fd_);
    throw CsvLogError(path_ + ": is a directory");
  }
  // This decides whether fill() polls before reading and whether rewind() is allowed.
  regular_ = S_ISREG(file.st_mode);
  // The destructor does not run when a constructor throws, so the descriptor is closed here.
  try {
    readHeader();
  } catch (...) {
    close(fd_);
    throw;
  }
}

CsvLogReader::~CsvLogReader() {
  if (fd_ >= 0) close(fd_);
}

// other.fd_ becomes -1 so the moved-from reader's destructor closes nothing.
CsvLogReader::CsvLogReader(CsvLogReader&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_),
      line_(other.line_),
      rows_(other.rows_),
      where_(std::move(other.where_)) {}

CsvLogReader& CsvLogReader::operator=(CsvLogReader&& other) noexcept {
  if (this != &other) {
    // The descriptor this reader held is closed before it takes the other's.
    if (fd_ >= 0) close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
    buffer_ = std::move(other.buffer_);
    start_ = other.start_;
    end_ = other.end_;
    line_ = other.line_;
    rows_ = other.rows_;
    where_ = std::move(other.where_);
  }
  return *this;
}

CsvLogError CsvLogReader::fail(const std::string& message) const {
  return CsvLogError(path_ + ":" + std::to_string(line_) + ": " + message);
}

bool CsvLogReader::fill(bool wait, bool& ended) {
  // The bytes not yet taken go to the buffer's start, to make room after them.
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // A stream read without waiting: only when its bytes are there.
  if (!wait && !regular_) {
    // A zero timeout makes poll() only test readiness. A result of 0 returns false with `ended`
    // still false, which nextLine() reports as waiting.
    pollfd ready{fd_, POLLIN, 0};
    int got = 0;
    do got = poll(&ready, 1, 0);
    while (got < 0 && errno == EINTR);
    if (got == 0) return false;
  }
  for (;;) {
    const ssize_t got = read(fd_, buffer_.get() + end_, kBufferBytes - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CsvLogError(path_ + ": cannot read: " + std::string(std::strerror(errno)));
    // read() returning 0 means end of file, the only case that sets `ended`.
    if (got == 0) ended = true;
    end_ += std::size_t(got);
    return got > 0;
  }
}

bool CsvLogReader::nextLine(std::string_view& line, bool wait, bool& waiting) {
  waiting = false;
  // On the first pass the search starts at start_. After a fill() the unread bytes sit at [0, end_
  // - start_), so the search resumes after them. Example: start_ 100, end_ 150, no LF: searched
  // becomes 50 and only the new bytes are scanned.
  for (std::size_t searched = start_;;) {
    const char* const begin = buffer_.get() + start_;
    const void* const found = std::memchr(buffer_.get() + searched, '\n', end_ - searched);
    if (found) {
      const std::size_t stop = std::size_t(static_cast<const char*>(found) - buffer_.get());
      line = std::string_view(begin, stop - start_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start_ = stop + 1;
      ++line_;
      return true;
    }
    // No whole line in the buffer: more bytes, unless the line is already too long.
    if (end_ - start_ > kMaxLineBytes) {
      // The line counter is raised so the message names the line being read.
      ++line_;
      throw fail("a line longer than " + std::to_string(kMaxLineBytes) +
                 " bytes: not a korvalen-sim log (--csv)");
    }
    searched = end_ - start_;
    bool ended = false;
    if (!fill(wait, ended)) {
      if (!ended) {
        waiting = true;
        return false;
      }
      // The end of the file: the bytes after the last line end are a line cut short.
      if (end_ > start_) {
        ++line_;
        throw fail("the file ends inside this line: the log is cut short");
      }
      return false;
    }
  }
}

void CsvLogReader::readHeader() {
  std::string_view header;
  bool waiting = false;
  // The header is always read waiting, even from a stream.
  if (!nextLine(header, true, waiting))
    throw CsvLogError(path_ + ":1: the file is empty: not a korvalen-sim log (--csv)");
  // A recording starts with its own first line.
  if (header.substr(0, std::string_view(kRecordingMagic).size() + 1) == std::string(kRecordingMagic) + " ")
    throw CsvLogIsRecording(path_ +
                            ": a recording of the window (korvalen --record), not a korvalen-sim log");
  // The columns by name.
  static const std::vector<LogColumn> columns = logColumns();
  where_.clear();
  // Each header name maps to its column's index, or -1 for an unknown name. Unknown names may
  // repeat, but a known name appearing twice throws.
  for (const std::string_view name : splitFields(header, ",")) {
    int found = -1;
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (name == columns[i].name) found = int(i);
    for (const int seen : where_)
      if (found >= 0 && seen == found) throw fail("column " + quotedWhole(name) + " appears twice");
    where_.push_back(found);
  }
  // Every column of logColumns() must be present in the header.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (std::find(where_.begin(), where_.end(), int(i)) == where_.end())
      throw fail("no column " + quotedWhole(columns[i].name) + ": not a korvalen-sim log (--csv)");
}

CsvLogReader::Next CsvLogReader::next(CsvLogRow& row, bool wait) {
  std::string_view line;
  bool waiting = false;
  if (!nextLine(line, wait, waiting)) {
    if (waiting) return Next::kWaiting;
    // rows_ counts from the file's start (reset by rewind()), so a log holding only a header is an
    // error rather than an empty end.
    if (rows_ == 0) throw fail("no row after the header");
    return Next::kEnd;
  }
  static const std::vector<LogColumn> columns = logColumns();
  const auto cells = splitFields(line, ",");
  if (cells.size() != where_.size())
    throw fail(std::to_string(cells.size()) + " fields where the header has " +
               std::to_string(where_.size()));
  // The row is reset so that fields the log does not hold are a new boat's.
  row = CsvLogRow();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (where_[i] < 0) continue;
    const LogColumn& column = columns[std::size_t(where_[i])];
    if (!readField(cells[i], column, row))
      throw fail(std::string(column.name) + ": " + quotedWhole(cells[i]) + " is not a number");
  }
  ++rows_;
  return Next::kRow;
}

void CsvLogReader::rewind() {
  if (!regular_) throw CsvLogError(path_ + ": a stream cannot be read again from its start");
  if (lseek(fd_, 0, SEEK_SET) != 0)
    throw CsvLogError(path_ + ": cannot read: " + std::string(std::strerror(errno)));
  // The buffered bytes are dropped, and line and row counts start over for the fresh header.
  start_ = end_ = 0;
  line_ = 0;
  rows_ = 0;
  readHeader();
}

std::vector<CsvLogRow> readCsvLog(const std::string& path) {
  CsvLogReader reader(path);
  std::vector<CsvLogRow> rows;
  // next() waits by default, so it never returns kWaiting here. The loop stops at kEnd, and any
  // CsvLogError passes out unchanged.
  for (CsvLogRow row; reader.next(row) == CsvLogReader::Next::kRow;) rows.push_back(row);
  return rows;
}

}  // namespace engine
