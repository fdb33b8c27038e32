#pragma once

// The look of a track bar (a QSlider with tick marks): the same at rest for every
// track bar of a form, whatever the order in which they paint.

class QSlider;

namespace platform {

/// Draws the track bar's tick marks in the colour of its state alone: the style's
/// outline, or its focus outline while the bar has the keyboard focus. (The desktop's
/// Fusion style of Qt 6.4 draws the tick row of the first track bar that paints after
/// a change of its cache, the first one of the form at start-up, in the highlight
/// colour of its groove.) Nothing else of the bar changes: groove, handle, size,
/// behaviour.
void SteadyTickMarks(QSlider* Bar);

}  // namespace platform
