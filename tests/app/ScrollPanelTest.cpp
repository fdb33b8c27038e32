// The side panel in a window too short for it: it scrolls, so that the wheel and the
// keyboard focus bring every control into reach, down to the lowest slider
// ("hauteur"); where the panel fits, it shows no scroll bar and every control, and every
// pixel, is where it was.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QtTest>
#include <map>

#include "TestSupport.h"

using namespace testing_app;

namespace {

// How far down Panel1's controls reach: "hauteur", the lowest slider, at 616, 45 high.
constexpr int kControlsBottom = 661;

// One notch of the wheel, down (towards the user), over the middle of a control, as
// the system delivers it: spontaneous, so that a control that leaves it passes it on
// to its parent (QTest's own key events are delivered the same way).
void WheelDown(QWidget* Over) {
  const QPointF Where(Over->width() / 2.0, Over->height() / 2.0);
  QWheelEvent Wheel(Where, Over->mapToGlobal(Where), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&Wheel);
  qApp->notify(Over, &Wheel);
}

// The control is wholly inside the panel's visible height, and a click at its centre
// lands on it.
bool Reachable(QWidget* Control) {
  const QFrame* Panel = Form1->Panel1;
  return Control->y() >= 0 && Control->y() + Control->height() <= Panel->height() &&
         Panel->childAt(Control->geometry().center()) == Control;
}

QScrollBar* Bar() { return Form1->Panel1->findChild<QScrollBar*>(); }

// The window's client area at this height, restored (no window manager places it).
void ResizeForm(int Height) {
  if (Form1->windowState() != Qt::WindowNoState) Form1->showNormal();
  QTRY_COMPARE(Form1->windowState(), Qt::WindowNoState);
  Form1->resize(830, Height);
  QTRY_COMPARE(Form1->Panel1->height(), Height);
}

}  // namespace

class ScrollPanelTest : public QObject {
  Q_OBJECT

  // Each control's place and the panel's image, maximized at the start: it fits.
  std::map<QWidget*, QRect> Places;
  QImage FittingPanel;

  static QImage PanelImage() { return Form1->Panel1->grab().toImage(); }

 private slots:
  void initTestCase() {
    // The clocks stopped: the read-outs and the debug line keep their texts, so that
    // two images of the panel can be compared pixel for pixel.
    QVERIFY(ShowNewForm(true));
    QVERIFY(ActivateForm());
    QVERIFY(Form1->Panel1->height() >= kControlsBottom);
    QVERIFY(Bar());
    QVERIFY(!Bar()->isVisible());
    for (QWidget* Child : Form1->Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (Child != Bar()) Places[Child] = Child->geometry();
    QCOMPARE(Places.size(), std::size_t(39));
    // The debug line settled: the first frame shows V before it reads the wind slider.
    QTRY_VERIFY(Form1->OpenGLPanel1->FrameCount() >= 2);
    FittingPanel = PanelImage();
  }

  void cleanupTestCase() { DeleteForm(); }

  // Too short: a scroll bar inside the panel's frame on the right, clear of the
  // controls, that never takes the focus; the wheel over the panel (here over the
  // "état:" label) scrolls it to its end, where the lowest slider is in reach; the
  // focus brings the wind slider at the top back into view, and tabbing on from it the
  // lowest slider, which then answers the keyboard.
  void shortPanelScrolls_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("shrunk to 200") << 200;
    QTest::newRow("restored, 531") << 531;
    QTest::newRow("1366x768 at 125 %, 599") << 599;
    QTest::newRow("one pixel short, 660") << 660;
  }

  void shortPanelScrolls() {
    QFETCH(int, height);
    ResizeForm(height);
    QScrollBar* ScrollBar = Bar();
    QTRY_VERIFY(ScrollBar->isVisible());
    Form1->ButtonStart->setFocus(Qt::TabFocusReason);
    ScrollBar->setValue(0);
    QCOMPARE(ScrollBar->focusPolicy(), Qt::NoFocus);
    const QRect Inside = Form1->Panel1->contentsRect();
    QVERIFY(Inside.contains(ScrollBar->geometry()));
    QCOMPARE(ScrollBar->geometry().right(), Inside.right());
    for (const auto& [Control, Place] : Places) QVERIFY(!Place.intersects(ScrollBar->geometry()));
    QVERIFY(!Reachable(Form1->TrackBar6));

    for (int Notch = 0; Notch < 100 && ScrollBar->value() < ScrollBar->maximum(); ++Notch)
      WheelDown(Form1->Label3);
    QCOMPARE(ScrollBar->value(), ScrollBar->maximum());
    QVERIFY(Reachable(Form1->TrackBar6));
    QVERIFY(Reachable(Form1->Label20));
    // The controls keep their places relative to one another.
    QCOMPARE(Form1->TrackBar6->y() - Form1->ButtonStart->y(),
             Places[Form1->TrackBar6].y() - Places[Form1->ButtonStart].y());

    Form1->TrackBar5->setFocus(Qt::TabFocusReason);
    QVERIFY(Reachable(Form1->TrackBar5));
    QTest::keyClick(Form1->TrackBar5, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->TrackBar6);
    QVERIFY(Reachable(Form1->TrackBar6));
    // Reached, the slider answers the keyboard.
    const int Height = Form1->TrackBar6->value();
    QTest::keyClick(Form1->TrackBar6, Qt::Key_Right);
    QCOMPARE(Form1->TrackBar6->value(), Height + 1);
    QTest::keyClick(Form1->TrackBar6, Qt::Key_Left);
  }

  // Tall enough again, from a scrolled panel: no scroll bar, every control back at its
  // place and the panel's pixels as at the start; the wheel changes nothing.
  void fittingPanelIsUnchanged_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("exactly 661") << kControlsBottom;
    QTest::newRow("maximized") << 0;
  }

  void fittingPanelIsUnchanged() {
    QFETCH(int, height);
    ResizeForm(400);
    Form1->TrackBar6->setFocus(Qt::TabFocusReason);
    QVERIFY(Bar()->value() > 0);
    Form1->ButtonStart->setFocus(Qt::TabFocusReason);
    Bar()->setValue(Bar()->maximum() / 2);
    if (height > 0) {
      ResizeForm(height);
    } else {
      platform::ShowMaximized(Form1);
      QTRY_COMPARE(Form1->size(), Form1->screen()->availableGeometry().size());
    }
    QTRY_VERIFY(!Bar()->isVisible());
    WheelDown(Form1->Label3);
    for (const auto& [Control, Place] : Places) QCOMPARE(Control->geometry(), Place);
    if (height == 0) QCOMPARE(PanelImage(), FittingPanel);
  }
};

KORVALEN_TEST_MAIN(ScrollPanelTest)
#include "ScrollPanelTest.moc"
