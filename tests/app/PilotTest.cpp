// The window steered by a pilot (korvalen --pilot): a plug-in that answers a level of
// no meaning, and pilots written in Python that steer, raise or whose process ends.
// A pilot that fails stops, once, with no error box: the boat holds, the caption says
// why, and Start makes a new instance that steers again. The read-outs show the boat.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/ScriptPilot.h"
#include "engine/RunSettings.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"
#include "engine/Tick.h"

using namespace testing_app;

namespace {

// How long a Python pilot may take to answer one tick, its process included (ms):
// generous for a loaded machine; a healthy answer takes well under a millisecond.
constexpr int kAnswerTimeout = 20000;

// A heading the Python pilot steers to (rad), and how close the boat gets to it after
// 30 s in the slider's wind of 10 (rad): the rudder law settles well within that.
constexpr double kHeading = 1.0;
constexpr double kHeadingTolerance = 0.01;

// Writes a script into the folder; returns its path.
QString WriteScript(const QTemporaryDir& Dir, const char* Name, const char* Text) {
  const QString Path = Dir.filePath(QString::fromLatin1(Name));
  std::ofstream(Path.toStdString()) << Text;
  return Path;
}

// The pilots written in Python. Each writes the time it was given into q, which the
// read-outs then show (so that the test sees the instance's clock).
const char* const kSteerScript = R"(import korvalen
def make_pilot(args):
    heading = float(args)
    def pilot(boat, time):
        boat.q = time
        return korvalen.Setpoints(0.3, heading)
    return pilot
)";

const char* const kRaiseScript = R"(import korvalen
def pilot(boat, time):
    boat.q = time
    if time > 0.25:
        raise ValueError("lost the wind")
    return korvalen.Setpoints(0, 0)
)";

const char* const kDieScript = R"(import os, korvalen
def pilot(boat, time):
    boat.q = time
    if time > 0.15:
        os._exit(3)
    return korvalen.Rates(0.1, -0.2)
)";

// A pilot that writes down, a line a tick, what it is handed: whether there are
// sensors and whether it sees the truth, x and wind_direction, then each reading's
// value, time and fresh, every one as a float's repr (which reads back to its bits).
// Each instance adds to the file.
const char* const kReadingsScript = R"(import korvalen
def make_pilot(path):
    out = open(path, "a")
    def pilot(boat, time):
        seen = [boat.sensors, boat.truth, boat.x, boat.wind_direction]
        for reading in boat.readings:
            seen += list(reading)
        out.write(" ".join(repr(float(value)) for value in seen) + "\n")
        out.flush()
        return korvalen.Setpoints(0.3, 1.0)
    return pilot
)";

// A pilot whose first answer takes 1.5 s: late past the caption's second.
const char* const kSlowScript = R"(import time as clock, korvalen
def pilot(boat, time):
    if time == 0:
        clock.sleep(1.5)
    return korvalen.Setpoints(0, 0)
)";

// The numbers of one line that kReadingsScript wrote.
std::vector<double> Numbers(const std::string& Line) {
  std::vector<double> Values;
  std::istringstream Words(Line);
  for (std::string Word; Words >> Word;) Values.push_back(std::strtod(Word.c_str(), nullptr));
  return Values;
}

// The same double, bit for bit (a NaN the same NaN).
bool SameBits(double A, double B) { return std::memcmp(&A, &B, sizeof A) == 0; }

bool ErrorBoxShown() {
  for (QWidget* W : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(W) && W->isVisible()) return true;
  return false;
}

}  // namespace

class PilotTest : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  std::unique_ptr<TScriptPilot> Script;

  // One simulation tick of a Python pilot that is answered (or that stops it): ticks
  // come until one is sent, which happens once the instance is made, and its answer is
  // taken.
  bool ScriptTick() {
    const std::int64_t Before = Script->Answered();
    return QTest::qWaitFor(
        [&] {
          if (Script->Answered() > Before || !Form1->PilotStopped.empty()) return true;
          Form1->TimerdTClock(Form1->TimerdT);
          return false;
        },
        kAnswerTimeout);
  }

  // A Python pilot attached to a new form whose clocks the test drives.
  void StartScript(const QString& FileAndArgs) {
    QVERIFY(ShowNewForm(true));
    Script = std::make_unique<TScriptPilot>(FileAndArgs.toStdString());
    Script->Attach(*Form1);
    Form1->ShowPilotInCaption();
  }

 private slots:
  void cleanup() {
    DeleteForm();
    Script.reset();
  }

  // A plug-in that answers level 7 stops at its first tick with no error box: the
  // boat holds through the ticks that follow and the caption says why; Start makes a
  // new instance, which steers (and here stops again at its first tick).
  void pluginOfNoMeaningStops() {
    QVERIFY(ShowNewForm(true));
    Form1->Run.pilot() = engine::PluggedPilot(engine::PilotPlugin::load(KORVALEN_TEST_PILOT_PATH ":level=7"));
    Form1->ShowPilotInCaption();
    const QString Steering = QStringLiteral("Simulation d'un bateau \u2014 pilot test-pilot:level=7");
    QCOMPARE(Form1->windowTitle(), Steering);

    // The first tick stops the pilot; the boat is the new boat still.
    const Voilier Start = Form1->etat;
    Form1->TimerdTClock(Form1->TimerdT);
    QVERIFY(Form1->PilotStopped.find("answered level 7") != std::string::npos);
    QVERIFY2(Form1->windowTitle().startsWith(
                 Steering + QStringLiteral(", stopped: pilot 'test-pilot' answered level 7")),
             qPrintable(Form1->windowTitle()));
    QVERIFY(Form1->windowTitle().endsWith(QStringLiteral("(Start: a new instance)")));
    // Ten more ticks and display ticks: no box, the boat holds.
    for (int I = 0; I < 10; ++I) {
      Form1->TimerdTClock(Form1->TimerdT);
      Form1->TimerAffichageClock(Form1->TimerAffichage);
    }
    QTest::qWait(50);
    QVERIFY(!ErrorBoxShown());
    QCOMPARE(Form1->etat.x, Start.x);
    QCOMPARE(Form1->etat.theta, Start.theta);

    // Start: a new instance, the caption names the pilot alone again.
    QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
    QVERIFY(Form1->PilotStopped.empty());
    QCOMPARE(Form1->windowTitle(), Steering);
    Form1->TimerdTClock(Form1->TimerdT);
    QVERIFY(!Form1->PilotStopped.empty());
  }

  // A Python pilot steers the boat to its heading: the boat's heading reaches it, the
  // setpoint read-out shows it, the time starts at 0 and grows by 0.1 s, and cap, which
  // the pilot leaves alone, reads the boat's (the new boat's 30 degrees).
  void pythonPilotSteers() {
    StartScript(WriteScript(Dir, "steer.py", kSteerScript) + QStringLiteral(":") + QString::number(kHeading));
    QCOMPARE(Form1->windowTitle(),
             QStringLiteral("Simulation d'un bateau \u2014 pilot steer.py:") + QString::number(kHeading));
    // After the first tick the pilot saw time 0; after 300 ticks, 29.9 s.
    QVERIFY(ScriptTick());
    QCOMPARE(Form1->etat.q, 0.0);
    // A display tick before each tick, as the clocks have it: the wind from its slider.
    for (int I = 1; I < 300; ++I) {
      Form1->TimerAffichageClock(Form1->TimerAffichage);
      QVERIFY(ScriptTick());
    }
    QVERIFY2(Form1->PilotStopped.empty(), Form1->PilotStopped.c_str());
    QCOMPARE(Form1->etat.q, engine::tickTime(299));
    QCOMPARE(Form1->w2, float(kHeading));
    QCOMPARE(Form1->w1, 0.3f);
    QVERIFY2(std::abs(double(Form1->etat.theta) - kHeading) < kHeadingTolerance,
             qPrintable(QString::number(double(Form1->etat.theta))));
    Form1->TimerAffichageClock(Form1->TimerAffichage);
    QCOMPARE(Form1->Edit10->text(), QStringLiteral("30.000000"));
    QCOMPARE(Form1->Edit9->text(), QStringLiteral("29.900000"));

    // Start: a new boat and a new instance, whose time starts at 0 again.
    QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
    QCOMPARE(Form1->etat.x, Voilier().x);
    QVERIFY(ScriptTick());
    QCOMPARE(Script->Answered(), std::int64_t(1));
    QCOMPARE(Form1->etat.q, 0.0);
  }

  // Under sensors a Python pilot is handed, tick for tick, the readings that the
  // engine's run hands its pilot: a copy of the window's run, stepped with a pilot of
  // its own, is asked from the same readings (the first tick's read before it, the GPS
  // fresh at every other tick, and on through Start, as the sensors go on reading).
  // The truth is NaN unless the pilot sees it.
  void pythonPilotSeesTheReadings_data() {
    QTest::addColumn<bool>("truth");
    QTest::newRow("typical") << false;
    QTest::newRow("typical, the pilot sees the truth") << true;
  }

  void pythonPilotSeesTheReadings() {
    QFETCH(bool, truth);
    constexpr int kTicks = 24, kStartAt = 12;
    engine::SensorSettings Sensors;
    engine::readSensorProfile("typical", Sensors);
    Sensors.pilotSeesTruth = truth;
    const QString Seen = Dir.filePath(QStringLiteral("seen-%1.txt").arg(truth));
    QVERIFY(ShowNewForm(true));
    Form1->Run.setSensors(Sensors, 5, 0);
    Script = std::make_unique<TScriptPilot>(
        (WriteScript(Dir, "readings.py", kReadingsScript) + QStringLiteral(":") + Seen).toStdString(),
        Sensors);
    Script->Attach(*Form1);

    // What the engine's run hands its pilot at each tick: its readings, and the boat's x.
    std::vector<std::vector<double>> Expected;
    for (int I = 0; I < kTicks; ++I) {
      if (I == kStartAt) QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
      Form1->TimerAffichageClock(Form1->TimerAffichage);
      engine::Simulation Twin = Form1->Run;
      Twin.pilot() = engine::AdaptedPilot{[&](const Voilier& etat, std::int64_t) {
        const engine::SensorReadings& R = Twin.sensors().readings();
        std::vector<double> Row = {1, double(truth), truth ? double(etat.x) : NAN, truth ? 0.0 : NAN};
        for (const engine::Reading* One :
             {&R.gpsX, &R.gpsY, &R.compass, &R.gyro, &R.speed, &R.vaneAngle, &R.vaneSpeed, &R.heel})
          Row.insert(Row.end(), {One->value, One->time, double(One->fresh)});
        Expected.push_back(Row);
        engine::PilotAnswer Answer;
        Answer.cap = etat.cap;
        Answer.q = etat.q;
        Answer.capd = etat.capd;
        return Answer;
      }};
      Twin.step();
      QVERIFY(ScriptTick());
    }
    QVERIFY2(Form1->PilotStopped.empty(), Form1->PilotStopped.c_str());

    std::ifstream File(Seen.toStdString());
    std::string Line;
    int Fresh = 0;
    for (int Tick = 0; Tick < kTicks; ++Tick) {
      QVERIFY(std::getline(File, Line));
      const std::vector<double> Got = Numbers(Line);
      QCOMPARE(Got.size(), Expected[Tick].size());
      for (std::size_t I = 0; I < Got.size(); ++I)
        QVERIFY2(SameBits(Got[I], Expected[Tick][I]), qPrintable(QStringLiteral("tick %1, value %2: %3")
                                                                     .arg(Tick + 1)
                                                                     .arg(I)
                                                                     .arg(QString::fromStdString(Line))));
      Fresh += int(Got[6]);
    }
    // The GPS at 5 Hz: a fix at every other tick.
    QCOMPARE(Fresh, kTicks / 2);
  }

  // On the window's own clocks the Python pilot steers too, one answer a tick.
  void pythonPilotOnTheClocks() {
    StartScript(WriteScript(Dir, "steer.py", kSteerScript) + QStringLiteral(":0.5"));
    Form1->TimerdT->start(100);
    Form1->TimerAffichage->start(10);
    QVERIFY(QTest::qWaitFor([&] { return Script->Answered() >= 10; }, kAnswerTimeout));
    QVERIFY(Form1->etat.x > Voilier().x);
    QCOMPARE(Form1->w2, 0.5f);
  }

  // A Python pilot that raises, or whose process ends, stops: no error box, the boat
  // holds, the caption says why; Start makes a new instance (a new process when the
  // old one ended), which steers from time 0 until it fails again.
  void pythonPilotFails_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("ticks");  // ticks answered before the failure
    QTest::newRow("raises") << WriteScript(Dir, "raise.py", kRaiseScript)
                            << QStringLiteral("stopped: ValueError: lost the wind (Start: a new instance)")
                            << 3;
    QTest::newRow("process ends") << WriteScript(Dir, "die.py", kDieScript)
                                  << QStringLiteral("stopped: its Python process ended (exit status 3)") << 2;
  }

  void pythonPilotFails() {
    QFETCH(QString, script);
    QFETCH(QString, why);
    QFETCH(int, ticks);
    StartScript(script);
    for (int Round = 0; Round < 2; ++Round) {
      while (Form1->PilotStopped.empty()) QVERIFY(ScriptTick());
      QCOMPARE(Script->Answered(), std::int64_t(ticks));
      QVERIFY2(Form1->windowTitle().contains(why), qPrintable(Form1->windowTitle()));
      // The boat holds through the ticks that follow.
      const Voilier Held = Form1->etat;
      for (int I = 0; I < 5; ++I) {
        Form1->TimerdTClock(Form1->TimerdT);
        Form1->TimerAffichageClock(Form1->TimerAffichage);
        QTest::qWait(20);
      }
      QVERIFY(!ErrorBoxShown());
      QCOMPARE(Form1->etat.x, Held.x);
      QCOMPARE(Form1->etat.theta, Held.theta);
      QCOMPARE(Form1->etat.q, engine::tickTime(ticks - 1));
      // Start: the pilot steers again, from time 0.
      QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
      QVERIFY(Form1->PilotStopped.empty());
      QVERIFY(!Form1->windowTitle().contains(QStringLiteral("stopped")));
    }
  }

  // An answer awaited for more than a second is said in the caption, the ticks in
  // between lost; once it comes, the caption names the pilot alone again.
  void lateAnswerSaid() {
    StartScript(WriteScript(Dir, "slow.py", kSlowScript));
    const QString Steering = QStringLiteral("Simulation d'un bateau \u2014 pilot slow.py");
    const QString Late = Steering + QStringLiteral(", its answer late (Start: a new instance)");
    const auto Ticking = [](auto Until) {
      return QTest::qWaitFor(
          [&] {
            Form1->TimerdTClock(Form1->TimerdT);
            return Until();
          },
          kAnswerTimeout);
    };
    QVERIFY(Ticking([] { return Form1->windowTitle().contains(QStringLiteral("late")); }));
    QCOMPARE(Form1->windowTitle(), Late);
    QCOMPARE(Script->Answered(), std::int64_t(0));
    QVERIFY(Ticking([&] { return Script->Answered() >= 2; }));
    QCOMPARE(Form1->windowTitle(), Steering);
  }

  // The program names its pilot in its window's caption, a plug-in as a script (which
  // it runs with the Python module of the build tree it runs from), under sensors too.
  void programNamesItsPilot_data() {
    QTest::addColumn<QString>("pilot");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("caption");
    const QString Steer = WriteScript(Dir, "steer.py", kSteerScript) + QStringLiteral(":0.5");
    QTest::newRow("plug-in") << QStringLiteral(KORVALEN_TEST_PILOT_PATH) << QStringList()
                             << QStringLiteral("Simulation d'un bateau \u2014 pilot test-pilot");
    QTest::newRow("Python") << Steer << QStringList()
                            << QStringLiteral("Simulation d'un bateau \u2014 pilot steer.py:0.5");
    QTest::newRow("Python under sensors")
        << Steer << QStringList{QStringLiteral("--sensors"), QStringLiteral("poor")}
        << QStringLiteral("Simulation d'un bateau \u2014 pilot steer.py:0.5");
  }

  void programNamesItsPilot() {
    QFETCH(QString, pilot);
    QFETCH(QStringList, options);
    QFETCH(QString, caption);
    QProcess Program;
    Program.start(QStringLiteral(KORVALEN_PATH), QStringList{QStringLiteral("--pilot"), pilot} + options);
    QVERIFY(Program.waitForStarted(20000));
    const QByteArray Wanted = '"' + caption.toUtf8() + '"';
    const bool Shown = QTest::qWaitFor(
        [&] {
          QProcess Windows;
          Windows.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
          return Windows.waitForFinished(10000) && Windows.readAllStandardOutput().contains(Wanted);
        },
        20000);
    const bool Running = Program.state() == QProcess::Running;
    Program.kill();
    Program.waitForFinished(20000);
    QVERIFY2(Shown && Running, Program.readAllStandardError().constData());
  }
};

KORVALEN_TEST_MAIN(PilotTest)
#include "PilotTest.moc"
