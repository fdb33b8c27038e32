// Pastes into the thirteen controls that accept one: Memo1 and the twelve read-out
// edits, by the three paste gestures (middle click, Ctrl+V, Shift+Insert). With text
// on the clipboard or the selection, the control pastes it; with nothing there (no
// owner, an owner with no data, an owner with no text), the gesture does nothing and
// the program goes on. The memo stays a memo that the user clicks into and selects
// from.

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QtTest>

#include "TestSupport.h"

using namespace testing_app;

namespace {

QString TextOf(QWidget* Control) {
  if (auto* Edit = qobject_cast<QLineEdit*>(Control)) return Edit->text();
  return qobject_cast<QPlainTextEdit*>(Control)->toPlainText();
}

}  // namespace

class PasteTest : public QObject {
  Q_OBJECT

  QWidget* Control(const QString& Name) const { return Form1->Panel1->findChild<QWidget*>(Name); }

 private slots:
  void initTestCase() { QVERIFY(ShowNewForm(true)); }

  void cleanupTestCase() {
    OfferToPaste(PasteSource::NoOwner);
    DeleteForm();
  }

  // Nothing owns the clipboard or the selection once cleared: the display has no
  // text to give and the program owns neither.
  void clearedMeansNoOwner() {
    OfferToPaste(PasteSource::NoOwner);
    QClipboard* Clipboard = QGuiApplication::clipboard();
    QVERIFY(!Clipboard->ownsClipboard());
    QVERIFY(!Clipboard->ownsSelection());
    for (QClipboard::Mode Mode : {QClipboard::Clipboard, QClipboard::Selection}) {
      const QMimeData* Data = Clipboard->mimeData(Mode);
      QVERIFY(!Data || Data->formats().isEmpty());
    }
  }

  void paste_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("source");
    const char* const Controls[] = {"Memo1", "Edit2", "Edit3",  "Edit4",  "Edit5",  "Edit6", "Edit7",
                                    "Edit8", "Edit9", "Edit10", "Edit11", "Edit12", "Edit13"};
    const char* const Gestures[] = {"middle click", "Ctrl+V", "Shift+Insert"};
    const std::pair<PasteSource, const char*> Sources[] = {{PasteSource::NoOwner, "no owner"},
                                                           {PasteSource::NoData, "no data"},
                                                           {PasteSource::NoText, "no text"},
                                                           {PasteSource::Text, "text"}};
    for (const auto& [Kind, SourceName] : Sources)
      for (const char* Name : Controls)
        for (const char* Gesture : Gestures)
          QTest::addRow("%s, %s, %s", Name, Gesture, SourceName)
              << QString::fromLatin1(Name) << QString::fromLatin1(Gesture) << int(Kind);
  }

  void paste() {
    QFETCH(QString, control);
    QFETCH(QString, gesture);
    QFETCH(int, source);
    QWidget* Target = Control(control);
    QVERIFY(Target);
    // Something in the control that a wrong paste would change: a read-out's text, or
    // the memo's debug line.
    if (auto* Edit = qobject_cast<QLineEdit*>(Target)) Edit->setText(QStringLiteral("1.000000"));
    const QString Before = TextOf(Target);
    OfferToPaste(PasteSource(source));

    if (gesture == "middle click") {
      auto* Memo = qobject_cast<QPlainTextEdit*>(Target);
      QWidget* Surface = Memo ? Memo->viewport() : Target;
      QTest::mouseClick(Surface, Qt::MiddleButton, {}, Surface->rect().center());
    } else if (gesture == "Ctrl+V") {
      QTest::keyClick(Target, Qt::Key_V, Qt::ControlModifier);
    } else {
      QTest::keyClick(Target, Qt::Key_Insert, Qt::ShiftModifier);
    }

    if (PasteSource(source) == PasteSource::Text) {
      QVERIFY2(TextOf(Target).contains(kPasted), qPrintable(TextOf(Target)));
    } else {
      QCOMPARE(TextOf(Target), Before);
    }
    // The program goes on: the view still paints.
    const long long Frames = Form1->OpenGLPanel1->FrameCount();
    Form1->OpenGLPanel1->Repaint();
    QCOMPARE(Form1->OpenGLPanel1->FrameCount(), Frames + 1);
  }

  // The memo still takes a click (the focus) and a selection by the mouse, and copies
  // its selection as memos do.
  void memoStaysSelectable() {
    QVERIFY(ActivateForm());
    OfferToPaste(PasteSource::NoOwner);
    QPlainTextEdit* Memo = Form1->Memo1;
    Memo->setPlainText(QStringLiteral("Memo1"));
    QWidget* Surface = Memo->viewport();
    // Just right of the start of the word.
    const QPoint Word = Memo->cursorRect(QTextCursor(Memo->document())).center() + QPoint(4, 0);
    QTest::mouseClick(Surface, Qt::LeftButton, {}, Word);
    QTRY_VERIFY(Memo->hasFocus());
    QTest::mouseDClick(Surface, Qt::LeftButton, {}, Word);
    QCOMPARE(Memo->textCursor().selectedText(), QStringLiteral("Memo1"));
    // The selection is offered to other programs, and a middle click pastes it.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("Memo1"));
    Memo->moveCursor(QTextCursor::End);
    QTest::mouseClick(Surface, Qt::MiddleButton, {}, Memo->cursorRect().center());
    QCOMPARE(Memo->toPlainText(), QStringLiteral("Memo1Memo1"));
  }
};

KORVALEN_TEST_MAIN(PasteTest)
#include "PasteTest.moc"
