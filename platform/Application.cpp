#include "platform/Application.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <stdexcept>

namespace {

// The error boxes still open, by message.
QHash<QString, QPointer<QMessageBox>>& OpenBoxes() {
  static QHash<QString, QPointer<QMessageBox>> Boxes;
  return Boxes;
}

// The native windows of the program that another program destroyed, by id.
QSet<WId>& LostWindows() {
  static QSet<WId> Lost;
  return Lost;
}

// The window of ours with that native id, if Qt still holds it: a window that the
// program destroys itself has no native window any more by the time the display
// tells of its end. (QWindow::winId() would create a native window where there is
// none: only asked of a window that has one.)
QWindow* WindowWithId(WId Id) {
  for (QWindow* Window : QGuiApplication::allWindows())
    if (Window->handle() && Window->winId() == Id) return Window;
  return nullptr;
}

// A native window of ours is gone. A top-level form or box ends the loop: the user
// can no longer see it nor close it. A window inside one is only marked.
void WindowDestroyedOutside(WId Id) {
  QWindow* Window = WindowWithId(Id);
  if (!Window) return;
  LostWindows().insert(Id);
  for (QWidget* Widget : QApplication::topLevelWidgets()) {
    if (Widget->windowHandle() != Window || Widget->windowType() == Qt::Popup ||
        Widget->windowType() == Qt::ToolTip)
      continue;
    const QString Program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    std::fprintf(stderr, "%s: the window \"%s\" was destroyed by another program; ending\n",
                 qPrintable(Program), qPrintable(Widget->windowTitle()));
    std::fflush(stderr);
    QCoreApplication::exit(1);
    return;
  }
}

// Watches the X display for the destruction of the program's windows. Every window
// of ours selects the structure events of its own window, DestroyNotify among them.
class TDestroyWatcher : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
    if (Type != "xcb_generic_event_t") return false;
    const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
    if ((Event->response_type & ~0x80) == XCB_DESTROY_NOTIFY)
      WindowDestroyedOutside(reinterpret_cast<const xcb_destroy_notify_event_t*>(Event)->window);
    return false;
  }
};

TDestroyWatcher& DestroyWatcher() {
  static TDestroyWatcher Watcher;
  return Watcher;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  installNativeEventFilter(&DestroyWatcher());
}

TApplication::~TApplication() { removeNativeEventFilter(&DestroyWatcher()); }

bool TApplication::WindowLost(const QWindow* Window) {
  const QSet<WId>& Lost = LostWindows();
  return !Lost.isEmpty() && Window->handle() && Lost.contains(Window->winId());
}

// Only the application's name: the display name follows it. Set, the display name
// would be appended to every window's title on the desktop ("Simulation d'un bateau
// — Korvalen"), where each window must show its own caption.
void TApplication::SetTitle(const QString& Title) { setApplicationName(Title); }

QString TApplication::Title() { return QGuiApplication::applicationDisplayName(); }

QMessageBox* TApplication::NewErrorBox(const QString& Message) {
  auto* Box = new QMessageBox(QMessageBox::Critical, Title(), Message, QMessageBox::Ok);
  Box->setWindowModality(Qt::ApplicationModal);
  return Box;
}

void TApplication::ShowException(const std::exception& E) {
  const QString Message = QString::fromLocal8Bit(E.what());
  auto& Boxes = OpenBoxes();
  if (auto Open = Boxes.value(Message); Open && Open->isVisible()) return;
  QMessageBox* Box = NewErrorBox(Message);
  Box->setAttribute(Qt::WA_DeleteOnClose);
  Boxes.insert(Message, Box);
  QObject::connect(Box, &QObject::destroyed, [Message] { OpenBoxes().remove(Message); });
  // Shown without a loop of its own: the handler that failed returns at once, and the
  // application's loop, with every timer, runs on behind the modal box.
  Box->show();
}

void TApplication::ShowExceptionAndWait(const std::exception& E) {
  QMessageBox* Box = NewErrorBox(QString::fromLocal8Bit(E.what()));
  Box->exec();
  delete Box;
}

void TApplication::ReportNoThrow(const std::exception& E) noexcept {
  try {
    ShowException(E);
  } catch (...) {
    // Nothing more can be done: the report itself failed (out of memory).
  }
}

void TApplication::ReportUnknownNoThrow() noexcept {
  try {
    ShowException(std::runtime_error("Unknown exception"));
  } catch (...) {
  }
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& E) {
    ReportNoThrow(E);
  } catch (...) {
    ReportUnknownNoThrow();
  }
  return false;
}
