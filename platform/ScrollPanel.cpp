#include "platform/ScrollPanel.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QScrollBar>
#include <algorithm>

namespace platform {
namespace {

// Room kept below the lowest control when the panel scrolls to its end, and around a
// control that the focus brings into view (pixels).
constexpr int kMargin = 8;

// One step of the scroll bar's arrows (pixels); a notch of the wheel scrolls the
// desktop's number of lines (3 by default) of these.
constexpr int kWheelStep = 20;

// Watches the panel's size, the wheel over it and the focus of its controls, and keeps
// its scroll bar and the controls' positions in step.
class TPanelScroller : public QObject {
 public:
  TPanelScroller(QFrame* Panel, int BarWidth) : QObject(Panel), Panel_(Panel), BarWidth_(BarWidth) {
    Bar_ = new QScrollBar(Qt::Vertical, Panel);
    Bar_->setObjectName(QStringLiteral("ScrollBar"));
    Bar_->setFocusPolicy(Qt::NoFocus);
    Bar_->setRange(0, 0);
    Bar_->setSingleStep(kWheelStep);
    Bar_->hide();
    connect(Bar_, &QScrollBar::valueChanged, this, &TPanelScroller::ScrollTo);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) { BringIntoView(Now); });
    Panel->installEventFilter(this);
    Fit();
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Resize) Fit();
    // The wheel that no control of the panel took scrolls the panel. (Sent on, the
    // event does not come back: only the system's own wheel events go up to parents.)
    if (Event->type() == QEvent::Wheel && Bar_->isVisible()) {
      QCoreApplication::sendEvent(Bar_, Event);
      return Event->isAccepted();
    }
    return false;
  }

 private:
  // How far down the controls reach, in the panel's unscrolled coordinates (pixels).
  int ContentBottom() const {
    int Bottom = 0;
    for (const QWidget* Child : Panel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (Child != Bar_) Bottom = std::max(Bottom, Child->y() + Child->height() + Offset_);
    return Bottom;
  }

  // The scroll bar for the panel's present height: hidden, and every control at its
  // own position, when the controls fit; otherwise inside the frame on the right, with
  // a range that reaches the lowest control.
  void Fit() {
    const int Height = Panel_->height(), Bottom = ContentBottom();
    const int Frame = Panel_->frameWidth();
    Bar_->setGeometry(Panel_->width() - Frame - BarWidth_, Frame, BarWidth_, Height - 2 * Frame);
    if (Bottom <= Height) {
      Bar_->setRange(0, 0);
      Bar_->hide();
      return;
    }
    Bar_->setRange(0, Bottom + kMargin - Height);
    Bar_->setPageStep(Height);
    Bar_->show();
    Bar_->raise();
  }

  // Moves every control by the change of the scroll bar's value.
  void ScrollTo(int Value) {
    const int Step = Value - Offset_;
    Offset_ = Value;
    for (QWidget* Child : Panel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (Child != Bar_) Child->move(Child->x(), Child->y() - Step);
  }

  // A control of the panel that took the focus comes into view, with a margin.
  void BringIntoView(QWidget* Focus) {
    if (!Focus || !Bar_->isVisible() || !Panel_->isAncestorOf(Focus)) return;
    while (Focus->parentWidget() != Panel_) Focus = Focus->parentWidget();
    const int Top = Focus->y() + Offset_, Bottom = Top + Focus->height();
    if (Top - kMargin < Offset_)
      Bar_->setValue(Top - kMargin);
    else if (Bottom + kMargin > Offset_ + Panel_->height())
      Bar_->setValue(Bottom + kMargin - Panel_->height());
  }

  QFrame* Panel_;
  QScrollBar* Bar_;
  int BarWidth_;
  int Offset_ = 0;  // how far the controls are scrolled up (pixels)
};

}  // namespace

void ScrollWhenShort(QFrame* Panel, int BarWidth) { new TPanelScroller(Panel, BarWidth); }

}  // namespace platform
