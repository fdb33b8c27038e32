#include "app/LogReplay.h"

#include <QFileInfo>
#include <QSlider>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "app/Conduite.h"

namespace {

// Text as one shell word: as it is, or quoted where it has other characters.
std::string ShellWord(const std::string& Text) {
  if (Text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+,:@") ==
      std::string::npos)
    return Text;
  std::string Word(1, '\'');
  for (const char C : Text) {
    if (C == '\'')
      Word += "'\\''";
    else
      Word += C;
  }
  Word += '\'';
  return Word;
}

// A slider's position for a logged value: rounded, within the slider's range.
void ShowOnSlider(QSlider* Slider, double Value) {
  if (std::isnan(Value)) return;
  const double Clamped = std::clamp(Value, double(Slider->minimum()), double(Slider->maximum()));
  Slider->setValue(int(std::lround(Clamped)));
}

}  // namespace

TLogReplay TLogReplay::Open(const std::string& Path) {
  try {
    TLogReplay Replay{engine::CsvLogReader(Path)};
    Replay.Reader_.next(Replay.First_);
    return Replay;
  } catch (const engine::CsvLogIsRecording& E) {
    throw TLogReplayError(std::string(E.what()) + "; make its log with: korvalen-sim --replay " +
                          ShellWord(Path) + " --csv out.csv");
  } catch (const engine::CsvLogError& E) {
    throw TLogReplayError(E.what());
  }
}

void TLogReplay::Attach(TForm1& Form) {
  Caption_ = Form.windowTitle();
  Form.Replay = this;
  for (QSlider* Slider : {Form.TrackBar1, Form.TrackBar2, Form.TrackBar5}) Slider->setEnabled(false);
  Restart(Form);
}

void TLogReplay::Restart(TForm1& Form) {
  // A pipe's bytes came only once: the replay goes on, the boat as the last row left it.
  if (Played_ > 0 && !Reader_.rewindable()) {
    RestartRefused_ = true;
    Show(Form, Last_->etat);
    SetCaption(Form);
    return;
  }
  // A file from its start again, its first row read ahead (and checked) anew.
  if (Played_ > 0 || Ended_ || !Stopped_.empty()) {
    Ended_ = false;
    Stopped_.clear();
    try {
      Reader_.rewind();
      Reader_.next(First_);
    } catch (const engine::CsvLogError& E) {
      Stopped_ = E.what();
    }
    FirstPending_ = true;
  }
  Played_ = 0;
  Last_.reset();
  // Until the first tick: a new boat, at the log's first target.
  Voilier Start;
  Start.xd = First_.etat.xd;
  Start.yd = First_.etat.yd;
  Show(Form, Start);
  SetCaption(Form);
}

void TLogReplay::Tick(TForm1& Form) {
  if (Ended_ || !Stopped_.empty()) return;
  TRow Row;
  if (FirstPending_) {
    Row = First_;
    FirstPending_ = false;
  } else {
    try {
      // A pipe's row that has not come yet: this tick shows nothing new.
      const auto Found = Reader_.next(Row, false);
      if (Found == engine::CsvLogReader::Next::kWaiting) return;
      if (Found == engine::CsvLogReader::Next::kEnd) {
        Ended_ = true;
        SetCaption(Form);
        return;
      }
    } catch (const engine::CsvLogError& E) {
      // A bad row: the replay stops there, the boat as the row before left it.
      Stopped_ = E.what();
      SetCaption(Form);
      return;
    }
  }
  Form.w1 = Row.w1;
  Form.w2 = Row.w2;
  Show(Form, Row.etat);
  Last_ = Row;
  ++Played_;
}

void TLogReplay::Show(TForm1& Form, const Voilier& Boat) {
  Form.etat = Boat;
  ShowOnSlider(Form.TrackBar1, Boat.xd);
  ShowOnSlider(Form.TrackBar2, Boat.yd);
  ShowOnSlider(Form.TrackBar5, Boat.V);
}

// "<caption> — replay of run.csv", then ", ended", or ", stopped at line 12: why", or
// for a pipe after Start, that it cannot be played again.
void TLogReplay::SetCaption(TForm1& Form) {
  const QString Name = QFileInfo(QString::fromStdString(Reader_.path())).fileName();
  QString Caption = Caption_ + QStringLiteral(" \u2014 replay of ") + Name;
  if (!Stopped_.empty()) {
    // The reader's message names the file, which the caption names already.
    const std::string Prefix = Reader_.path() + ":";
    const bool Lined = Stopped_.compare(0, Prefix.size(), Prefix) == 0 && Stopped_.size() > Prefix.size() &&
                       std::isdigit(static_cast<unsigned char>(Stopped_[Prefix.size()]));
    Caption +=
        Lined ? QStringLiteral(", stopped at line ") + QString::fromStdString(Stopped_.substr(Prefix.size()))
              : QStringLiteral(", stopped: ") + QString::fromStdString(Stopped_);
  } else if (Ended_)
    Caption += QStringLiteral(", ended");
  if (RestartRefused_ && Stopped_.empty()) Caption += QStringLiteral(" (a pipe: Start cannot play it again)");
  Form.setWindowTitle(Caption);
}
