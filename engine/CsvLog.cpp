#include "engine/CsvLog.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/QuotedText.h"
#include "engine/Recording.h"
#include "engine/TextInput.h"

namespace engine {

std::string CsvWriter::header() {
  std::string text = "tick,time";
  const auto column = [&](const char* name, auto) { text.append(",").append(name); };
  forEachVoilierStateField(column);
  text += ",w1,w2";
  forEachVoilierTargetField(column);
  return text;
}

CsvWriter::CsvWriter(Sink sink) : sink_(std::move(sink)), buffer_(new char[kBufferSize]()) {
  const std::string text = header();
  std::memcpy(buffer_.get(), text.data(), text.size());
  buffer_[text.size()] = '\n';
  used_ = text.size() + 1;
}

void CsvWriter::flush() {
  sink_(std::string_view(buffer_.get(), used_));
  used_ = 0;
}

void CsvWriter::finish() { flush(); }

namespace {

// A column that a row must have, with where it goes: a field of the boat, or a setpoint.
struct LogColumn {
  const char* name;
  const VoilierField* field = nullptr;
  float CsvLogRow::*setpoint = nullptr;
};

// The state's columns, the setpoints and the target, as the log writes them.
std::vector<LogColumn> logColumns() {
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
  if (column.setpoint) return parseExact(text, row.*column.setpoint);
  if (column.field->single) return parseExact(text, row.etat.*column.field->single);
  return parseExact(text, row.etat.*column.field->wide);
}

}  // namespace

std::vector<CsvLogRow> readCsvLog(const std::string& path) {
  const std::string text = readWholeFileAs<CsvLogError>(path, kMaxCsvLogMegabytes);

  const std::vector<LogColumn> columns = logColumns();
  std::vector<CsvLogRow> rows;
  std::vector<int> where;  // index into columns of each column of the file; -1: not read
  LineReader lines(text);
  const auto fail = [&](const std::string& message) {
    return CsvLogError(path + ":" + std::to_string(lines.number()) + ": " + message);
  };
  bool headerSeen = false;
  for (std::string_view line; lines.next(line);) {
    if (!lines.lineEnded()) throw fail("the file ends inside this line: the log is cut short");
    // Comment lines above the header (the pilot that steered the run).
    if (!headerSeen && !line.empty() && line[0] == '#') continue;
    const auto cells = splitFields(line, ",");

    // The header: the columns by name. A recording starts with its own first line.
    if (!headerSeen) {
      headerSeen = true;
      if (line.substr(0, std::string_view(kRecordingMagic).size() + 1) == std::string(kRecordingMagic) + " ")
        throw CsvLogIsRecording(path +
                                ": a recording of the window (korvalen --record), not a korvalen-sim log");
      for (const std::string_view name : cells) {
        int found = -1;
        for (std::size_t i = 0; i < columns.size(); ++i)
          if (name == columns[i].name) found = int(i);
        for (const int seen : where)
          if (found >= 0 && seen == found) throw fail("column " + quotedWhole(name) + " appears twice");
        where.push_back(found);
      }
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (std::find(where.begin(), where.end(), int(i)) == where.end())
          throw fail("no column " + quotedWhole(columns[i].name) + ": not a korvalen-sim log (--csv)");
      continue;
    }

    // A row.
    if (cells.size() != where.size())
      throw fail(std::to_string(cells.size()) + " fields where the header has " +
                 std::to_string(where.size()));
    CsvLogRow row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (where[i] < 0) continue;
      const LogColumn& column = columns[std::size_t(where[i])];
      if (!readField(cells[i], column, row))
        throw fail(std::string(column.name) + ": " + quotedWhole(cells[i]) + " is not a number");
    }
    rows.push_back(row);
  }
  if (lines.number() == 0) throw CsvLogError(path + ":1: the file is empty: not a korvalen-sim log (--csv)");
  if (!headerSeen) throw fail("no header after the comments: not a korvalen-sim log (--csv)");
  if (rows.empty()) throw fail("no row after the header");
  return rows;
}

}  // namespace engine
