#pragma once

// A panel of controls at fixed positions that scrolls where the window leaves it too
// little height: every control stays within reach of the mouse and the keyboard.

class QFrame;

namespace platform {

/// Lets Panel scroll vertically whenever it is shorter than its controls reach (the
/// lowest bottom edge of its child widgets). Then a vertical scroll bar BarWidth pixels
/// wide shows inside its frame on the right; the wheel over the panel (over any control
/// that leaves the wheel to its parent) scrolls it; a control of the panel that takes
/// the keyboard focus is scrolled into view. Scrolling moves the child widgets, which
/// stay the panel's own. Where the panel is tall enough, the scroll bar is hidden and
/// every child is back at its own position: the panel is exactly as without this.
/// The scroll bar never takes the focus.
void ScrollWhenShort(QFrame* Panel, int BarWidth);

}  // namespace platform
