#include "app/TaskView.h"

#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <variant>

#include "engine/StationKeepingScore.h"
#include "engine/Task.h"
#include "engine/TrackScore.h"

namespace {

// Heights above the sea (m): the cells under the lines, the lines under the target
// cross (0.1 m), so that each shows over the one below from afar.
constexpr double kCellHeight = 0.04;
constexpr double kLineHeight = 0.07;

// A mark's pole (m): the next mark's stands taller.
constexpr double kPoleHeight = 4;
constexpr double kNextPoleHeight = 8;

// Segments of a circle.
constexpr int kCircleSegments = 72;

// Cell lines are drawn up to this many cells along an axis; past it, the outline only.
constexpr int kMostCellLines = 200;

// Line widths (pixels).
constexpr GLfloat kThinLine = 1;
constexpr GLfloat kWideLine = 3;

struct Colour {
  GLfloat r, g, b;
};
constexpr Colour kNextMark{1, 0.85f, 0};
constexpr Colour kReachedMark{0.55f, 0.55f, 0.55f};
constexpr Colour kMarkToCome{1, 0.45f, 0};
constexpr Colour kCourseLine{1, 1, 1};
constexpr Colour kGrid{1, 1, 1};
constexpr Colour kVisitedCell{0.2f, 0.8f, 0.3f};
constexpr Colour kStationLine{1, 0.85f, 0};

void SetColour(const Colour& C) { glColor3f(C.r, C.g, C.b); }

void Circle(const engine::PlanePoint& Centre, double Radius) {
  glBegin(GL_LINE_LOOP);
  for (int K = 0; K < kCircleSegments; ++K) {
    const double A = 2 * std::numbers::pi * double(K) / kCircleSegments;
    glVertex3d(Centre.x + Radius * std::cos(A), Centre.y + Radius * std::sin(A), kLineHeight);
  }
  glEnd();
}

void DrawCourse(const engine::CourseTask& Course, std::size_t Next) {
  glLineWidth(kThinLine);
  SetColour(kCourseLine);
  glBegin(GL_LINE_STRIP);
  for (const engine::PlanePoint& Mark : Course.marks) glVertex3d(Mark.x, Mark.y, kLineHeight);
  glEnd();
  for (std::size_t I = 0; I < Course.marks.size(); ++I) {
    const engine::PlanePoint& Mark = Course.marks[I];
    const bool IsNext = I == Next;
    SetColour(IsNext ? kNextMark : I < Next ? kReachedMark : kMarkToCome);
    glLineWidth(IsNext ? kWideLine : kThinLine);
    Circle(Mark, Course.radius);
    glLineWidth(kWideLine);
    glBegin(GL_LINES);
    glVertex3d(Mark.x, Mark.y, 0);
    glVertex3d(Mark.x, Mark.y, IsNext ? kNextPoleHeight : kPoleHeight);
    glEnd();
  }
}

// An area's grid: a point at (a, b) along the i and j axes, each a fraction of its
// axis's length. The cells are bounded across each axis (the cell of a point is its
// projection on the axis), so that on axes that are not orthogonal a point at (a, b)
// is the one whose projections are those.
class Grid {
 public:
  explicit Grid(const engine::AreaScanningTask& Area) : Area_(Area) {
    Ix_ = Area.iTo.x - Area.origin.x, Iy_ = Area.iTo.y - Area.origin.y;
    Jx_ = Area.jTo.x - Area.origin.x, Jy_ = Area.jTo.y - Area.origin.y;
    Li_ = std::hypot(Ix_, Iy_), Lj_ = std::hypot(Jx_, Jy_);
    // The unit vectors' cross product: 0 for axes along one line, no grid to draw.
    Det_ = (Ix_ * Jy_ - Iy_ * Jx_) / (Li_ * Lj_);
  }
  bool Drawable() const { return std::isfinite(Det_) && std::abs(Det_) > 1e-9; }

  // The point whose projections on the axes are the fractions a and b of their lengths.
  void Vertex(double A, double B, double Z) const {
    // Solve p·ûi = a Li, p·ûj = b Lj for p (relative to the origin).
    const double Ui_x = Ix_ / Li_, Ui_y = Iy_ / Li_, Uj_x = Jx_ / Lj_, Uj_y = Jy_ / Lj_;
    const double Pi = A * Li_, Pj = B * Lj_;
    const double X = (Pi * Uj_y - Pj * Ui_y) / Det_;
    const double Y = (Ui_x * Pj - Uj_x * Pi) / Det_;
    glVertex3d(Area_.origin.x + X, Area_.origin.y + Y, Z);
  }

 private:
  const engine::AreaScanningTask& Area_;
  double Ix_, Iy_, Jx_, Jy_, Li_, Lj_, Det_;
};

void DrawArea(const engine::AreaScanningTask& Area, const engine::TaskProgress& Progress) {
  const Grid G(Area);
  if (!G.Drawable()) return;
  const double Ni = Area.cellsI, Nj = Area.cellsJ;
  // The cells the boat has been in.
  SetColour(kVisitedCell);
  glBegin(GL_QUADS);
  for (const auto& [I, J] : Progress.visitedCells()) {
    const double A0 = double(I) / Ni, A1 = double(I + 1) / Ni;
    const double B0 = double(J) / Nj, B1 = double(J + 1) / Nj;
    G.Vertex(A0, B0, kCellHeight);
    G.Vertex(A1, B0, kCellHeight);
    G.Vertex(A1, B1, kCellHeight);
    G.Vertex(A0, B1, kCellHeight);
  }
  glEnd();
  // The grid's lines, or its outline alone when the cells are too many to tell apart.
  SetColour(kGrid);
  glLineWidth(kThinLine);
  glBegin(GL_LINES);
  const int StepsI = Area.cellsI <= kMostCellLines ? Area.cellsI : 1;
  const int StepsJ = Area.cellsJ <= kMostCellLines ? Area.cellsJ : 1;
  for (int K = 0; K <= StepsI; ++K) {
    G.Vertex(double(K) / StepsI, 0, kLineHeight);
    G.Vertex(double(K) / StepsI, 1, kLineHeight);
  }
  for (int K = 0; K <= StepsJ; ++K) {
    G.Vertex(0, double(K) / StepsJ, kLineHeight);
    G.Vertex(1, double(K) / StepsJ, kLineHeight);
  }
  glEnd();
}

void DrawStation(const engine::StationKeepingTask& Station) {
  SetColour(kStationLine);
  glLineWidth(kWideLine);
  const engine::PlanePoint& T = Station.target;
  switch (Station.rule) {
    case engine::StationRule::Wrsc2019:
      Circle(T, engine::kWrsc2019Radius);
      break;
    case engine::StationRule::Wrsc95:
      Circle(T, engine::kWrsc95EntryRadius);
      break;
    case engine::StationRule::MeanDistance:
      Circle(T, engine::kScoreRadiusWide);
      break;
    case engine::StationRule::SailBotBox: {
      const double H = engine::kSailBotBoxHalfSide;
      glBegin(GL_LINE_LOOP);
      glVertex3d(T.x - H, T.y - H, kLineHeight);
      glVertex3d(T.x + H, T.y - H, kLineHeight);
      glVertex3d(T.x + H, T.y + H, kLineHeight);
      glVertex3d(T.x - H, T.y + H, kLineHeight);
      glEnd();
      break;
    }
  }
}

}  // namespace

void DrawTask(const engine::TaskProgress& Progress) {
  const engine::Task& Task = Progress.task()->task;
  // The current colour is each face's and line's, from the first frame on.
  glEnable(GL_COLOR_MATERIAL);
  if (const auto* Course = std::get_if<engine::CourseTask>(&Task.what))
    DrawCourse(*Course, Progress.marksReached());
  else if (const auto* Area = std::get_if<engine::AreaScanningTask>(&Task.what))
    DrawArea(*Area, Progress);
  else
    DrawStation(std::get<engine::StationKeepingTask>(Task.what));
}
