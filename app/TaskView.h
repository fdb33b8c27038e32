#pragma once

// The task in the 3D view: what the boat sails for, drawn on the sea under the
// camera's matrix.
//
//   - a course: each mark a circle of the course's radius with a buoy's pole, the
//     mark steered for yellow and taller, those reached grey, those to come orange,
//     joined in their order by a thin line;
//   - an area: the outline of its grid, its cell lines when there are few enough to
//     see, and the cells the boat has been in filled green;
//   - a station keeping: its rule's circle around the target (15 m for wrsc2019, 20 m
//     for wrsc-95 and mean-distance), or SailBot's 40 m box.

#include "engine/RunTask.h"

/// Draws the run's task into the current OpenGL context, in world coordinates,
/// leaving the model-view matrix as it found it.
void DrawTask(const engine::TaskProgress& Progress);
