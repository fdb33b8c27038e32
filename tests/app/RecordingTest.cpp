// A recorded session of the real window (korvalen --record): driven for a few
// seconds with slider moves, Start clicks and Enter, the focus entering Edit2,
// hide and show, and a resize, on its own clocks. The recording, played back without
// the window, must give the window's boat bit for bit after the same number of
// ticks; the file must be on disk while the session runs.

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "TestSupport.h"
#include "app/CommandLine.h"
#include "app/Recorder.h"
#include "engine/PilotPlugin.h"
#include "engine/Recording.h"
#include "engine/RunTask.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"
#include "engine/Tick.h"

using namespace testing_app;

namespace {

// Conditions that move everything they can: the direction, the speed, the current.
const engine::ConditionSettings kShifting = [] {
  engine::ConditionSettings Conditions;
  Conditions.windDirection = 20;
  Conditions.directionSigma = 25;
  Conditions.directionTau = 30;
  Conditions.speedSigma = 3;
  Conditions.speedTau = 5;
  Conditions.currentX = 0.15;
  Conditions.currentY = -0.1;
  Conditions.seed = 7;
  return Conditions;
}();

// Tasks in metres near the new boat: a course whose second mark the boat reaches in
// about 7 s, an area it crosses, and SailBot's box.
const char* const kNearCourse =
    R"({"task":"course","marks":[{"x":0,"y":0},{"x":30,"y":14},{"x":50,"y":30}],"radius":6})";
const char* const kNearArea =
    R"({"task":"area-scanning","origin":{"x":-20,"y":-20},"i_to":{"x":40,"y":-20},"j_to":{"x":-20,"y":40},)"
    R"("cells":[12,12]})";
const char* const kBox = R"({"task":"station-keeping","rule":"sailbot-box","target":{"x":30,"y":40}})";

std::shared_ptr<const engine::RunTask> MakeTask(const char* Json) {
  auto Task = std::make_shared<engine::RunTask>();
  Task->task = engine::parseTask(Json, "task.json");
  Task->name = "task.json";
  return Task;
}

// Every reading of the sensors, bitwise: value, time and freshness.
bool SameReadings(const engine::SensorReadings& A, const engine::SensorReadings& B) {
  using R = engine::SensorReadings;
  for (engine::Reading R::*Sensor :
       {&R::gpsX, &R::gpsY, &R::compass, &R::gyro, &R::speed, &R::vaneAngle, &R::vaneSpeed, &R::heel})
    if (!Same((A.*Sensor).value, (B.*Sensor).value) || !Same((A.*Sensor).time, (B.*Sensor).time) ||
        (A.*Sensor).fresh != (B.*Sensor).fresh)
      return false;
  return true;
}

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

  // The boat's own autopilot, and hold-pilot, a plug-in that keeps state of its own
  // (the tack it is on): each reset must start a new instance in the window and in
  // the replay alike.
  // In conditions, the recording carries them and their seed, and the replay sails in
  // them: shifts of the direction and of the speed, and a current.
  // Under sensors, the recording carries their figures and the seed, and the replay
  // reads the boat as the window's sensors read it: the guidance of the boat's own
  // autopilot steers from the same fixes, and a plug-in sees the same readings (and
  // here the truth besides them).
  void replayGivesTheWindowsBoatBitForBit_data() {
    QTest::addColumn<QString>("pilot");
    QTest::addColumn<bool>("conditions");
    QTest::addColumn<QString>("sensors");  // the profile; empty: none
    QTest::addColumn<bool>("truth");       // --pilot-sees-truth
    const QString Hold = QStringLiteral(KORVALEN_HOLD_PILOT_PATH ":gain=0.2");
    QTest::newRow("own autopilot") << QString() << false << QString() << false;
    QTest::newRow("hold-pilot") << Hold << false << QString() << false;
    QTest::newRow("own autopilot, conditions") << QString() << true << QString() << false;
    QTest::newRow("hold-pilot, conditions") << Hold << true << QString() << false;
    QTest::newRow("own autopilot, typical sensors")
        << QString() << false << QStringLiteral("typical") << false;
    QTest::newRow("hold-pilot, poor sensors and the truth, conditions")
        << Hold << true << QStringLiteral("poor") << true;
  }

  void replayGivesTheWindowsBoatBitForBit() {
    QFETCH(QString, pilot);
    QFETCH(bool, conditions);
    QFETCH(QString, sensors);
    QFETCH(bool, truth);
    engine::ConditionSettings Conditions;
    if (conditions) Conditions = kShifting;
    // Sensors without other conditions: their noise keyed by a seed all the same.
    engine::SensorSettings Sensors;
    if (!sensors.isEmpty()) {
      engine::readSensorProfile(sensors.toStdString(), Sensors);
      Sensors.pilotSeesTruth = truth;
      if (!conditions) Conditions.seed = 3;
    }
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const std::string Path = Dir.filePath(QStringLiteral("session.txt")).toStdString();

    // The program's start: the pilot plug-in loaded, a new form (its random sequence at
    // its start) that reports to the recording before it first shows.
    std::shared_ptr<const engine::PilotPlugin> Plugin;
    if (!pilot.isEmpty()) Plugin = engine::PilotPlugin::load(pilot.toStdString());
    auto Recorder = std::make_unique<TRecorder>(Path, false, Plugin ? &Plugin->identity() : nullptr,
                                                Conditions, nullptr, Sensors);
    Form1 = new TForm1();
    if (conditions || Sensors.set()) Form1->Run.setConditions(Conditions);
    if (Sensors.set()) Form1->Run.setSensors(Sensors, Conditions.seed, Conditions.run);
    Form1->Recording = Recorder.get();
    if (Plugin) Form1->Run.pilot() = engine::PluggedPilot(Plugin);
    // A recording holds what the sliders give: the reader takes their ranges, no more.
    QCOMPARE(Form1->TrackBar5->minimum(), 0);
    QCOMPARE(Form1->TrackBar5->maximum(), int(engine::kMaxRecordedWind));
    for (const QSlider* Target : {Form1->TrackBar1, Form1->TrackBar2}) {
      QCOMPARE(Target->minimum(), -int(engine::kMaxRecordedTarget));
      QCOMPARE(Target->maximum(), int(engine::kMaxRecordedTarget));
    }
    long Ticks = 0, Resets = 0;
    connect(Form1->TimerdT, &QTimer::timeout, Form1, [&] { ++Ticks; });
    connect(Form1->ButtonStart, &QPushButton::clicked, Form1, [&] { ++Resets; });
    platform::ShowMaximized(Form1);
    QVERIFY(!QFile::exists(QString::fromStdString(Path)));
    Recorder->Start();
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
    QCOMPARE(Recording.pilot.has_value(), bool(Plugin));
    QVERIFY(std::memcmp(&Recording.conditions, &Conditions, sizeof Conditions) == 0);
    // Without conditions or sensors, the file is what it always was: no conditions line,
    // no sensors line.
    QCOMPARE(ReadAll(Path).find("\nconditions ") != std::string::npos, conditions || Sensors.set());
    QCOMPARE(ReadAll(Path).find("\nsensors ") != std::string::npos, Sensors.set());
    QCOMPARE(Recording.sensors.profile, Sensors.profile);
    QVERIFY(Recording.sensors.figures() == Sensors.figures());
    QCOMPARE(Recording.sensors.pilotSeesTruth, Sensors.pilotSeesTruth);
    if (Plugin) QCOMPARE(Recording.pilot->fileHash, Plugin->identity().fileHash);
    QCOMPARE(Recording.ticks, std::int64_t(Ticks));
    QCOMPARE(Recording.frames, std::int64_t(Frames));
    // Start twice and Edit2 once, every one recorded.
    QCOMPARE(Resets, 2L);
    QCOMPARE(Recording.resets, std::int64_t(3));
    QVERIFY2(Ticks > 30, qPrintable(QString::number(Ticks)));

    float W1 = 0, W2 = 0;
    engine::SensorReadings Readings;
    const Voilier Replayed = engine::replayRecording(
        Recording, Plugin,
        [&](std::int64_t, const Voilier&, float A, float B, const engine::Simulation& Run) {
          W1 = A;
          W2 = B;
          Readings = Run.sensors().readings();
        });
    QVERIFY(SameBoat(Replayed, Window));
    QVERIFY(Same(W1, Form1->w1));
    QVERIFY(Same(W2, Form1->w2));
    QVERIFY(SameReadings(Readings, Form1->Run.sensors().readings()));
    // Under sensors, the GPS read the boat; a replay keyed by another seed reads it
    // otherwise: the recording's seed makes the readings.
    if (Sensors.set()) {
      QVERIFY(std::isfinite(Readings.gpsX.value));
      engine::Recording OtherSeed = Recording;
      ++OtherSeed.conditions.seed;
      engine::SensorReadings Other;
      engine::replayRecording(OtherSeed, Plugin,
                              [&](std::int64_t, const Voilier&, float, float, const engine::Simulation& Run) {
                                Other = Run.sensors().readings();
                              });
      QVERIFY(!SameReadings(Other, Readings));
    }
    // One frame fewer shifts the gusts of every tick after it: the boat differs.
    engine::Recording OneFrameFewer = Recording;
    for (auto& Event : OneFrameFewer.events)
      if (Event.kind == engine::RecordedEvent::kFrames && Event.count > 1) {
        --Event.count;
        break;
      }
    QVERIFY(!SameBoat(
        engine::replayRecording(OneFrameFewer, Plugin, [](std::int64_t, const Voilier&, float, float) {}),
        Window));
    // The sliders reached the boat: the last target and the wind within a gust of 3.
    QCOMPARE(Window.xd, 60.0);
    QCOMPARE(Window.yd, 220.0);
    if (!conditions) QVERIFY(std::fabs(Window.V - 3) <= 0.5);
    // In conditions, a replay that left them out sails another boat.
    if (conditions) {
      engine::Recording WithoutConditions = Recording;
      WithoutConditions.conditions = {};
      QVERIFY(!SameBoat(engine::replayRecording(WithoutConditions, Plugin,
                                                [](std::int64_t, const Voilier&, float, float) {}),
                        Window));
    }

    qInfo("session: %ld ticks, %ld frames, %lld resets, %lld target moves, %zu bytes", Ticks, Frames,
          static_cast<long long>(Recording.resets), static_cast<long long>(Recording.targetMoves),
          ReadAll(Path).size());
  }

  // The window in conditions is the engine's run with the same inputs, tick for tick:
  // its frames write the shifted speed that the run's repaints write before the same
  // tick, and its ticks sail in the same direction and current. K frames between two
  // ticks stand for K repaints per tick. Under sensors its frames draw the GPS's fix,
  // and its sensors read what the run's read, from which the autopilot steers.
  void windowInConditionsIsTheEnginesRun_data() {
    QTest::addColumn<bool>("conditions");
    QTest::addColumn<QString>("sensors");  // the profile; empty: none
    QTest::newRow("conditions") << true << QString();
    QTest::newRow("typical sensors") << false << QStringLiteral("typical");
    QTest::newRow("poor sensors, conditions") << true << QStringLiteral("poor");
  }

  void windowInConditionsIsTheEnginesRun() {
    QFETCH(bool, conditions);
    QFETCH(QString, sensors);
    engine::ConditionSettings Conditions;
    if (conditions) Conditions = kShifting;
    engine::SensorSettings Sensors;
    if (!sensors.isEmpty()) {
      engine::readSensorProfile(sensors.toStdString(), Sensors);
      if (!conditions) Conditions.seed = 11;
    }
    QVERIFY(ShowNewForm(true));
    constexpr int kFramesPerTick = 3;
    constexpr int kTicks = 300;
    engine::RunSettings Settings;
    Settings.wind = double(Form1->TrackBar5->value());
    Settings.targetX = double(Form1->TrackBar1->value());
    Settings.targetY = double(Form1->TrackBar2->value());
    Settings.repaintsPerTick = kFramesPerTick;
    Settings.conditions = Conditions;
    Settings.sensors = Sensors;
    engine::Simulation Engine(Settings);

    // The window's run from its start: a new boat, its sequence at its start.
    Form1->Run = engine::Simulation(Voilier(), engine::Autopilot{}, Conditions);
    if (Sensors.set()) Form1->Run.setSensors(Sensors, Conditions.seed, Conditions.run);
    Form1->etat.xd = Settings.targetX;
    Form1->etat.yd = Settings.targetY;
    Form1->w1 = Form1->w2 = 0;
    double LowestV = Settings.wind, HighestV = Settings.wind;
    for (int N = 1; N <= kTicks; ++N) {
      for (int I = 0; I < kFramesPerTick; ++I) Form1->OpenGLPanel1->Repaint();
      Form1->TimerdTClock(Form1->TimerdT);
      Engine.step();
      QVERIFY2(SameBoat(Form1->etat, Engine.boat()), qPrintable(QStringLiteral("tick %1").arg(N)));
      QVERIFY(Same(Form1->w1, Engine.setpoints().w1));
      QVERIFY(Same(Form1->w2, Engine.setpoints().w2));
      QVERIFY(Same(Form1->Run.conditions().windDirection(), Engine.conditions().windDirection()));
      QVERIFY(SameReadings(Form1->Run.sensors().readings(), Engine.sensors().readings()));
      LowestV = std::min(LowestV, Form1->etat.V);
      HighestV = std::max(HighestV, Form1->etat.V);
    }
    QVERIFY(Form1->Run.random() == Engine.random());
    // Under sensors, the GPS did read the boat, within metres of it.
    const engine::Reading& GpsX = Form1->Run.sensors().readings().gpsX;
    QCOMPARE(std::isfinite(GpsX.value), Sensors.set());
    if (Sensors.set()) QVERIFY(std::fabs(GpsX.value - double(Form1->etat.x)) < 50);
    // The shifts did move the speed beyond the gusts of 0.5.
    if (conditions)
      QVERIFY2(HighestV - LowestV > 1.5, qPrintable(QStringLiteral("%1 to %2").arg(LowestV).arg(HighestV)));
  }

  // The window on a task is the engine's run on it, tick for tick: the target at the
  // task's start, moved along the course by the ticks, never by the sliders, which
  // show it; an area's cells noted as the boat enters them. Start begins it again.
  void windowOnATaskIsTheEnginesRun_data() {
    QTest::addColumn<QString>("task");
    QTest::newRow("course") << QString::fromLatin1(kNearCourse);
    QTest::newRow("area") << QString::fromLatin1(kNearArea);
    QTest::newRow("sailbot box") << QString::fromLatin1(kBox);
  }

  void windowOnATaskIsTheEnginesRun() {
    QFETCH(QString, task);
    QVERIFY(ShowNewForm(true));
    const auto Task = MakeTask(task.toLatin1().constData());
    constexpr int kFramesPerTick = 3;
    constexpr int kTicks = 300;
    engine::RunSettings Settings;
    Settings.wind = double(Form1->TrackBar5->value());
    Settings.repaintsPerTick = kFramesPerTick;
    engine::setRunTask(Settings, Task);
    engine::Simulation Engine(Settings);

    // The window's run from its start, the sliders elsewhere than the task's target.
    Form1->Run = engine::Simulation(Voilier(), engine::Autopilot{});
    Form1->SailTask(Task);
    Form1->TrackBar1->setValue(-300);
    Form1->w1 = Form1->w2 = 0;
    QVERIFY(!Form1->TrackBar1->isEnabled() && !Form1->TrackBar2->isEnabled());
    for (int N = 1; N <= kTicks; ++N) {
      // The display tick's frame and two more, then the simulation tick.
      Form1->TimerAffichageClock(Form1->TimerAffichage);
      for (int I = 1; I < kFramesPerTick; ++I) Form1->OpenGLPanel1->Repaint();
      Form1->TimerdTClock(Form1->TimerdT);
      Engine.step();
      QVERIFY2(SameBoat(Form1->etat, Engine.boat()), qPrintable(QStringLiteral("tick %1").arg(N)));
      QCOMPARE(Form1->Run.task().marksReached(), Engine.task().marksReached());
      QVERIFY(Form1->Run.task().visitedCells() == Engine.task().visitedCells());
    }
    QVERIFY(Form1->Run.random() == Engine.random());
    Form1->TimerAffichageClock(Form1->TimerAffichage);
    QCOMPARE(Form1->TrackBar1->value(), int(std::lround(Form1->etat.xd)));
    QCOMPARE(Form1->TrackBar2->value(), int(std::lround(Form1->etat.yd)));
    // The run did move on its task: two marks of the course, cells of the area.
    if (task == QLatin1String(kNearCourse)) QCOMPARE(Form1->Run.task().marksReached(), std::size_t(2));
    if (task == QLatin1String(kNearArea)) QVERIFY(Form1->Run.task().visitedCells().size() > 5);
    // Start: a new boat at the task's start.
    Form1->ButtonStartClick(Form1->ButtonStart);
    QCOMPARE(Form1->Run.task().marksReached(), std::size_t(0));
    QVERIFY(Form1->Run.task().visitedCells().empty());
    QCOMPARE(Form1->etat.xd, engine::startTarget(Task->task).x);
    QCOMPARE(Form1->etat.yd, engine::startTarget(Task->task).y);
  }

  // A session of the real window on a course, recorded, replays bit for bit: the
  // recording names the task and holds no target move, though the sliders were moved.
  void replayOfASessionOnATaskIsBitForBit() {
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const std::string Path = Dir.filePath(QStringLiteral("session.txt")).toStdString();
    const auto Task = MakeTask(kNearCourse);
    auto Recorder =
        std::make_unique<TRecorder>(Path, false, nullptr, engine::ConditionSettings{}, Task.get());
    Form1 = new TForm1();
    Form1->SailTask(Task);
    Form1->Recording = Recorder.get();
    long Ticks = 0;
    connect(Form1->TimerdT, &QTimer::timeout, Form1, [&] { ++Ticks; });
    platform::ShowMaximized(Form1);
    Recorder->Start();
    QVERIFY(QTest::qWaitForWindowExposed(Form1, 10000));
    QVERIFY(ActivateForm());
    QTest::qWait(900);
    Form1->TrackBar1->setValue(-40);
    QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
    QTest::qWait(900);
    Form1->TimerAffichage->stop();
    Form1->TimerdT->stop();
    const Voilier Window = Form1->etat;
    Recorder->Flush();

    const engine::Recording Recording = engine::readRecording(Path);
    QVERIFY(Recording.task);
    QCOMPARE(Recording.task->name, Task->name);
    QCOMPARE(engine::taskJson(Recording.task->task), engine::taskJson(Task->task));
    QCOMPARE(Recording.targetMoves, std::int64_t(0));
    QCOMPARE(Recording.ticks, std::int64_t(Ticks));
    QVERIFY2(Ticks > 10, qPrintable(QString::number(Ticks)));
    const Voilier Replayed =
        engine::replayRecording(Recording, nullptr, [](std::int64_t, const Voilier&, float, float) {});
    QVERIFY(SameBoat(Replayed, Window));
    // The boat reached the first mark: its target is the second.
    QCOMPARE(Window.xd, 30.0);
    // A replay without the task steers for another target: another boat.
    engine::Recording WithoutTask = Recording;
    WithoutTask.task = nullptr;
    QVERIFY(!SameBoat(
        engine::replayRecording(WithoutTask, nullptr, [](std::int64_t, const Voilier&, float, float) {}),
        Window));
  }

  // korvalen --task takes a task file as korvalen-sim does: the same refusals, with the
  // same one-line messages.
  void taskOptionIsKorvalenSims_data() {
    QTest::addColumn<QString>("text");  // the task file's; empty: no file
    QTest::addColumn<bool>("taken");
    QTest::newRow("course") << QString::fromLatin1(kNearCourse) << true;
    QTest::newRow("degrees") << QStringLiteral(R"({"task":"station-keeping","target":[60.1,19.9]})") << false;
    QTest::newRow("beyond a target's range")
        << QStringLiteral(R"({"task":"course","marks":[{"x":0,"y":0},{"x":200000,"y":0}]})") << false;
    QTest::newRow("misspelt member") << QStringLiteral(R"({"task":"course","mraks":[]})") << false;
    QTest::newRow("no such file") << QString() << false;
  }

  void taskOptionIsKorvalenSims() {
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const std::string Path = Dir.filePath(QStringLiteral("task.json")).toStdString();
    if (!text.isEmpty()) std::ofstream(Path, std::ios::binary) << text.toStdString();
    std::vector<std::string> Words{"korvalen", "--task", Path};
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    std::string Message;
    try {
      const TCommandLine Line = ParseCommandLine(int(Argv.size()), Argv.data());
      QVERIFY(Line.Task);
      QCOMPARE(Line.Task->name, Path);
    } catch (const TCommandLineError& E) {
      Message = E.what();
    }
    QCOMPARE(Message.empty(), taken);
    if (taken) return;
    QProcess Sim;
    Sim.start(QStringLiteral(KORVALEN_SIM_PATH), {QStringLiteral("--task"), QString::fromStdString(Path),
                                                  QStringLiteral("--duration"), QStringLiteral("1")});
    QVERIFY(Sim.waitForFinished(20000));
    QCOMPARE(Sim.exitCode(), 2);
    const QString SimSays = QString::fromLocal8Bit(Sim.readAllStandardError());
    QVERIFY2(SimSays.startsWith(QStringLiteral("korvalen-sim: ") + QString::fromStdString(Message)),
             qPrintable(SimSays + QStringLiteral(" / ") + QString::fromStdString(Message)));
  }

  // The conditions' options of korvalen are korvalen-sim's: the same values, the same
  // messages, in the order given.
  void conditionOptionsAreKorvalenSims_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refused");  // empty: taken
    QTest::addColumn<double>("direction");
    QTest::addColumn<double>("currentY");
    QTest::newRow("none") << QStringList{} << QString() << 0.0 << 0.0;
    QTest::newRow("direction and current")
        << QStringList{QStringLiteral("--wind-direction=30"), QStringLiteral("--current"),
                       QStringLiteral("0.1,-0.2")}
        << QString() << 30.0 << -0.2;
    QTest::newRow("set, then an option")
        << QStringList{QStringLiteral("--conditions"), QStringLiteral(KORVALEN_SHIFTY),
                       QStringLiteral("--current=0,0.5")}
        << QString() << 0.0 << 0.5;
    QTest::newRow("direction out of range")
        << QStringList{QStringLiteral("--wind-direction"), QStringLiteral("400")}
        << QStringLiteral("--wind-direction: '400' is out of range (-360 to 360 deg)") << 0.0 << 0.0;
    QTest::newRow("shift without its time")
        << QStringList{QStringLiteral("--wind-direction-shift"), QStringLiteral("10")}
        << QStringLiteral("--wind-direction-shift: expected SIGMA_DEG,TAU_S, got '10'") << 0.0 << 0.0;
    QTest::newRow("seed not whole") << QStringList{QStringLiteral("--seed=1.5")}
                                    << QStringLiteral(
                                           "--seed: '1.5' is not a whole number from 0 to 1000000000000000")
                                    << 0.0 << 0.0;
    QTest::newRow("no such set") << QStringList{QStringLiteral("--conditions"),
                                                QStringLiteral("/nonexistent")}
                                 << QStringLiteral("--conditions: /nonexistent") << 0.0 << 0.0;
    QTest::newRow("with a log's replay")
        << QStringList{QStringLiteral("--current=1,0"), QStringLiteral("--replay"), QStringLiteral("log.csv")}
        << QStringLiteral("--current: cannot be used with --replay: a replay shows the log's rows") << 0.0
        << 0.0;
  }

  void conditionOptionsAreKorvalenSims() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, refused);
    QFETCH(double, direction);
    QFETCH(double, currentY);
    std::vector<std::string> Words{"korvalen"};
    for (const QString& Argument : arguments) Words.push_back(Argument.toStdString());
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    try {
      const TCommandLine Line = ParseCommandLine(int(Argv.size()), Argv.data());
      QVERIFY2(refused.isEmpty(), qPrintable(refused));
      QCOMPARE(Line.Conditions.windDirection, direction);
      QCOMPARE(Line.Conditions.currentY, currentY);
      QCOMPARE(Line.ConditionOption.empty(), arguments.isEmpty());
    } catch (const TCommandLineError& E) {
      QVERIFY2(!refused.isEmpty() && QString::fromStdString(E.what()).startsWith(refused), E.what());
    }
  }

  // The sensors' options of korvalen are korvalen-sim's: the same profiles and figures,
  // later options overriding a profile's figures; what korvalen-sim refuses, korvalen
  // refuses with the same line, before any window. What only the window refuses says why.
  void sensorOptionsAreKorvalenSims_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refused");  // empty: taken; "sim": as korvalen-sim refuses it
    QTest::addColumn<double>("gpsNoise");
    QTest::addColumn<bool>("truth");
    const QString Sensors = QStringLiteral("--sensors");
    QTest::newRow("none") << QStringList{} << QString() << 0.0 << false;
    QTest::newRow("typical") << QStringList{Sensors, QStringLiteral("typical")} << QString() << 1.7 << false;
    QTest::newRow("poor, a figure after it, the truth")
        << QStringList{Sensors, QStringLiteral("poor"), QStringLiteral("--gps-noise=2.5"),
                       QStringLiteral("--pilot-sees-truth")}
        << QString() << 2.5 << true;
    QTest::newRow("a file") << QStringList{Sensors, QStringLiteral(KORVALEN_SENSORS_FOLDER "/typical")}
                            << QString() << 1.7 << false;
    const QString Sim = QStringLiteral("sim");
    QTest::newRow("no such profile") << QStringList{Sensors, QStringLiteral("/nonexistent")} << Sim << 0.0
                                     << false;
    QTest::newRow("rate out of range")
        << QStringList{QStringLiteral("--gps-rate"), QStringLiteral("20")} << Sim << 0.0 << false;
    QTest::newRow("glitch without its size")
        << QStringList{QStringLiteral("--gps-glitch"), QStringLiteral("0.1")} << Sim << 0.0 << false;
    QTest::newRow("a plug-in of version 1")
        << QStringList{Sensors, QStringLiteral("typical"), QStringLiteral("--pilot"),
                       QStringLiteral(KORVALEN_V1_PILOT_PATH)}
        << Sim << 0.0 << false;
    QTest::newRow("with a log's replay")
        << QStringList{Sensors, QStringLiteral("poor"), QStringLiteral("--replay"), QStringLiteral("log.csv")}
        << QStringLiteral("--sensors: cannot be used with --replay: a replay shows the log's rows") << 0.0
        << false;
    // A pilot written in Python is handed the readings, as a plug-in of version 2 is.
    QTest::newRow("a pilot written in Python")
        << QStringList{QStringLiteral("--gps-noise=1"), QStringLiteral("--pilot"), QStringLiteral("steer.py")}
        << QString() << 1.0 << false;
  }

  void sensorOptionsAreKorvalenSims() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, refused);
    QFETCH(double, gpsNoise);
    QFETCH(bool, truth);
    if (refused.isEmpty()) {
      std::vector<std::string> Words{"korvalen"};
      for (const QString& Argument : arguments) Words.push_back(Argument.toStdString());
      std::vector<char*> Argv;
      for (std::string& Word : Words) Argv.push_back(Word.data());
      const TCommandLine Line = ParseCommandLine(int(Argv.size()), Argv.data());
      QCOMPARE(Line.Sensors.gpsNoise, gpsNoise);
      QCOMPARE(Line.Sensors.pilotSeesTruth, truth);
      QCOMPARE(Line.Sensors.set(), !arguments.isEmpty());
      QCOMPARE(Line.SensorOption.empty(), arguments.isEmpty());
      return;
    }
    // The program itself: its one line, and no window (there is no display to open one on).
    QProcess Program;
    Program.setProcessEnvironment([] {
      QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
      Environment.remove(QStringLiteral("DISPLAY"));
      return Environment;
    }());
    Program.start(QStringLiteral(KORVALEN_PATH), arguments);
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitCode(), 2);
    const QString Says = QString::fromLocal8Bit(Program.readAllStandardError()).trimmed();
    QVERIFY2(!Says.contains(u'\n'), qPrintable(Says));
    if (refused != QLatin1String("sim")) {
      QVERIFY2(Says.startsWith(QStringLiteral("korvalen: ") + refused), qPrintable(Says));
      return;
    }
    QProcess Sim;
    Sim.start(QStringLiteral(KORVALEN_SIM_PATH),
              arguments + QStringList{QStringLiteral("--duration"), QStringLiteral("1")});
    QVERIFY(Sim.waitForFinished(20000));
    QCOMPARE(Sim.exitCode(), 2);
    const QString SimSays = QString::fromLocal8Bit(Sim.readAllStandardError()).trimmed();
    QVERIFY2(SimSays.startsWith(QStringLiteral("korvalen-sim: ") + Says.mid(int(qstrlen("korvalen: ")))),
             qPrintable(SimSays + QStringLiteral(" / ") + Says));
  }

  // korvalen --record FILE as a user runs it: FILE is made only once the window is up,
  // an existing file only with --overwrite, and a kill leaves it readable up to its
  // last whole line.
  void programKeepsEveryFileUntilItsWindowIsUp_data() {
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QStringList>("arguments");  // FILE stands for the file
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("status");  // -1: the window runs
    QTest::addColumn<QString>("says");
    const QStringList Record{QStringLiteral("--record"), QStringLiteral("FILE")};
    const QStringList Overwrite = Record + QStringList{QStringLiteral("--overwrite")};
    QTest::newRow("existing file") << true << Record << true << 2
                                   << QStringLiteral("FILE: the file exists; add --overwrite to replace it");
    QTest::newRow("no display, existing file")
        << true << Overwrite << false << 1 << QStringLiteral("no display");
    QTest::newRow("no display, new file") << false << Record << false << 1 << QStringLiteral("no display");
    QTest::newRow("overwrite without record") << true << QStringList{QStringLiteral("--overwrite")} << true
                                              << 2 << QStringLiteral("--overwrite: only goes with --record");
    QTest::newRow("new file") << false << Record << true << -1 << QString();
    QTest::newRow("existing file replaced") << true << Overwrite << true << -1 << QString();
  }

  void programKeepsEveryFileUntilItsWindowIsUp() {
    QFETCH(bool, existing);
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, status);
    QFETCH(QString, says);
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath(QStringLiteral("session.txt"));
    const std::string Older = "a long log that must not be lost\n";
    if (existing) std::ofstream(Path.toStdString(), std::ios::binary) << Older;

    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    if (!display)
      for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        Env.remove(QString::fromLatin1(Name));
    QProcess Program;
    Program.setProcessEnvironment(Env);
    arguments.replaceInStrings(QStringLiteral("FILE"), Path);
    says.replace(QStringLiteral("FILE"), Path);
    Program.start(QStringLiteral(KORVALEN_PATH), arguments);
    QVERIFY(Program.waitForStarted(20000));

    if (status >= 0) {
      // Refused, or no window: one line, and the file as it was.
      QVERIFY(Program.waitForFinished(20000));
      QCOMPARE(Program.exitCode(), status);
      const QStringList Lines =
          QString::fromLocal8Bit(Program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
      QCOMPARE(Lines.size(), 1);
      QVERIFY2(Lines[0].startsWith(QStringLiteral("korvalen: ")) && Lines[0].contains(says),
               qPrintable(Lines[0]));
      QCOMPARE(QFile::exists(Path), existing);
      if (existing) QCOMPARE(ReadAll(Path.toStdString()), Older);
      return;
    }
    // The window runs and records; killed, it leaves every whole line it wrote.
    QVERIFY(QTest::qWaitFor([&] { return ReadAll(Path.toStdString()).find("\nt ") != std::string::npos; },
                            20000));
    QTest::qWait(1200);
    Program.kill();
    QVERIFY(Program.waitForFinished(20000));
    const engine::Recording Recording = engine::readRecording(Path.toStdString());
    QVERIFY(Recording.ticks > 0);
    QVERIFY(Recording.frames > 0);
    QVERIFY(ReadAll(Path.toStdString()).find(Older) == std::string::npos);
  }

  // korvalen --record never replaces the pilot's library, by its own name or through a
  // link: refused with one line and status 2 before anything is written.
  void programNeverRecordsOverItsPilot_data() {
    QTest::addColumn<QString>("recorded");  // the name given to --record, in the folder
    QTest::newRow("same name") << QStringLiteral("pilot.so");
    QTest::newRow("hard link") << QStringLiteral("hard.so");
    QTest::newRow("symbolic link") << QStringLiteral("link.so");
  }

  void programNeverRecordsOverItsPilot() {
    QFETCH(QString, recorded);
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Pilot = Dir.filePath(QStringLiteral("pilot.so"));
    QVERIFY(QFile::copy(QStringLiteral(KORVALEN_HOLD_PILOT_PATH), Pilot));
    QVERIFY(QFile::link(Pilot, Dir.filePath(QStringLiteral("link.so"))));
    QVERIFY(::link(Pilot.toLocal8Bit().constData(),
                   Dir.filePath(QStringLiteral("hard.so")).toLocal8Bit().constData()) == 0);
    const std::string Library = ReadAll(Pilot.toStdString());

    QProcess Program;
    Program.start(QStringLiteral(KORVALEN_PATH),
                  {QStringLiteral("--pilot"), Pilot + QStringLiteral(":gain=0.2"), QStringLiteral("--record"),
                   Dir.filePath(recorded), QStringLiteral("--overwrite")});
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 2);
    const QStringList Lines =
        QString::fromLocal8Bit(Program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(Lines.size(), 1);
    QVERIFY2(Lines[0].startsWith(QStringLiteral("korvalen: --record: ")) &&
                 Lines[0].contains(QStringLiteral(" is the same file as --pilot ")),
             qPrintable(Lines[0]));
    QVERIFY(ReadAll(Pilot.toStdString()) == Library);
  }

  // A pilot that crashes as it is created, before the window opens: one line that
  // names it, and the signal's own end.
  void programNamesAPilotThatCrashes() {
    const rlimit NoCore{0, 0};
    setrlimit(RLIMIT_CORE, &NoCore);
    QProcess Program;
    Program.start(
        QStringLiteral(KORVALEN_PATH),
        {QStringLiteral("--pilot"), QStringLiteral(KORVALEN_TEST_PILOT_PATH ":crash-on-create=segv")});
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(Program.readAllStandardError(),
             QByteArray("korvalen: pilot 'test-pilot' crashed (SIGSEGV) in its create function\n"));
  }
};

KORVALEN_TEST_MAIN(RecordingTest)
#include "RecordingTest.moc"
