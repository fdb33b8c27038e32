// A recorded session of the real window (korvalen --record): driven for a few
// seconds with slider moves, Start clicks and Enter, the focus entering Edit2,
// hide and show, and a resize, on its own clocks. The recording, played back without
// the window, must give the window's boat bit for bit after the same number of
// ticks; the file must be on disk while the session runs.

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "app/Recorder.h"
#include "engine/Recording.h"
#include "platform/Random.h"

using namespace testing_app;

namespace {

std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

}  // namespace

class RecordingTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { DeleteForm(); }

  void replayGivesTheWindowsBoatBitForBit() {
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const std::string Path = Dir.filePath(QStringLiteral("session.txt")).toStdString();

    // The program's start: the random sequence at its start, a new form that reports
    // to the recording before it first shows.
    platform::resetRandom();
    auto Recorder = std::make_unique<TRecorder>(Path);
    Form1 = new TForm1();
    Form1->Recording = Recorder.get();
    long Ticks = 0, Resets = 0;
    connect(Form1->TimerdT, &QTimer::timeout, Form1, [&] { ++Ticks; });
    connect(Form1->ButtonStart, &QPushButton::clicked, Form1, [&] { ++Resets; });
    platform::ShowMaximized(Form1);
    QVERIFY(QTest::qWaitForWindowExposed(Form1, 10000));
    QVERIFY(ActivateForm());
    QTest::qWait(700);

    // The wind slider by the keyboard, the target sliders as a drag would set them.
    Form1->TrackBar5->setFocus();
    QTest::keyClick(Form1->TrackBar5, Qt::Key_PageUp);
    QTest::keyClick(Form1->TrackBar5, Qt::Key_Right);
    Form1->TrackBar1->setValue(-40);
    QTest::qWait(450);
    Form1->TrackBar2->setValue(220);

    // While the session runs, the file already holds the events of the last second.
    QTest::qWait(600);
    const std::string Early = ReadAll(Path);
    QVERIFY2(Early.find("\nt ") != std::string::npos && Early.find("\nx -40 ") != std::string::npos,
             Early.c_str());

    // Start by the mouse, then by Enter, then the focus entering Edit2.
    QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
    QTest::qWait(350);
    Form1->ButtonStart->setFocus();
    QTest::keyClick(Form1->ButtonStart, Qt::Key_Return);
    QTest::qWait(250);
    QTest::mouseClick(Form1->Edit2, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->Edit2));
    QTest::keyClick(Form1->TrackBar5, Qt::Key_PageDown);
    QTest::qWait(400);

    // System paints: hidden (no frames, the ticks go on), shown again, resized.
    Form1->hide();
    QTest::qWait(400);
    Form1->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(Form1, 10000));
    Form1->resize(900, 640);
    QTest::qWait(300);
    platform::ShowMaximized(Form1);
    QVERIFY(QTest::qWaitForWindowExposed(Form1, 10000));
    Form1->TrackBar1->setValue(60);
    Form1->TrackBar5->setValue(3);
    QTest::qWait(700);

    // The end: both clocks stop and the recording is written out.
    Form1->TimerAffichage->stop();
    Form1->TimerdT->stop();
    const Voilier Window = Form1->etat;
    const long Frames = long(Form1->OpenGLPanel1->FrameCount());
    Recorder->Flush();

    const engine::Recording Recording = engine::readRecording(Path);
    QVERIFY(!Recording.unfinishedLastLine);
    QCOMPARE(Recording.ticks, std::int64_t(Ticks));
    QCOMPARE(Recording.frames, std::int64_t(Frames));
    // Start twice and Edit2 once, every one recorded.
    QCOMPARE(Resets, 2L);
    QCOMPARE(Recording.resets, std::int64_t(3));
    QVERIFY2(Ticks > 30, qPrintable(QString::number(Ticks)));

    float W1 = 0, W2 = 0;
    const Voilier Replayed =
        engine::replayRecording(Recording, [&](std::int64_t, const Voilier&, float A, float B) {
          W1 = A;
          W2 = B;
        });
    QVERIFY(SameBoat(Replayed, Window));
    QVERIFY(Same(W1, Form1->w1));
    QVERIFY(Same(W2, Form1->w2));
    // One frame fewer shifts the gusts of every tick after it: the boat differs.
    engine::Recording OneFrameFewer = Recording;
    for (auto& Event : OneFrameFewer.events)
      if (Event.kind == engine::RecordedEvent::kFrames && Event.count > 1) {
        --Event.count;
        break;
      }
    QVERIFY(!SameBoat(
        engine::replayRecording(OneFrameFewer, [](std::int64_t, const Voilier&, float, float) {}), Window));
    // The sliders reached the boat: the last target and the wind within a gust of 3.
    QCOMPARE(Window.xd, 60.0);
    QCOMPARE(Window.yd, 220.0);
    QVERIFY(std::fabs(Window.V - 3) <= 0.5);

    qInfo("session: %ld ticks, %ld frames, %lld resets, %lld target moves, %zu bytes", Ticks, Frames,
          static_cast<long long>(Recording.resets), static_cast<long long>(Recording.targetMoves),
          ReadAll(Path).size());
  }
};

KORVALEN_TEST_MAIN(RecordingTest)
#include "RecordingTest.moc"
