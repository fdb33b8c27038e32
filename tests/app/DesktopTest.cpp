// The program as the desktop sees it, korvalen started as a user starts it and watched
// from the X server: its window's title is its own caption, the application's title
// is the window's class; closing the window ends the program with status 0, another
// program destroying the window ends it at once with one line on standard error and
// status 1; without a display it says so in one line and ends with status 1.

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QProcess>
#include <QtTest>
#include <memory>

namespace {

// The X server, through a connection of the test's own.
class TDisplay {
 public:
  TDisplay() : Connection_(xcb_connect(nullptr, nullptr)) {}
  ~TDisplay() { xcb_disconnect(Connection_); }
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  bool Open() const { return xcb_connection_has_error(Connection_) == 0; }

  xcb_atom_t Atom(const char* Name) const {
    const xcb_intern_atom_cookie_t Cookie = xcb_intern_atom(Connection_, 0, uint16_t(strlen(Name)), Name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> Reply(
        xcb_intern_atom_reply(Connection_, Cookie, nullptr), &free);
    return Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  // A property's bytes, whatever its type; empty when the window has none.
  QByteArray Property(xcb_window_t Window, const char* Name) const {
    const xcb_get_property_cookie_t Cookie =
        xcb_get_property(Connection_, 0, Window, Atom(Name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> Reply(
        xcb_get_property_reply(Connection_, Cookie, nullptr), &free);
    if (!Reply) return {};
    const int Length = xcb_get_property_value_length(Reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(Reply.get())), Length);
  }

  // The top-level window of the process Pid that is on screen, or none.
  xcb_window_t WindowOf(qint64 Pid) const {
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(Connection_)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> Tree(
        xcb_query_tree_reply(Connection_, xcb_query_tree(Connection_, Root), nullptr), &free);
    if (!Tree) return XCB_WINDOW_NONE;
    const xcb_window_t* Children = xcb_query_tree_children(Tree.get());
    for (int I = 0; I < xcb_query_tree_children_length(Tree.get()); ++I) {
      const QByteArray WindowPid = Property(Children[I], "_NET_WM_PID");
      if (WindowPid.size() != 4 || *reinterpret_cast<const quint32*>(WindowPid.data()) != quint32(Pid))
        continue;
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> Attributes(
          xcb_get_window_attributes_reply(Connection_, xcb_get_window_attributes(Connection_, Children[I]),
                                          nullptr),
          &free);
      if (Attributes && Attributes->map_state == XCB_MAP_STATE_VIEWABLE) return Children[I];
    }
    return XCB_WINDOW_NONE;
  }

  // The window manager's close: WM_DELETE_WINDOW, as a title bar's close button sends it.
  void Close(xcb_window_t Window) const {
    xcb_client_message_event_t Event{};
    Event.response_type = XCB_CLIENT_MESSAGE;
    Event.format = 32;
    Event.window = Window;
    Event.type = Atom("WM_PROTOCOLS");
    Event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    Event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(Connection_, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&Event));
    xcb_flush(Connection_);
  }

  // Another program destroys the window (an X DestroyWindow), done once the display
  // answers the next request.
  void Destroy(xcb_window_t Window) const {
    xcb_destroy_window(Connection_, Window);
    free(xcb_get_input_focus_reply(Connection_, xcb_get_input_focus(Connection_), nullptr));
  }

 private:
  xcb_connection_t* Connection_;
};

// The program ends within a second of its window's destruction (it takes well under
// 0.1 s on an idle machine), where it used to run on without its window.
constexpr int kEndAfterDestroyMs = 1000;

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

  TDisplay Display;
  QProcess Program;
  xcb_window_t Window = XCB_WINDOW_NONE;

  // The environment of a user's start: no runtime directory warning on stderr.
  static QProcessEnvironment Environment() {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
               QDir::tempPath() + QStringLiteral("/korvalen-desktop-test"));
    QDir().mkpath(Env.value(QStringLiteral("XDG_RUNTIME_DIR")));
    QFile::setPermissions(Env.value(QStringLiteral("XDG_RUNTIME_DIR")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return Env;
  }

  // Stderr's lines, each without its line end.
  QStringList ErrorLines() {
    const QString Text = QString::fromLocal8Bit(Program.readAllStandardError());
    return Text.split(u'\n', Qt::SkipEmptyParts);
  }

 private slots:
  void initTestCase() { QVERIFY2(Display.Open(), "DesktopTest needs a display (DISPLAY)"); }

  // Started, the program shows its window on screen.
  void init() {
    Program.setProcessEnvironment(Environment());
    Program.start(QStringLiteral(KORVALEN_PROGRAM), {});
    QVERIFY(Program.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] { return (Window = Display.WindowOf(Program.processId())) != XCB_WINDOW_NONE; }, 20000));
  }

  void cleanup() {
    if (Program.state() != QProcess::NotRunning) {
      Program.kill();
      Program.waitForFinished();
    }
    Window = XCB_WINDOW_NONE;
  }

  // The window's title is exactly the form's caption, both as the desktop's UTF-8
  // name and as the older name; the application's title "Korvalen" is its class.
  void titleAndClass() {
    QCOMPARE(QString::fromUtf8(Display.Property(Window, "_NET_WM_NAME")),
             QStringLiteral("Simulation d'un bateau"));
    QCOMPARE(QString::fromLatin1(Display.Property(Window, "WM_NAME")),
             QStringLiteral("Simulation d'un bateau"));
    QCOMPARE(Display.Property(Window, "WM_CLASS"), QByteArray("korvalen\0Korvalen\0", 18));
    // Nothing said on standard error while it runs.
    QTest::qWait(500);
    QCOMPARE(ErrorLines(), QStringList());
  }

  // Closed as a window manager closes it: the program ends, status 0, nothing said.
  void closedEndsWithStatus0() {
    Display.Close(Window);
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 0);
    QCOMPARE(ErrorLines(), QStringList());
  }

  // Destroyed by another program: the program ends at once, status 1, one line.
  void destroyedEndsWithStatus1() {
    QTest::qWait(500);
    QElapsedTimer Clock;
    Clock.start();
    Display.Destroy(Window);
    QVERIFY(Program.waitForFinished(kEndAfterDestroyMs));
    const qint64 Took = Clock.elapsed();
    qInfo("ended %lld ms after its window was destroyed", Took);
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 1);
    const QStringList Lines = ErrorLines();
    QCOMPARE(Lines.size(), 1);
    QVERIFY2(
        Lines[0].startsWith(QStringLiteral("korvalen: ")) && Lines[0].contains(QStringLiteral("destroyed")),
        qPrintable(Lines[0]));
  }
};

// Started without a display, or with one that does not answer: one line that says so
// and how to run the program under Xvfb, status 1, no abort. (Not a slot of the class
// above, whose init() starts the program on the display.)
class NoDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void noDisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("says");
    QTest::newRow("DISPLAY not set") << QString() << QStringLiteral("no display");
    QTest::newRow("DISPLAY empty") << QStringLiteral("") << QStringLiteral("no display");
    QTest::newRow("no server there") << QStringLiteral(":999")
                                     << QStringLiteral("cannot open the display \":999\"");
  }

  void noDisplay() {
    QFETCH(QString, display);
    QFETCH(QString, says);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      Env.remove(QString::fromLatin1(Name));
    if (!display.isNull()) Env.insert(QStringLiteral("DISPLAY"), display);
    QProcess Program;
    Program.setProcessEnvironment(Env);
    Program.start(QStringLiteral(KORVALEN_PROGRAM), {});
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 1);
    const QStringList Lines =
        QString::fromLocal8Bit(Program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(Lines.size(), 1);
    QVERIFY2(Lines[0].startsWith(QStringLiteral("korvalen: ") + says), qPrintable(Lines[0]));
    QVERIFY2(Lines[0].contains(QStringLiteral("xvfb-run -s \"-screen 0 1920x1080x24\" ")),
             qPrintable(Lines[0]));
    QCOMPARE(Program.readAllStandardOutput(), QByteArray());
  }
};

// Started on a platform that cannot open: one that Qt has no plugin for, or a Wayland
// display that is not there, asked for by QT_QPA_PLATFORM, by -platform, or by a
// Wayland session. One line that names the platform and says what to install or how to
// use X11 instead, status 1, where Qt would abort. A list of platforms that ends with
// one that opens (X here) opens the window there.
class PlatformTest : public QObject {
  Q_OBJECT

  static bool WaylandPluginInstalled() {
    const QDir Platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !Platforms.entryList({QStringLiteral("libqwayland-*.so")}).isEmpty();
  }

 private slots:
  void platformThatCannotOpen_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    const QString NoPlugin =
        QStringLiteral("Qt's platform plugin \"nowhere\" is not installed; Qt has these: ");
    QTest::newRow("QT_QPA_PLATFORM, no plugin")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=nowhere")} << QStringList() << NoPlugin;
    QTest::newRow("-platform, no plugin")
        << QStringList() << QStringList{QStringLiteral("-platform"), QStringLiteral("nowhere")} << NoPlugin;
    // Wayland: what to install where its plugin is missing, else no compositor there.
    const QString Wayland =
        WaylandPluginInstalled()
            ? QStringLiteral("cannot connect to the Wayland display \"korvalen-none\"")
            : QStringLiteral(
                  "Qt's platform plugin \"wayland\" is not installed; install the package qt6-wayland,");
    QTest::newRow("QT_QPA_PLATFORM=wayland") << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"),
                                                            QStringLiteral("WAYLAND_DISPLAY=korvalen-none")}
                                             << QStringList() << Wayland;
    QTest::newRow("Wayland session, no X")
        << QStringList{QStringLiteral("WAYLAND_DISPLAY=korvalen-none")} << QStringList() << Wayland;
  }

  void platformThatCannotOpen() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      Env.remove(QString::fromLatin1(Name));
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::tempPath());
    for (const QString& Setting : environment)
      Env.insert(Setting.section(u'=', 0, 0), Setting.section(u'=', 1));
    QProcess Program;
    Program.setProcessEnvironment(Env);
    Program.start(QStringLiteral(KORVALEN_PROGRAM), arguments);
    QVERIFY(Program.waitForFinished(20000));
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 1);
    const QStringList Lines =
        QString::fromLocal8Bit(Program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(Lines.size(), 1);
    QVERIFY2(Lines[0].startsWith(QStringLiteral("korvalen: ") + says), qPrintable(Lines[0]));
    QVERIFY2(Lines[0].contains(QStringLiteral("QT_QPA_PLATFORM=xcb ")), qPrintable(Lines[0]));
  }

  // "nowhere;xcb": Qt passes over the platform it has no plugin for and opens X.
  void listFallsBackToX() {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nowhere;xcb"));
    QProcess Program;
    Program.setProcessEnvironment(Env);
    Program.start(QStringLiteral(KORVALEN_PROGRAM), {});
    QVERIFY(Program.waitForStarted());
    QVERIFY(!Program.waitForFinished(3000));
    Program.kill();
    Program.waitForFinished();
  }
};

int main(int argc, char** argv) {
  QCoreApplication Application(argc, argv);
  DesktopTest Desktop;
  NoDisplayTest NoDisplay;
  PlatformTest Platform;
  return QTest::qExec(&Desktop, argc, argv) | QTest::qExec(&NoDisplay, argc, argv) |
         QTest::qExec(&Platform, argc, argv);
}

#include "DesktopTest.moc"
