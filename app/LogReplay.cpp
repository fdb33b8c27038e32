#include "app/LogReplay.h"

#include <QFileInfo>
#include <QSlider>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

#include "app/Conduite.h"

namespace {

// The columns that a row must have, with where each goes. Other columns (tick, time)
// are allowed and not read.
struct TColumn {
  const char* Name;
  float Voilier::*Float = nullptr;
  double Voilier::*Double = nullptr;
  float TLogReplay::TRow::*Setpoint = nullptr;
};
const TColumn kColumns[] = {
    {"x", &Voilier::x},
    {"y", &Voilier::y},
    {"theta", &Voilier::theta},
    {"v", &Voilier::v},
    {"omega", &Voilier::omega},
    {"deltav", &Voilier::deltav},
    {"deltag", &Voilier::deltag},
    {"phi", &Voilier::phi},
    {"dphi", &Voilier::dphi},
    {"V", nullptr, &Voilier::V},
    {"cap", nullptr, &Voilier::cap},
    {"q", nullptr, &Voilier::q},
    {"fg", nullptr, &Voilier::fg},
    {"fv", nullptr, &Voilier::fv},
    {"u1", nullptr, &Voilier::u1},
    {"u2", nullptr, &Voilier::u2},
    {"capd", &Voilier::capd},
    {"w1", nullptr, nullptr, &TLogReplay::TRow::w1},
    {"w2", nullptr, nullptr, &TLogReplay::TRow::w2},
    {"xd", nullptr, &Voilier::xd},
    {"yd", nullptr, &Voilier::yd},
};

std::vector<std::string_view> Fields(std::string_view Line) {
  std::vector<std::string_view> Out;
  for (std::size_t Start = 0;;) {
    const std::size_t Comma = Line.find(',', Start);
    Out.push_back(Line.substr(Start, Comma == std::string_view::npos ? Comma : Comma - Start));
    if (Comma == std::string_view::npos) return Out;
    Start = Comma + 1;
  }
}

// A field read exactly as the log wrote it: the shortest text of a float or a double,
// or nan, inf, -inf.
template <class T>
bool ReadExact(std::string_view Text, T& Value) {
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return !Text.empty() && Error == std::errc() && End == Text.data() + Text.size();
}

// A slider's position for a logged value: rounded, within the slider's range.
void ShowOnSlider(QSlider* Slider, double Value) {
  if (std::isnan(Value)) return;
  const double Clamped = std::clamp(Value, double(Slider->minimum()), double(Slider->maximum()));
  Slider->setValue(int(std::lround(Clamped)));
}

}  // namespace

TLogReplay TLogReplay::Read(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw TLogReplayError(Path + ": cannot read the log");
  std::ostringstream Whole;
  Whole << In.rdbuf();
  if (In.bad()) throw TLogReplayError(Path + ": cannot read the log");
  const std::string Text = Whole.str();

  TLogReplay Replay;
  Replay.Path_ = Path;
  std::vector<int> Where;  // index into kColumns of each column of the file; -1: not read
  int LineNumber = 0;
  auto Fail = [&](const std::string& Message) -> TLogReplayError {
    return TLogReplayError(Path + ":" + std::to_string(LineNumber) + ": " + Message);
  };
  for (std::size_t Start = 0; Start < Text.size();) {
    ++LineNumber;
    const std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) throw Fail("the file ends inside this line: the log is cut short");
    const std::string_view Line(Text.data() + Start, End - Start);
    Start = End + 1;
    const auto Cells = Fields(Line);

    // The header: the columns by name.
    if (LineNumber == 1) {
      for (const std::string_view Name : Cells) {
        int Found = -1;
        for (std::size_t I = 0; I < std::size(kColumns); ++I)
          if (Name == kColumns[I].Name) Found = int(I);
        for (const int Seen : Where)
          if (Found >= 0 && Seen == Found) throw Fail("column '" + std::string(Name) + "' appears twice");
        Where.push_back(Found);
      }
      for (std::size_t I = 0; I < std::size(kColumns); ++I)
        if (std::find(Where.begin(), Where.end(), int(I)) == Where.end())
          throw Fail(std::string("no column '") + kColumns[I].Name + "': not a korvalen-sim log (--csv)");
      continue;
    }

    // A row.
    if (Cells.size() != Where.size())
      throw Fail(std::to_string(Cells.size()) + " fields where the header has " +
                 std::to_string(Where.size()));
    TRow Row;
    for (std::size_t I = 0; I < Cells.size(); ++I) {
      if (Where[I] < 0) continue;
      const TColumn& Column = kColumns[Where[I]];
      bool Read = false;
      if (Column.Float) Read = ReadExact(Cells[I], Row.etat.*Column.Float);
      if (Column.Double) Read = ReadExact(Cells[I], Row.etat.*Column.Double);
      if (Column.Setpoint) Read = ReadExact(Cells[I], Row.*Column.Setpoint);
      if (!Read) throw Fail(std::string(Column.Name) + ": '" + std::string(Cells[I]) + "' is not a number");
    }
    Replay.Rows_.push_back(Row);
  }
  if (LineNumber == 0) throw TLogReplayError(Path + ":1: the file is empty: not a korvalen-sim log (--csv)");
  if (Replay.Rows_.empty()) throw Fail("no row after the header");
  return Replay;
}

void TLogReplay::Attach(TForm1& Form) {
  Caption_ = Form.windowTitle();
  Form.Replay = this;
  for (QSlider* Slider : {Form.TrackBar1, Form.TrackBar2, Form.TrackBar5}) Slider->setEnabled(false);
  Restart(Form);
}

void TLogReplay::Restart(TForm1& Form) {
  Next_ = 0;
  // Until the first tick: a new boat, at the log's first target.
  Voilier Start;
  Start.xd = Rows_.front().etat.xd;
  Start.yd = Rows_.front().etat.yd;
  Show(Form, Start);
  SetCaption(Form);
}

void TLogReplay::Tick(TForm1& Form) {
  if (Ended()) return;
  const TRow& Row = Rows_[Next_++];
  Form.w1 = Row.w1;
  Form.w2 = Row.w2;
  Show(Form, Row.etat);
  if (Ended()) SetCaption(Form);
}

void TLogReplay::Show(TForm1& Form, const Voilier& Boat) {
  Form.etat = Boat;
  ShowOnSlider(Form.TrackBar1, Boat.xd);
  ShowOnSlider(Form.TrackBar2, Boat.yd);
  ShowOnSlider(Form.TrackBar5, Boat.V);
}

void TLogReplay::SetCaption(TForm1& Form) {
  const QString Name = QFileInfo(QString::fromStdString(Path_)).fileName();
  Form.setWindowTitle(Caption_ + QStringLiteral(" \u2014 replay of ") + Name +
                      (Ended() ? QStringLiteral(", ended") : QString()));
}
