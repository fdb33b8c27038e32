// A korvalen-sim log played in the real window (korvalen --replay FILE.csv): each
// simulation tick shows the next row exactly, in the read-outs, the debug line and
// the view (the boat's deck and the target cross where the row puts them); the wind
// and target sliders are disabled and show the row's values rounded; at the end the
// replay holds and the caption says so; Start plays it again. The log is read as it
// plays: a bad row stops the replay there, a pipe's rows play as they come. A log
// whose header or first row is bad is refused before the window opens.

#include <GL/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/glu.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>

#include "TestSupport.h"
#include "app/LogReplay.h"
#include "engine/Run.h"
#include "platform/NumberFormat.h"

using namespace testing_app;

namespace {

// The program's single-precision pi, for the read-outs in degrees.
constexpr float kPi = 3.1415927f;

// Pixels around a projected point where its colour may be found (rasterization rules
// and line widths put an edge a pixel or two away).
constexpr int kPixelTolerance = 3;

// The logged run: 30 s towards a target away from the start.
constexpr int kTicks = 300;

std::vector<std::string> Split(const std::string& Line) {
  std::vector<std::string> Out;
  std::istringstream Items(Line);
  for (std::string Field; std::getline(Items, Field, ',');) Out.push_back(Field);
  return Out;
}

// The log's rows as text fields, read here independently of the program.
struct LogText {
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;

  template <class T>
  T Value(std::size_t Row, const std::string& Column) const {
    const std::string& Text =
        Rows[Row][std::size_t(std::find(Header.begin(), Header.end(), Column) - Header.begin())];
    T Value{};
    std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Value;
  }
};

LogText ReadLog(const std::string& Path) {
  LogText Log;
  std::ifstream In(Path);
  std::string Line;
  std::getline(In, Line);
  Log.Header = Split(Line);
  while (std::getline(In, Line)) Log.Rows.push_back(Split(Line));
  return Log;
}

bool Red(QRgb Pixel) {
  return qRed(Pixel) > 100 && qRed(Pixel) > 2 * qGreen(Pixel) && qRed(Pixel) > 2 * qBlue(Pixel);
}

bool RedNear(const QImage& Image, QPoint P) {
  for (int Y = P.y() - kPixelTolerance; Y <= P.y() + kPixelTolerance; ++Y)
    for (int X = P.x() - kPixelTolerance; X <= P.x() + kPixelTolerance; ++X)
      if (Image.rect().contains(X, Y) && Red(Image.pixel(X, Y))) return true;
  return false;
}

}  // namespace

class LogReplayTest : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  std::string LogPath;
  LogText Log;
  std::unique_ptr<TLogReplay> Replay;

  // Writes Text into a file of the folder; returns its path.
  QString WriteText(const char* Name, const std::string& Text) {
    const QString Path = Dir.filePath(QString::fromLatin1(Name));
    std::ofstream(Path.toStdString(), std::ios::binary) << Text;
    return Path;
  }

  // The log's text, whole.
  std::string WholeLog() const {
    std::ifstream In(LogPath, std::ios::binary);
    std::ostringstream Whole;
    Whole << In.rdbuf();
    return Whole.str();
  }

  // A new form that plays the log at Path in place of the test's log.
  void UseLog(const std::string& Path) {
    DeleteForm();
    QVERIFY(ShowNewForm(true));
    Replay = std::make_unique<TLogReplay>(TLogReplay::Open(Path));
    Replay->Attach(*Form1);
  }

  // Runs the first n ticks of the replay from its start.
  void PlayRows(int N) {
    Replay->Restart(*Form1);
    for (int I = 0; I < N; ++I) Form1->TimerdTClock(Form1->TimerdT);
  }

 private slots:
  void initTestCase() {
    QVERIFY(Dir.isValid());
    LogPath = Dir.filePath(QStringLiteral("run.csv")).toStdString();
    engine::RunSettings Settings;
    Settings.ticks = kTicks;
    Settings.wind = 12;
    Settings.targetX = 60;
    Settings.targetY = -40;
    {
      std::ofstream File(LogPath, std::ios::binary);
      engine::RunSinks Sinks;
      Sinks.csv = engine::streamSink(File);
      engine::runSingle(Settings, Sinks);
    }
    Log = ReadLog(LogPath);
    QCOMPARE(int(Log.Rows.size()), kTicks);
  }

  void init() {
    QVERIFY(ShowNewForm(true));
    Replay = std::make_unique<TLogReplay>(TLogReplay::Open(LogPath));
    Replay->Attach(*Form1);
  }

  void cleanup() {
    DeleteForm();
    Replay.reset();
  }

  // After n ticks the read-outs, the debug line and the sliders show row n exactly.
  void readoutsShowTheRow_data() {
    QTest::addColumn<int>("row");
    for (const int Row : {1, 2, 150, kTicks}) QTest::newRow(qPrintable(QString::number(Row))) << Row;
  }

  void readoutsShowTheRow() {
    QFETCH(int, row);
    PlayRows(row);
    Form1->TimerAffichageClock(Form1->TimerAffichage);
    const std::size_t R = std::size_t(row - 1);
    auto Fixed = [](double Value) { return QString::fromStdString(platform::formatFixed(Value)); };
    auto Degrees = [](double Value) { return Value * 180 / double(kPi); };
    const std::pair<QLineEdit*, double> Readouts[] = {
        {Form1->Edit2, Log.Value<float>(R, "v")},
        {Form1->Edit3, Log.Value<float>(R, "x")},
        {Form1->Edit4, Log.Value<float>(R, "y")},
        {Form1->Edit5, Degrees(Log.Value<float>(R, "theta"))},
        {Form1->Edit6, Log.Value<float>(R, "omega")},
        {Form1->Edit7, Log.Value<double>(R, "fv")},
        {Form1->Edit8, Log.Value<double>(R, "fg")},
        {Form1->Edit9, Log.Value<double>(R, "q")},
        {Form1->Edit10, Degrees(Log.Value<double>(R, "cap"))},
        {Form1->Edit11, Degrees(Log.Value<float>(R, "w1"))},
        {Form1->Edit12, Degrees(Log.Value<float>(R, "w2"))},
        {Form1->Edit13, Degrees(Log.Value<float>(R, "deltav"))},
    };
    for (const auto& [Edit, Value] : Readouts) QCOMPARE(Edit->text(), Fixed(Value));

    // The frame keeps the logged wind: the debug line shows it, and the boat still
    // holds it after the frame.
    QVERIFY(!Form1->OpenGLPanel1->grabFrame().isNull());
    QCOMPARE(Form1->Memo1->toPlainText(),
             QStringLiteral("dT = 0.100000 et u1 = ") + Fixed(Log.Value<double>(R, "u1")) +
                 QStringLiteral("  et u2=") + Fixed(Log.Value<double>(R, "u2")) +
                 QStringLiteral(" et deltag=") + Fixed(Log.Value<float>(R, "deltag")) +
                 QStringLiteral(" et V=") + Fixed(Log.Value<double>(R, "V")));
    QCOMPARE(Form1->etat.V, Log.Value<double>(R, "V"));
    QCOMPARE(Form1->etat.xd, 60.0);
    QCOMPARE(Form1->etat.yd, -40.0);

    // The wind and target sliders: disabled, at the logged values rounded.
    for (QSlider* Slider : {Form1->TrackBar1, Form1->TrackBar2, Form1->TrackBar5})
      QVERIFY(!Slider->isEnabled());
    QCOMPARE(Form1->TrackBar1->value(), 60);
    QCOMPARE(Form1->TrackBar2->value(), -40);
    QCOMPARE(Form1->TrackBar5->value(), int(std::lround(Log.Value<double>(R, "V"))));
    QVERIFY(Form1->TrackBar3->isEnabled());
  }

  // On the window's own clocks the rows come one per simulation tick, and neither a
  // frame nor a display tick changes the row's boat.
  void clocksPlayTheRows() {
    Replay->Restart(*Form1);
    Form1->TimerdT->start(100);
    Form1->TimerAffichage->start(10);
    QVERIFY(QTest::qWaitFor([&] { return Replay->Played() >= 5; }, 10000));
    QTest::qWait(30);  // a few display ticks and frames after the tick
    Form1->TimerdT->stop();
    Form1->TimerAffichage->stop();
    QVERIFY(SameBoat(Form1->etat, Replay->Last()->etat));
    QCOMPARE(Form1->etat.x, Log.Value<float>(std::size_t(Replay->Played() - 1), "x"));
  }

  // After the last row the boat holds and the caption says the replay has ended;
  // Start plays it again from the first row.
  void holdsAtTheEndAndStartRestarts() {
    QVERIFY(!Form1->windowTitle().endsWith(QStringLiteral("ended")));
    PlayRows(kTicks + 20);
    QVERIFY(Replay->Ended());
    const Voilier Last = Form1->etat;
    QCOMPARE(Last.x, Log.Value<float>(kTicks - 1, "x"));
    QCOMPARE(Last.cap, Log.Value<double>(kTicks - 1, "cap"));
    QVERIFY2(Form1->windowTitle().endsWith(QStringLiteral("replay of run.csv, ended")),
             qPrintable(Form1->windowTitle()));

    QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
    QVERIFY(!Form1->windowTitle().endsWith(QStringLiteral("ended")));
    QCOMPARE(Form1->etat.x, Voilier().x);
    Form1->TimerdTClock(Form1->TimerdT);
    QCOMPARE(Form1->etat.x, Log.Value<float>(0, "x"));
    QCOMPARE(Form1->etat.theta, Log.Value<float>(0, "theta"));
  }

  // The boat's deck and the target cross show where the row puts them.
  void boatPixelsWhereTheRowPutsIt_data() {
    QTest::addColumn<int>("row");
    for (const int Row : {60, kTicks}) QTest::newRow(qPrintable(QString::number(Row))) << Row;
  }

  void boatPixelsWhereTheRowPutsIt() {
    QFETCH(int, row);
    PlayRows(row);
    const std::size_t R = std::size_t(row - 1);
    const double X = Log.Value<float>(R, "x"), Y = Log.Value<float>(R, "y");
    const double Theta = Log.Value<float>(R, "theta");

    // The camera 40 m south of the boat, 25 m up, looking north.
    Form1->xcam = float(X);
    Form1->ycam = float(Y - 40);
    Form1->dircam = -90;
    Form1->TrackBar4->setValue(0);
    Form1->TrackBar6->setValue(25);
    Form1->TrackBar3->setValue(-90);
    std::array<GLdouble, 16> ModelView{}, Projection{};
    std::array<GLint, 4> Viewport{};
    const auto Paint = Form1->OpenGLPanel1->OnPaint;
    Form1->OpenGLPanel1->OnPaint = [&](QObject* Sender) {
      Paint(Sender);
      glGetDoublev(GL_MODELVIEW_MATRIX, ModelView.data());
      glGetDoublev(GL_PROJECTION_MATRIX, Projection.data());
      glGetIntegerv(GL_VIEWPORT, Viewport.data());
    };
    const QImage Image = Form1->OpenGLPanel1->grabFrame();
    Form1->OpenGLPanel1->OnPaint = Paint;
    QVERIFY(!Image.isNull());
    auto Project = [&](double PX, double PY, double PZ) {
      GLdouble WX = 0, WY = 0, WZ = 0;
      gluProject(PX, PY, PZ, ModelView.data(), Projection.data(), Viewport.data(), &WX, &WY, &WZ);
      return QPoint(int(std::floor(WX)), Viewport[3] - 1 - int(std::floor(WY)));
    };

    // The red deck beside the centre line, 1 m up, turned by the logged heading.
    const double DX = 1.5, DY = 1;
    const QPoint Deck = Project(X + DX * std::cos(Theta) - DY * std::sin(Theta),
                                Y + DX * std::sin(Theta) + DY * std::cos(Theta), 1);
    QVERIFY2(RedNear(Image, Deck), qPrintable(QStringLiteral("deck at %1, %2").arg(Deck.x()).arg(Deck.y())));
    // Far from the boat, nothing red: the deck is where the row puts it, not anywhere.
    const QPoint Elsewhere = Project(X + 30, Y, 1);
    QVERIFY(!RedNear(Image, Elsewhere));
  }

  // A bad or cut-short log is refused before the window opens: status 2 and a message
  // that names the file and the line.
  void badLogRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    std::ifstream In(LogPath);
    std::ostringstream Whole;
    Whole << In.rdbuf();
    const QString Good = QString::fromStdString(Whole.str());
    const QString Header = Good.left(Good.indexOf(u'\n') + 1);
    const QString FirstRow = Good.section(u'\n', 1, 1);
    QTest::newRow("first row cut short")
        << Header + FirstRow.left(FirstRow.size() - 7) << QStringLiteral(":2: the file ends inside");
    QTest::newRow("empty") << QString() << QStringLiteral(":1: ");
    QTest::newRow("header only") << Header << QStringLiteral(":1: no row");
    QTest::newRow("no xd column") << QStringLiteral("tick,time,x\n1,0.1,2\n")
                                  << QStringLiteral(":1: no column");
    QStringList Fields = Good.section(u'\n', 1, 1).split(u',');
    Fields[2] = QStringLiteral("north");
    QTest::newRow("field not a number")
        << Header + Fields.join(u',') + u'\n' << QStringLiteral(":2: x: 'north'");
    QTest::newRow("missing field") << Header + QStringLiteral("1,0.1,3\n") << QStringLiteral(":2: 3 fields");
    // A recording of the window, given for a log: the command that makes its log.
    QTest::newRow("a recording")
        << QStringLiteral("korvalen-recording 1\nf 3 10\nt 1\n")
        << QStringLiteral(
               ": a recording of the window (korvalen --record), not a korvalen-sim log; make "
               "its log with: korvalen-sim --replay ") +
               Dir.filePath(QStringLiteral("bad.csv")) + QStringLiteral(" --csv out.csv");
  }

  void badLogRefused() {
    QFETCH(QString, text);
    QFETCH(QString, named);
    const QString Path = Dir.filePath(QStringLiteral("bad.csv"));
    {
      std::ofstream Out(Path.toStdString(), std::ios::binary);
      Out << text.toStdString();
    }
    QProcess Program;
    Program.start(QStringLiteral(KORVALEN_PATH), {QStringLiteral("--replay"), Path});
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 2);
    const QString Error = QString::fromLocal8Bit(Program.readAllStandardError());
    QVERIFY2(Error.startsWith(QStringLiteral("korvalen: ") + Path + named), qPrintable(Error));
  }

  // Options that the program refuses, before the window opens.
  void badCommandLineRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    const QString Log = QString::fromStdString(LogPath);
    QTest::newRow("unknown") << QStringList{QStringLiteral("--bogus")} << QStringLiteral("'--bogus'");
    QTest::newRow("no file") << QStringList{QStringLiteral("--record")}
                             << QStringLiteral("--record: missing");
    QTest::newRow("both") << QStringList{QStringLiteral("--record=") + Dir.filePath(QStringLiteral("r.txt")),
                                         QStringLiteral("--replay"), Log}
                          << QStringLiteral("--record: cannot be used with --replay");
    QTest::newRow("unwritable") << QStringList{QStringLiteral("--record"),
                                               QStringLiteral("/nonexistent/r.txt")}
                                << QStringLiteral("/nonexistent/r.txt: cannot create");
    // A log that cannot be read: refused, naming it.
    QTest::newRow("log that is a folder") << QStringList{QStringLiteral("--replay"), Dir.path()}
                                          << Dir.path() + QStringLiteral(": is a directory");
    QTest::newRow("log without a line end")
        << QStringList{QStringLiteral("--replay"), QStringLiteral("/dev/zero")}
        << QStringLiteral("/dev/zero:1: a line longer than 65536 bytes");
    // A pilot plug-in that cannot steer, before a recording that would name it.
    QTest::newRow("missing pilot") << QStringList{QStringLiteral("--pilot"),
                                                  QStringLiteral("/nonexistent/p.so"),
                                                  QStringLiteral("--record"),
                                                  Dir.filePath(QStringLiteral("r.txt"))}
                                   << QStringLiteral("pilot '/nonexistent/p.so': cannot read it");
    QTest::newRow("pilot refuses its arguments")
        << QStringList{QStringLiteral("--pilot=") + QStringLiteral(KORVALEN_CIRCUIT_PILOT_PATH ":fast")}
        << QStringLiteral("refuses the arguments 'fast'");
    QTest::newRow("Python pilot recorded")
        << QStringList{QStringLiteral("--pilot"), Dir.filePath(QStringLiteral("p.py")),
                       QStringLiteral("--record"), Dir.filePath(QStringLiteral("r.txt"))}
        << QStringLiteral("--record: cannot be used with a pilot written in Python");
    QTest::newRow("Python pilot without a pilot")
        << QStringList{QStringLiteral("--pilot"), WriteText("nopilot.py", "x = 1\n")}
        << QStringLiteral("nopilot.py defines neither pilot(boat, time) nor make_pilot(args)");
    QTest::newRow("pilot with a log")
        << QStringList{QStringLiteral("--pilot"), QStringLiteral(KORVALEN_CIRCUIT_PILOT_PATH),
                       QStringLiteral("--replay"), Log}
        << QStringLiteral("--pilot: cannot be used with --replay");
  }

  void badCommandLineRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QProcess Program;
    Program.start(QStringLiteral(KORVALEN_PATH), arguments);
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitCode(), 2);
    const QString Error = QString::fromLocal8Bit(Program.readAllStandardError());
    QVERIFY2(Error.startsWith(QStringLiteral("korvalen: ")) && Error.contains(named), qPrintable(Error));
    QVERIFY(!QFile::exists(Dir.filePath(QStringLiteral("r.txt"))));
  }

  // A row that turns out bad as it comes stops the replay there: the boat holds at the
  // row before, the caption names the line and says why; Start plays the file again
  // from its first row, up to the same line.
  void badRowStopsThePlay() {
    std::string Text = WholeLog();
    // Row 150 (line 151): its x is no number.
    std::size_t Line = 0;
    for (int I = 0; I < 150; ++I) Line = Text.find('\n', Line) + 1;
    const std::size_t X = Text.find(',', Text.find(',', Line) + 1) + 1;
    Text.replace(X, Text.find(',', X) - X, "north");
    UseLog(WriteText("bad-row.csv", Text).toStdString());
    for (int Round = 0; Round < 2; ++Round) {
      // Rows 1 to 149 play; the tick of row 150 stops, and so does every tick after it.
      PlayRows(160);
      QCOMPARE(Replay->Played(), std::int64_t(149));
      QCOMPARE(Form1->etat.x, Log.Value<float>(148, "x"));
      QCOMPARE(Form1->etat.theta, Log.Value<float>(148, "theta"));
      QVERIFY(!Replay->Ended());
      QCOMPARE(Form1->windowTitle(),
               QStringLiteral("Simulation d'un bateau \u2014 replay of bad-row.csv, stopped at line 151: x: "
                              "'north' is not a number"));
      QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
      QCOMPARE(Form1->windowTitle(), QStringLiteral("Simulation d'un bateau \u2014 replay of bad-row.csv"));
      Form1->TimerdTClock(Form1->TimerdT);
      QCOMPARE(Form1->etat.x, Log.Value<float>(0, "x"));
    }
  }

  // A log through a pipe plays as its rows come: it opens with its header and first
  // row, the pipe still open; a tick whose row has not come shows nothing new, and the
  // row plays at the tick after it comes. Start cannot play a pipe again: the replay
  // goes on where it was, and the caption says so.
  void pipePlaysAsItComes() {
    const QString Fifo = Dir.filePath(QStringLiteral("log.fifo"));
    QCOMPARE(mkfifo(Fifo.toLocal8Bit().constData(), 0600), 0);
    // The writer's end, open for reading too so that opening it waits for nobody.
    const int Writer = open(Fifo.toLocal8Bit().constData(), O_RDWR);
    QVERIFY(Writer >= 0);
    const std::string Text = WholeLog();
    std::size_t Line[5] = {0};
    for (std::size_t I = 1; I < 5; ++I) Line[I] = Text.find('\n', Line[I - 1]) + 1;
    const auto Write = [&](std::size_t From, std::size_t To) {
      QCOMPARE(write(Writer, Text.data() + Line[From], Line[To] - Line[From]),
               ssize_t(Line[To] - Line[From]));
    };
    // The header and the first row: the log opens, the pipe still open.
    Write(0, 2);
    UseLog(Fifo.toStdString());
    Form1->TimerdTClock(Form1->TimerdT);
    QCOMPARE(Replay->Played(), std::int64_t(1));
    // No second row yet: the boat holds.
    Form1->TimerdTClock(Form1->TimerdT);
    QCOMPARE(Replay->Played(), std::int64_t(1));
    QCOMPARE(Form1->etat.x, Log.Value<float>(0, "x"));
    // It comes: the next tick plays it.
    Write(2, 3);
    Form1->TimerdTClock(Form1->TimerdT);
    QCOMPARE(Replay->Played(), std::int64_t(2));
    QCOMPARE(Form1->etat.x, Log.Value<float>(1, "x"));
    // Start: the boat stays the row's, the replay goes on with the next row.
    QTest::mouseClick(Form1->ButtonStart, Qt::LeftButton);
    QCOMPARE(Form1->etat.x, Log.Value<float>(1, "x"));
    QVERIFY2(Form1->windowTitle().endsWith(QStringLiteral("(a pipe: Start cannot play it again)")),
             qPrintable(Form1->windowTitle()));
    Write(3, 4);
    close(Writer);
    Form1->TimerdTClock(Form1->TimerdT);
    QCOMPARE(Form1->etat.x, Log.Value<float>(2, "x"));
    // The writer gone: the log has ended.
    Form1->TimerdTClock(Form1->TimerdT);
    QVERIFY(Replay->Ended());
  }

  // A log through a pipe (korvalen --replay <(korvalen-sim --csv -)): the window opens
  // and plays it.
  void logFromAPipe() {
    QProcess Program;
    Program.start(QStringLiteral(KORVALEN_PATH), {QStringLiteral("--replay"), QStringLiteral("/dev/stdin")});
    QVERIFY(Program.waitForStarted(20000));
    std::ifstream In(LogPath, std::ios::binary);
    std::ostringstream Whole;
    Whole << In.rdbuf();
    Program.write(QByteArray::fromStdString(Whole.str()));
    Program.closeWriteChannel();
    QVERIFY2(!Program.waitForFinished(3000), Program.readAllStandardError().constData());
    Program.kill();
    Program.waitForFinished(20000);
  }
};

KORVALEN_TEST_MAIN(LogReplayTest)
#include "LogReplayTest.moc"
