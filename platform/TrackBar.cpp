#include "platform/TrackBar.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace platform {
namespace {

// The application's style, with a track bar's tick marks drawn on their own, before
// its groove and its handle: the groove's drawing can then no longer colour them.
// (The tick row lies below the groove and the handle: nothing of them overlaps.)
class TTickMarkStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                          const QWidget* Widget) const override {
    const auto* Slider = qstyleoption_cast<const QStyleOptionSlider*>(Option);
    if (Control != CC_Slider || !Slider || !(Slider->subControls & SC_SliderTickmarks) ||
        Slider->subControls == SC_SliderTickmarks) {
      QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
      return;
    }
    QStyleOptionSlider Part = *Slider;
    Part.subControls = SC_SliderTickmarks;
    QProxyStyle::drawComplexControl(Control, &Part, Painter, Widget);
    Part.subControls = Slider->subControls & ~SC_SliderTickmarks;
    QProxyStyle::drawComplexControl(Control, &Part, Painter, Widget);
  }
};

// One style for every track bar, made from the application's style when first asked
// for; the application owns it. Null where the application's style cannot be made
// again by its name: the bars then keep the application's style.
QStyle* TickMarkStyle() {
  static QPointer<QStyle> Style;
  if (!Style) {
    QStyle* Base = QStyleFactory::create(QApplication::style()->name());
    if (!Base) return nullptr;
    Style = new TTickMarkStyle(Base);
    Style->setParent(qApp);
  }
  return Style;
}

}  // namespace

void SteadyTickMarks(QSlider* Bar) {
  if (QStyle* Style = TickMarkStyle()) Bar->setStyle(Style);
}

}  // namespace platform
