#pragma once

// What the window's tests share: a main that runs a Qt Test class under the program's
// own application object, a form shown as the program shows it, what a paste finds on
// the clipboard, and boat comparisons.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "app/Conduite.h"
#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/OpenGLPanel.h"

namespace testing_app {

// Creates Form1 and shows it as main.cpp does (maximized); waits until the window is
// on screen and the OpenGL panel has raised OnInit. With StopClocks, both timers are
// stopped before the window shows, so that the test runs the ticks itself (the system
// may still paint the panel, e.g. when it is exposed). Null on failure.
inline TForm1* ShowNewForm(bool StopClocks = false) {
  Form1 = new TForm1();
  if (StopClocks) {
    Form1->TimerAffichage->stop();
    Form1->TimerdT->stop();
  }
  platform::ShowMaximized(Form1);
  if (!QTest::qWaitForWindowExposed(Form1, 10000)) return nullptr;
  if (!QTest::qWaitFor([] { return Form1->OpenGLPanel1->Initialized(); }, 10000)) return nullptr;
  return Form1;
}

// Makes Form1 the active window, so that it has the keyboard focus. Under Xvfb no
// window manager activates a window that shows.
inline bool ActivateForm() {
  Form1->activateWindow();
  return QTest::qWaitForWindowActive(Form1, 10000);
}

inline void DeleteForm() {
  delete Form1;
  Form1 = nullptr;
}

// What the clipboard and the selection hold when the user pastes.
enum class PasteSource { NoOwner, NoData, NoText, Text };

inline const QString kPasted = QStringLiteral("collé 42");

// Puts Kind on both the clipboard and the selection. NoOwner clears them, which also
// takes them from any other program of the display.
inline void OfferToPaste(PasteSource Kind) {
  QClipboard* Clipboard = QGuiApplication::clipboard();
  for (QClipboard::Mode Mode : {QClipboard::Clipboard, QClipboard::Selection}) {
    switch (Kind) {
      case PasteSource::NoOwner:
        Clipboard->clear(Mode);
        break;
      case PasteSource::NoData:
        Clipboard->setMimeData(new QMimeData, Mode);
        break;
      case PasteSource::NoText: {
        auto* Data = new QMimeData;
        Data->setData(QStringLiteral("application/octet-stream"), QByteArray("\x01\x02", 2));
        Clipboard->setMimeData(Data, Mode);
        break;
      }
      case PasteSource::Text:
        Clipboard->setText(kPasted, Mode);
        break;
    }
  }
}

// Bitwise equality of two values (so that the test also tells 0 from -0).
template <class T>
bool Same(const T& A, const T& B) {
  return std::memcmp(&A, &B, sizeof(T)) == 0;
}

// Every field of the boat, bitwise.
inline bool SameBoat(const Voilier& A, const Voilier& B) {
  for (const VoilierField& Field : kVoilierFields) {
    const bool SameField =
        Field.single ? Same(A.*Field.single, B.*Field.single) : Same(A.*Field.wide, B.*Field.wide);
    if (!SameField) return false;
  }
  return true;
}

}  // namespace testing_app

// Runs the test class under a TApplication titled as the program's.
#define KORVALEN_TEST_MAIN(TestClass)                 \
  int main(int argc, char** argv) {                   \
    TApplication Application(argc, argv);             \
    Application.SetTitle(QStringLiteral("Korvalen")); \
    TestClass Test;                                   \
    return QTest::qExec(&Test, argc, argv);           \
  }
