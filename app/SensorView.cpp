#include "app/SensorView.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

namespace {

// The mark: half the cross's arms and the disc's radius (m), its height above the sea,
// over the target cross (0.1 m) and the task's lines, so that it shows over them; and
// the pin that stands on it (m), which the default camera, low over the sea, sees
// where it sees the flat cross edge on.
constexpr double kArmHalfLength = 4;
constexpr double kDiscRadius = 1.5;
constexpr double kMarkHeight = 0.15;
constexpr double kPinHeight = 5;
// Segments of the disc, and the arms' width (pixels).
constexpr int kDiscSegments = 24;
constexpr GLfloat kArmWidth = 4;

}  // namespace

void DrawGpsFix(const engine::SensorReadings& Readings) {
  const double X = Readings.gpsX.value, Y = Readings.gpsY.value;
  if (!std::isfinite(X) || !std::isfinite(Y)) return;
  // Bright magenta whatever the light: none of the scene's colours, nor the sea's.
  glDisable(GL_LIGHTING);
  glColor3f(1, 0, 1);
  glLineWidth(kArmWidth);
  glBegin(GL_LINES);
  glVertex3d(X - kArmHalfLength, Y, kMarkHeight);
  glVertex3d(X + kArmHalfLength, Y, kMarkHeight);
  glVertex3d(X, Y - kArmHalfLength, kMarkHeight);
  glVertex3d(X, Y + kArmHalfLength, kMarkHeight);
  glVertex3d(X, Y, kMarkHeight);
  glVertex3d(X, Y, kPinHeight);
  glEnd();
  glBegin(GL_TRIANGLE_FAN);
  glVertex3d(X, Y, kMarkHeight);
  for (int K = 0; K <= kDiscSegments; ++K) {
    const double A = 2 * std::numbers::pi * double(K) / kDiscSegments;
    glVertex3d(X + kDiscRadius * std::cos(A), Y + kDiscRadius * std::sin(A), kMarkHeight);
  }
  glEnd();
  glEnable(GL_LIGHTING);
}
