#include "platform/Paste.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace platform {
namespace {

// True when the clipboard or the selection has text to give. Asking the owner costs
// a round trip to the display, but only on a paste gesture.
bool HasText(QClipboard::Mode Mode) {
  const QClipboard* Clipboard = QGuiApplication::clipboard();
  if (!Clipboard || (Mode == QClipboard::Selection && !Clipboard->supportsSelection())) return false;
  const QMimeData* Data = Clipboard->mimeData(Mode);
  return Data && Data->hasText() && !Data->text().isEmpty();
}

// Watches the control (and, for a memo, its viewport, which gets the mouse) for the
// paste gestures, and drops those that have no text behind them. A child of the
// control.
class TPasteGuard : public QObject {
 public:
  explicit TPasteGuard(QWidget* Control) : QObject(Control) {
    Control->installEventFilter(this);
    if (auto* Area = qobject_cast<QAbstractScrollArea*>(Control)) Area->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress: {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        if (!Key->matches(QKeySequence::Paste)) return false;
        // Ctrl+Shift+Insert pastes the selection, the other paste keys the clipboard.
        const bool Selection =
            Key->key() == Qt::Key_Insert && Key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        return !HasText(Selection ? QClipboard::Selection : QClipboard::Clipboard);
      }
      case QEvent::MouseButtonRelease:
        // The middle button pastes the selection when it is released.
        if (static_cast<QMouseEvent*>(Event)->button() != Qt::MiddleButton) return false;
        return !HasText(QClipboard::Selection);
      default:
        return false;
    }
  }
};

}  // namespace

void GuardPaste(QWidget* Control) { new TPasteGuard(Control); }

}  // namespace platform
