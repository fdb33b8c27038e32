// A hostile user, for about a minute: the real window driven with seeded random input
// (clicks on the side panel and the view, typing with non-ASCII characters, Tab, Enter,
// space, the arrow and page keys, pastes with and without a clipboard owner, slider
// drags to their ends, resizes down to 1 x 1 and back). Afterwards the program is
// still alive and still repainting: frames counted, the read-outs changed between two
// screenshots, no error box. The seed is printed; KORVALEN_SOAK_SEED repeats a run,
// KORVALEN_SOAK_SECONDS sets its length (60 s).

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QtTest>
#include <random>

#include "TestSupport.h"

using namespace testing_app;

namespace {

// The process's resident memory (MiB).
double ResidentMiB() {
  QFile Status(QStringLiteral("/proc/self/status"));
  if (!Status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& Line : Status.readAll().split('\n'))
    if (Line.startsWith("VmRSS:")) return Line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}

qint64 Setting(const char* Name, qint64 Default) {
  bool Ok = false;
  const qint64 Value = qEnvironmentVariable(Name).toLongLong(&Ok);
  return Ok ? Value : Default;
}

// The side panel's read-outs and debug line, as the screen shows them.
QImage ReadoutsOnScreen() {
  const QRect Area(Form1->Panel1->mapTo(Form1, QPoint(0, 0)), Form1->Panel1->size());
  return Form1->screen()
      ->grabWindow(Form1->winId(), Area.x(), Area.y(), Area.width(), Area.height())
      .toImage();
}

// Typed text: ASCII, accented Latin, the euro sign, other scripts, the camera keys.
const QString kTyped = QStringLiteral("azAZ09.-+ éèàçùÿß€øÆ日本語Ωж\u00a0zZ");

const Qt::Key kKeys[] = {Qt::Key_Tab,      Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Enter,     Qt::Key_Space,
                         Qt::Key_Left,     Qt::Key_Right,   Qt::Key_Up,     Qt::Key_Down,      Qt::Key_PageUp,
                         Qt::Key_PageDown, Qt::Key_Home,    Qt::Key_End,    Qt::Key_Backspace, Qt::Key_Delete,
                         Qt::Key_Escape,   Qt::Key_Z};

}  // namespace

class SoakTest : public QObject {
  Q_OBJECT

  std::mt19937_64 Random;
  quint64 Seed = 0;
  long long Actions = 0;

  int Below(int N) { return int(std::uniform_int_distribution<int>(0, N - 1)(Random)); }
  QPoint PointIn(const QSize& Size) {
    return QPoint(Below(std::max(1, Size.width())), Below(std::max(1, Size.height())));
  }
  template <class T>
  T* Any(const QList<T*>& List) {
    return List.isEmpty() ? nullptr : List.at(Below(int(List.size())));
  }

  QString Failure(const char* What) const {
    return QStringLiteral("%1 (soak seed %2; repeat with KORVALEN_SOAK_SEED=%2)")
        .arg(QLatin1String(What))
        .arg(Seed);
  }

  QWidget* FocusOrForm() const {
    QWidget* Focus = QApplication::focusWidget();
    return Focus ? Focus : Form1;
  }

  // One random action of the user.
  void Act() {
    const int Kind = Below(100);
    if (Kind < 20) {
      // A click, now and then a double click, somewhere on the side panel.
      const QPoint At = PointIn(Form1->Panel1->size());
      QWidget* Target = Form1->Panel1->childAt(At);
      if (!Target) Target = Form1->Panel1;
      QWidget* Surface = Target;
      if (auto* Memo = qobject_cast<QPlainTextEdit*>(Target->parentWidget())) Surface = Memo->viewport();
      const QPoint Local = Surface->mapFrom(Form1->Panel1, At);
      if (Below(5) == 0)
        QTest::mouseDClick(Surface, Qt::LeftButton, {}, Local);
      else
        QTest::mouseClick(Surface, Qt::LeftButton, {}, Local);
    } else if (Kind < 28) {
      // A click into the 3D view, any button.
      const Qt::MouseButton Buttons[] = {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton};
      QTest::mouseClick(Form1->OpenGLPanel1, Buttons[Below(3)], {}, PointIn(Form1->OpenGLPanel1->size()));
    } else if (Kind < 45) {
      // A few characters typed where the focus is.
      for (int I = 1 + Below(6); I > 0; --I) {
        const QString Character(kTyped.at(Below(int(kTyped.size()))));
        QTest::sendKeyEvent(QTest::Click, FocusOrForm(), Qt::Key_unknown, Character, Qt::NoModifier);
      }
    } else if (Kind < 65) {
      // A navigation or editing key where the focus is.
      const Qt::KeyboardModifiers Modifiers = Below(6) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
      QTest::keyClick(FocusOrForm(), kKeys[Below(int(std::size(kKeys)))], Modifiers);
    } else if (Kind < 77) {
      // A paste into an edit or the memo, with or without something on the clipboard.
      OfferToPaste(PasteSource(Below(4)));
      QList<QWidget*> Targets{Form1->Memo1};
      for (QLineEdit* Edit : Form1->Panel1->findChildren<QLineEdit*>()) Targets << Edit;
      QWidget* Target = Any(Targets);
      switch (Below(3)) {
        case 0: {
          QWidget* Surface = Target == Form1->Memo1 ? Form1->Memo1->viewport() : Target;
          QTest::mouseClick(Surface, Qt::MiddleButton, {}, PointIn(Surface->size()));
          break;
        }
        case 1:
          QTest::keyClick(Target, Qt::Key_V, Qt::ControlModifier);
          break;
        default:
          QTest::keyClick(Target, Qt::Key_Insert, Qt::ShiftModifier);
      }
    } else if (Kind < 92) {
      // A slider dragged past one of its ends (the middle button takes the handle where
      // it presses), or sent there by the keyboard.
      QSlider* Bar = Any(Form1->Panel1->findChildren<QSlider*>());
      if (Below(3) == 0) {
        QTest::keyClick(Bar, Below(2) ? Qt::Key_Home : Qt::Key_End);
      } else {
        const int Y = Bar->height() / 3;
        QTest::mousePress(Bar, Qt::MiddleButton, {}, QPoint(Bar->width() / 2, Y));
        QTest::mouseMove(Bar, QPoint(Below(2) ? -200 : Bar->width() + 200, Y));
        QTest::mouseRelease(Bar, Qt::MiddleButton, {}, QPoint(Below(2) ? -200 : Bar->width() + 200, Y));
      }
    } else {
      // The window resized: down to 1 x 1, to any size, or back to maximized.
      switch (Below(3)) {
        case 0:
          Form1->showNormal();
          Form1->resize(1, 1);
          break;
        case 1:
          Form1->showNormal();
          Form1->resize(1 + Below(1920), 1 + Below(1080));
          break;
        default:
          platform::ShowMaximized(Form1);
      }
    }
    ++Actions;
  }

 private slots:
  void initTestCase() {
    Seed = quint64(Setting("KORVALEN_SOAK_SEED", qint64(std::random_device()())));
    Random.seed(Seed);
    qInfo("soak seed %llu (repeat with KORVALEN_SOAK_SEED=%llu)", Seed, Seed);
    QVERIFY(ShowNewForm());
    QVERIFY(ActivateForm());
  }

  void cleanupTestCase() {
    OfferToPaste(PasteSource::NoOwner);
    DeleteForm();
  }

  void hostileUserForAMinute() {
    const qint64 Seconds = Setting("KORVALEN_SOAK_SECONDS", 60);
    const double MemoryAtStart = ResidentMiB();
    const long long FramesAtStart = Form1->OpenGLPanel1->FrameCount();
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < Seconds * 1000) {
      Act();
      // The loop runs between actions: ticks, frames, repaints of the panel.
      QTest::qWait(Below(25));
    }
    const double Elapsed = Clock.elapsed() / 1000.0;
    const long long Frames = Form1->OpenGLPanel1->FrameCount() - FramesAtStart;

    // Alive, without an error box, and back to its maximized window.
    QVERIFY2(!QApplication::activeModalWidget(), qPrintable(Failure("an error box is open")));
    platform::ShowMaximized(Form1);
    QVERIFY2(QTest::qWaitForWindowExposed(Form1), qPrintable(Failure("the window does not show again")));
    // Still repainting: frames counted, and the read-outs change on screen.
    const long long Before = Form1->OpenGLPanel1->FrameCount();
    QVERIFY2(QTest::qWaitFor([&] { return Form1->OpenGLPanel1->FrameCount() >= Before + 20; }, 20000),
             qPrintable(Failure("no frames after the soak")));
    const QImage First = ReadoutsOnScreen();
    QTest::qWait(1000);
    const QImage Second = ReadoutsOnScreen();
    QVERIFY2(!First.isNull() && First.size() == Second.size(), qPrintable(Failure("no screenshot")));
    QVERIFY2(First != Second, qPrintable(Failure("the read-outs did not change between two screenshots")));

    qInfo(
        "soak: %lld actions in %.1f s; %lld frames, %.1f frames/s; resident memory %.1f MiB at start, "
        "%.1f MiB at end",
        Actions, Elapsed, Frames, Frames / Elapsed, MemoryAtStart, ResidentMiB());
  }
};

KORVALEN_TEST_MAIN(SoakTest)
#include "SoakTest.moc"
