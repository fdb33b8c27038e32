#include "app/LogReplay.h"

#include <QFileInfo>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "app/Conduite.h"

namespace {

// A slider's position for a logged value: rounded, within the slider's range.
void ShowOnSlider(QSlider* Slider, double Value) {
  if (std::isnan(Value)) return;
  const double Clamped = std::clamp(Value, double(Slider->minimum()), double(Slider->maximum()));
  Slider->setValue(int(std::lround(Clamped)));
}

}  // namespace

TLogReplay TLogReplay::Read(const std::string& Path) {
  TLogReplay Replay;
  Replay.Path_ = Path;
  try {
    Replay.Rows_ = engine::readCsvLog(Path);
  } catch (const engine::CsvLogError& E) {
    throw TLogReplayError(E.what());
  }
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
