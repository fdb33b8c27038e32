// The window natively on Wayland (run by wayland_test.sh under a headless Weston): the
// program's start-up as main.cpp does it, on Qt's Wayland platform; the window shows
// maximized, the 3D view draws frames and hands them to the compositor opaque, and
// closing the window ends the event loop with status 0.

#include <QDir>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QtTest>
#include <cstdio>

#include "TestSupport.h"

using namespace testing_app;

// CTest's code for a skipped test.
constexpr int kSkipped = 77;

class WaylandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(KORVALEN_APP_ID));
    // Shown as main.cpp shows it. The compositor's shell may still be starting, on a
    // busy machine too: the window is given a minute to show.
    Form1 = new TForm1();
    platform::ShowMaximized(Form1);
    QVERIFY(QTest::qWaitForWindowExposed(Form1, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(Form1->OpenGLPanel1->Initialized(), 60000);
    QVERIFY(Form1->windowState() & Qt::WindowMaximized);
  }

  // Frames drawn, each opaque: alpha 1 everywhere, the sky (cleared with alpha 0.1)
  // included, in the sky's own colour.
  void drawsOpaqueFrames() {
    TOpenGLPanel* Panel = Form1->OpenGLPanel1;
    QTRY_VERIFY_WITH_TIMEOUT(Panel->FrameCount() > 20, 20000);
    qInfo("%lld frames; alpha plane of the surface: %d bits", Panel->FrameCount(),
          Panel->Context()->format().alphaBufferSize());
    const QImage Image = Panel->grabFrame();
    QCOMPARE(Image.pixel(0, 0), qRgba(204, 204, 255, 255));
    for (int Y = 0; Y < Image.height(); ++Y) {
      const QRgb* Row = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
      for (int X = 0; X < Image.width(); ++X)
        if (qAlpha(Row[X]) != 255)
          QFAIL(qPrintable(QStringLiteral("alpha %1 at (%2, %3)").arg(qAlpha(Row[X])).arg(X).arg(Y)));
    }
  }

  // Closed, the window ends the program's loop with status 0.
  void closingEndsWithStatus0() {
    QTimer::singleShot(500, Form1, [] { Form1->close(); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Form1->isVisible());
    DeleteForm();
  }
};

// Without Qt's Wayland platform plugin (package qt6-wayland) there is nothing to test.
int main(int argc, char** argv) {
  const QDir Platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  if (Platforms.entryList({QStringLiteral("libqwayland-*.so")}).isEmpty()) {
    std::puts("WaylandTest: skipped: Qt's Wayland platform plugin is not installed (package qt6-wayland)");
    return kSkipped;
  }
  TApplication Application(argc, argv);
  Application.SetTitle(QStringLiteral("Korvalen"));
  Application.setDesktopFileName(QStringLiteral(KORVALEN_APP_ID));
  WaylandTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "WaylandTest.moc"
