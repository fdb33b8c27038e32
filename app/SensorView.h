#pragma once

// The sensors in the 3D view: the GPS's latest fix, a small magenta cross on the
// water with a disc at its centre and a pin standing on it, where the boat's pilot
// believes the boat is. Its
// distance from the boat shows the fix's noise, its glitches, and its lag when the
// boat moves.

#include "engine/Sensors.h"

/// Draws the GPS's fix of `Readings` into the current OpenGL context, in world
/// coordinates, lit by nothing so that it shows bright from any side; nothing before
/// the first fix (NaN). Leaves the model-view matrix and the lighting as it found them.
void DrawGpsFix(const engine::SensorReadings& Readings);
