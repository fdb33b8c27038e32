#include "engine/TrackPlot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

#include "engine/NumberText.h"
#include "engine/PilotPlugin.h"
#include "engine/Scenario.h"
#include "engine/SvgMarkup.h"

namespace engine {

namespace {

// Page layout (px): the plot area sits between the heading and the key.
constexpr double kPlotWidth = 760;
constexpr double kMinPlotHeight = 320;
constexpr double kMaxPlotHeight = 900;
constexpr double kSideMargin = 20;
constexpr double kHeadingHeight = 64;
constexpr double kKeyHeight = 104;

// Space kept around the target in the plot: the 20 m circle and a little more (m).
constexpr double kTargetRoom = 24;
// Half-size of the circuit's square around the target (m).
constexpr double kSquareHalfSize = 12;
// Share of the extent added on every side so that nothing touches the frame.
constexpr double kPadding = 0.04;
// Scale bar: about a fifth of the plot's width.
constexpr double kScaleBarShare = 0.2;
// Shortest stretch of track drawn on its own (px): shorter ones do not show.
constexpr double kMinSegment = 1;
// Half-size of the cross on the target (px).
constexpr double kCrossHalfSize = 5;
// Half-size of the cross on a phase's target (px).
constexpr double kPhaseCross = 7;
// Length of the wind arrow (px).
constexpr double kWindArrowLength = 44;

// Colours of the four legs, by q (1 to 4), told apart also by readers with a
// red-green colour vision deficiency.
constexpr const char* kLegColours[] = {"#0072b2", "#d55e00", "#009e73", "#e69f00"};
constexpr const char* kLegNames[] = {
    "q = 1: down to the east (-45°)",
    "q = 2: down to the west (-135°, or -90° after q = 3)",
    "q = 3: up to the east (30°)",
    "q = 4: up to the west (150°)",
};
constexpr const char* kOtherLegColour = "#777777";

// Coordinates in the drawing, to a tenth of a pixel.
std::string px(double value) { return fixed(value, 1); }

// Text with the characters that XML reserves replaced.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The largest 1, 2 or 5 times a power of ten that is at most `length`.
double roundScaleLength(double length) {
  const double power = std::pow(10.0, std::floor(std::log10(length)));
  for (const double step : {5.0, 2.0, 1.0})
    if (step * power <= length) return step * power;
  return power;
}

// Maps metres to pixels: x to the right, y (north) up.
struct View {
  double scale;                                     // px per m
  double centreX, centreY;                          // centre of the shown area (m)
  double plotLeft, plotTop, plotWidth, plotHeight;  // px

  double toX(double x) const { return plotLeft + plotWidth / 2 + (x - centreX) * scale; }
  double toY(double y) const { return plotTop + plotHeight / 2 - (y - centreY) * scale; }
};

// Lays out a view of the area from (minX, minY) to (maxX, maxY).
View viewOf(double minX, double maxX, double minY, double maxY) {
  View view;
  view.plotLeft = kSideMargin;
  view.plotTop = kHeadingHeight;
  view.plotWidth = kPlotWidth;
  view.plotHeight = std::clamp(kPlotWidth * (maxY - minY) / (maxX - minX), kMinPlotHeight, kMaxPlotHeight);
  view.scale = std::min(view.plotWidth / (maxX - minX), view.plotHeight / (maxY - minY));
  view.centreX = (minX + maxX) / 2;
  view.centreY = (minY + maxY) / 2;
  return view;
}

// The area that holds every finite point of the track and the target's surroundings.
View makeView(const std::vector<TrackPlot::Point>& points, double targetX, double targetY) {
  double minX = targetX - kTargetRoom, maxX = targetX + kTargetRoom;
  double minY = targetY - kTargetRoom, maxY = targetY + kTargetRoom;
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    minX = std::min(minX, double(p.x));
    maxX = std::max(maxX, double(p.x));
    minY = std::min(minY, double(p.y));
    maxY = std::max(maxY, double(p.y));
  }
  const double padX = (maxX - minX) * kPadding, padY = (maxY - minY) * kPadding;
  minX -= padX;
  maxX += padX;
  minY -= padY;
  maxY += padY;
  return viewOf(minX, maxX, minY, maxY);
}

// The wind over the run: its speeds, from the first to every one a scenario sets within
// the run, and in conditions the directions it came from likewise.
struct WindOverRun {
  double lowest, highest;                           // (m/s)
  bool directed = false;                            // conditions: the direction counts
  double firstFrom = 0, fromLow = 0, fromHigh = 0;  // (deg, clockwise from north)
};

WindOverRun windOverRun(const RunSettings& s) {
  WindOverRun w{s.wind, s.wind};
  w.directed = s.conditions.set();
  w.firstFrom = w.fromLow = w.fromHigh = s.conditions.windDirection;
  if (s.scenario)
    for (const ScenarioChange& change : s.scenario->changes) {
      if (change.tick > s.ticks) break;
      if (change.setsWind) {
        w.lowest = std::min(w.lowest, change.wind);
        w.highest = std::max(w.highest, change.wind);
      }
      if (change.setsWindDirection) {
        w.fromLow = std::min(w.fromLow, change.windDirection);
        w.fromHigh = std::max(w.fromHigh, change.windDirection);
      }
    }
  return w;
}

// "wind 8 m/s", "wind 6 to 14 m/s", with " from 30°" or " from 20 to 40°" in conditions.
std::string windText(const WindOverRun& w) {
  std::string text =
      "wind " + shortest(w.lowest) + (w.highest != w.lowest ? " to " + shortest(w.highest) : "") + " m/s";
  if (w.directed)
    text +=
        " from " + shortest(w.fromLow) + (w.fromHigh != w.fromLow ? " to " + shortest(w.fromHigh) : "") + "°";
  return text;
}

std::string scoreText(const RunSummary& summary) {
  const auto& wide = summary.score20;
  const auto& narrow = summary.score15;
  return "score " + fixed(wide.radius(), 0) + " m: " + describeScore(wide) + "; " +
         fixed(narrow.radius(), 0) + " m: " + describeScore(narrow);
}

std::string runText(const RunSettings& s, bool details) {
  const std::string wind = details ? windText(windOverRun(s)) : "wind " + shortest(s.wind) + " m/s";
  return "korvalen-sim: " + shortest(tickTime(s.ticks)) + " s, " + wind + ", target (" + shortest(s.targetX) +
         ", " + shortest(s.targetY) + ")" + (s.pilot ? ", pilot " + s.pilot->identity().shown() : "") +
         (details && s.scenario ? ", scenario " + s.scenario->path : "");
}

// The legs as polylines, one per stretch of finite points, each with its q in data-q
// (no class attribute: some renderers mistake it for a drawing command). A point closer than
// kMinSegment to the last one kept adds nothing that shows and is left out, except
// the last point of a stretch, so that legs still meet.
std::string trackElements(const TrackPlot& track, const View& view) {
  std::string out = "<g id=\"track\" fill=\"none\" stroke-width=\"1.6\" stroke-linejoin=\"round\">\n";
  const auto& points = track.points();
  const auto& legs = track.legs();
  for (std::size_t l = 0; l < legs.size(); ++l) {
    const std::size_t end = l + 1 < legs.size() ? legs[l + 1].firstPoint + 1 : points.size();
    const double q = legs[l].q;
    const bool known = q == 1 || q == 2 || q == 3 || q == 4;
    const std::string colour = known ? kLegColours[int(q) - 1] : kOtherLegColour;
    const std::string open = "<polyline data-q=\"" + shortest(q) + "\" stroke=\"" + colour + "\" points=\"";

    std::string coordinates;
    int count = 0;
    double keptX = 0, keptY = 0;  // last point written (px)
    std::string leftOut;          // last point left out since then, if any
    auto keep = [&](const std::string& point) {
      if (count > 0) coordinates += ' ';
      coordinates += point;
      ++count;
    };
    auto close = [&] {
      if (!leftOut.empty()) keep(leftOut);
      if (count >= 2) out += open + coordinates + "\"/>\n";
      coordinates.clear();
      leftOut.clear();
      count = 0;
    };
    for (std::size_t i = legs[l].firstPoint; i < end; ++i) {
      const auto& p = points[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        close();
        continue;
      }
      const double x = view.toX(p.x), y = view.toY(p.y);
      const std::string point = px(x) + "," + px(y);
      if (count > 0 && std::hypot(x - keptX, y - keptY) < kMinSegment) {
        leftOut = point;
        continue;
      }
      keep(point);
      leftOut.clear();
      keptX = x;
      keptY = y;
    }
    close();
  }
  return out + "</g>\n";
}

std::string targetElements(const RunSettings& s, const View& view) {
  const double x = view.toX(s.targetX), y = view.toY(s.targetY);
  const double half = kSquareHalfSize * view.scale;
  std::string out = "<g id=\"target\">\n";
  out += "<circle id=\"target-circle\" cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"" +
         px(kScoreRadiusWide * view.scale) +
         "\" fill=\"none\" stroke=\"#999999\" stroke-width=\"1\" stroke-dasharray=\"2 3\"/>\n";
  out += "<rect id=\"target-square\" x=\"" + px(x - half) + "\" y=\"" + px(y - half) + "\" width=\"" +
         px(2 * half) + "\" height=\"" + px(2 * half) +
         "\" fill=\"none\" stroke=\"#444444\" stroke-width=\"1\" stroke-dasharray=\"5 3\"/>\n";
  out += "<path id=\"target-point\" d=\"M" + px(x - kCrossHalfSize) + "," + px(y) + "H" +
         px(x + kCrossHalfSize) + "M" + px(x) + "," + px(y - kCrossHalfSize) + "V" + px(y + kCrossHalfSize) +
         "\" stroke=\"#cc0000\" stroke-width=\"2\"/>\n";
  return out + "</g>\n";
}

// The first and last finite points: where the boat started and where it ended.
std::string endElements(const TrackPlot& track, const View& view) {
  std::string out;
  const auto& points = track.points();
  auto marker = [&](const char* id, const TrackPlot::Point& p, const char* fill) {
    out += "<circle id=\"" + std::string(id) + "\" cx=\"" + px(view.toX(p.x)) + "\" cy=\"" +
           px(view.toY(p.y)) + "\" r=\"4\" fill=\"" + fill + "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  };
  auto finite = [](const TrackPlot::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  const auto first = std::find_if(points.begin(), points.end(), finite);
  const auto last = std::find_if(points.rbegin(), points.rend(), finite);
  if (first != points.end()) marker("start", *first, "#ffffff");
  if (last != points.rend()) marker("end", *last, "#000000");
  return out;
}

// The wind blows towards -y: an arrow pointing down, in the plot's top right corner.
// With the details, or in conditions, it turns clockwise by the direction the wind
// came from at the start, and its label gives the wind over the run.
std::string windElements(const RunSettings& s, const View& view, bool details) {
  const double x = view.plotLeft + view.plotWidth - 40;
  const double top = view.plotTop + 8, tip = top + kWindArrowLength;
  if (details || s.conditions.set()) {
    const WindOverRun w = windOverRun(s);
    // The arrow turned about its middle, clockwise on the page as the direction is
    // clockwise from north, each point computed rather than left to a transform.
    const double angle = (w.directed ? w.firstFrom : 0) * std::numbers::pi / 180;
    const double centreY = top + kWindArrowLength / 2;
    const auto at = [&](double px0, double py0) {
      const double dx = px0 - x, dy = py0 - centreY;
      return px(x + dx * std::cos(angle) - dy * std::sin(angle)) + "," +
             px(centreY + dx * std::sin(angle) + dy * std::cos(angle));
    };
    std::string out = "<g id=\"wind\">\n";
    out += "<path d=\"M" + at(x, top) + "L" + at(x, tip - 8) + "\" stroke=\"#333333\" stroke-width=\"2\"/>\n";
    out += "<path d=\"M" + at(x - 6, tip - 10) + "L" + at(x, tip) + "L" + at(x + 6, tip - 10) +
           "Z\" fill=\"#333333\"/>\n";
    out += "<text x=\"" + px(x + 20) + "\" y=\"" + px(tip + 16) + "\" font-size=\"12\" text-anchor=\"end\">" +
           escaped(windText(w)) + "</text>\n";
    return out + "</g>\n";
  }
  std::string out = "<g id=\"wind\">\n";
  out += "<line x1=\"" + px(x) + "\" y1=\"" + px(top) + "\" x2=\"" + px(x) + "\" y2=\"" + px(tip - 8) +
         "\" stroke=\"#333333\" stroke-width=\"2\"/>\n";
  out += "<path d=\"M" + px(x - 6) + "," + px(tip - 10) + "L" + px(x) + "," + px(tip) + "L" + px(x + 6) +
         "," + px(tip - 10) + "Z\" fill=\"#333333\"/>\n";
  out += "<text x=\"" + px(x) + "\" y=\"" + px(tip + 16) +
         "\" font-size=\"12\" text-anchor=\"middle\">wind " + escaped(shortest(s.wind)) + " m/s</text>\n";
  return out + "</g>\n";
}

// Every phase of the run: its target, a cross numbered with the phase, and where the
// track was when the phase began, a diamond numbered alike (the first phase begins at
// the start).
std::string phaseElements(const TrackPlot& track, const RunSummary& summary, const View& view) {
  const auto& phases = summary.phases.phases();
  const auto& points = track.points();
  std::string out = "<g id=\"phases\" font-size=\"12\" font-weight=\"bold\" fill=\"#7a0000\">\n";
  for (std::size_t k = 0; k < phases.size(); ++k) {
    const auto& phase = phases[k];
    const std::string number = std::to_string(k + 1);
    const double x = view.toX(phase.targetX), y = view.toY(phase.targetY);
    std::string cross;
    for (const auto& [command, dx, dy] : {std::tuple{'M', -1, -1}, {'L', 1, 1}, {'M', -1, 1}, {'L', 1, -1}}) {
      cross += command;
      cross += px(x + dx * kPhaseCross);
      cross += ',';
      cross += px(y + dy * kPhaseCross);
    }
    // A white halo under the cross, so that it shows over the track.
    out += "<path d=\"" + cross + "\" stroke=\"#ffffff\" stroke-width=\"5\"/>\n";
    out +=
        "<path data-phase=\"" + number + "\" d=\"" + cross + "\" stroke=\"#7a0000\" stroke-width=\"2.5\"/>\n";
    out += "<text x=\"" + px(x + 7) + "\" y=\"" + px(y - 7) + "\">" + number + "</text>\n";
    // The position where the phase's first tick began.
    const std::size_t at = std::size_t(phase.firstTick - 1);
    if (k == 0 || at >= points.size() || !std::isfinite(points[at].x) || !std::isfinite(points[at].y))
      continue;
    const double bx = view.toX(points[at].x), by = view.toY(points[at].y);
    out += "<path data-phase-start=\"" + number + "\" d=\"M" + px(bx) + "," + px(by - 6) + "L" + px(bx + 6) +
           "," + px(by) + "L" + px(bx) + "," + px(by + 6) + "L" + px(bx - 6) + "," + px(by) +
           "Z\" fill=\"#ffffff\" stroke=\"#7a0000\" stroke-width=\"1.5\"/>\n";
    // Its number on the left, the target's being on the right of its cross.
    out +=
        "<text x=\"" + px(bx - 8) + "\" y=\"" + px(by + 4) + "\" text-anchor=\"end\">" + number + "</text>\n";
  }
  return out + "</g>\n";
}

std::string scaleBarElements(const View& view, double top) {
  const double metres = roundScaleLength(kScaleBarShare * view.plotWidth / view.scale);
  const std::string label = metres >= 1000 ? shortest(metres / 1000) + " km" : shortest(metres) + " m";
  const double x = view.plotLeft, length = metres * view.scale, y = top + 16;
  std::string out = "<g id=\"scale-bar\" stroke=\"#000000\" stroke-width=\"1.5\">\n";
  out += "<path d=\"M" + px(x) + "," + px(y - 5) + "V" + px(y) + "H" + px(x + length) + "V" + px(y - 5) +
         "\" fill=\"none\"/>\n";
  out += "<text x=\"" + px(x + length + 8) + "\" y=\"" + px(y + 4) + "\" font-size=\"12\" stroke=\"none\">" +
         escaped(label) + "</text>\n";
  return out + "</g>\n";
}

std::string keyElements(double top) {
  // The legs, two to a row.
  std::string out = "<g id=\"legend\" font-size=\"12\">\n";
  for (int i = 0; i < 4; ++i) {
    const double x = kSideMargin + (i % 2) * 380, y = top + 40 + (i / 2) * 18;
    out += "<line x1=\"" + px(x) + "\" y1=\"" + px(y - 4) + "\" x2=\"" + px(x + 24) + "\" y2=\"" + px(y - 4) +
           "\" stroke=\"" + kLegColours[i] + "\" stroke-width=\"3\"/>\n";
    out += "<text x=\"" + px(x + 30) + "\" y=\"" + px(y) + "\">" + escaped(kLegNames[i]) + "</text>\n";
  }
  out += "</g>\n";

  // The marks of the target, the start and the end, in one row below.
  const double y = top + 76, mid = y - 4;
  auto label = [&](double x, const char* text) {
    out += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\">" + text + "</text>\n";
  };
  out += "<g id=\"marks-key\" font-size=\"12\">\n";
  double x = kSideMargin + 6;
  out += "<path d=\"M" + px(x - 5) + "," + px(mid) + "H" + px(x + 5) + "M" + px(x) + "," + px(mid - 5) + "V" +
         px(mid + 5) + "\" stroke=\"#cc0000\" stroke-width=\"2\"/>\n";
  label(x + 12, "target");
  x += 80;
  out += "<rect x=\"" + px(x - 6) + "\" y=\"" + px(mid - 6) +
         "\" width=\"12\" height=\"12\" fill=\"none\" stroke=\"#444444\" stroke-dasharray=\"3 2\"/>\n";
  label(x + 12, "its 24 × 24 m square");
  x += 170;
  out += "<circle cx=\"" + px(x) + "\" cy=\"" + px(mid) +
         "\" r=\"6\" fill=\"none\" stroke=\"#999999\" stroke-dasharray=\"2 2\"/>\n";
  label(x + 12, "20 m from it");
  x += 130;
  out +=
      "<circle cx=\"" + px(x) + "\" cy=\"" + px(mid) + "\" r=\"4\" fill=\"#ffffff\" stroke=\"#000000\"/>\n";
  label(x + 10, "start");
  x += 70;
  out +=
      "<circle cx=\"" + px(x) + "\" cy=\"" + px(mid) + "\" r=\"4\" fill=\"#000000\" stroke=\"#000000\"/>\n";
  label(x + 10, "end");
  return out + "</g>\n";
}

}  // namespace

TrackPlot::TrackPlot() {
  const Voilier start;
  points_.push_back({start.x, start.y});
  legs_.push_back({0, start.q});
}

void TrackPlot::restart() {
  // A point that is not finite ends the stretch drawn before the reset.
  const Voilier start;
  points_.push_back({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()});
  points_.push_back({start.x, start.y});
  legs_.push_back({points_.size() - 1, start.q});
}

std::string TrackPlot::svg(const RunSummary& summary, const TrackPlotOptions& options) const {
  const RunSettings& s = summary.settings;
  const View view = options.extent ? viewOf(options.extent->minX, options.extent->maxX, options.extent->minY,
                                            options.extent->maxY)
                                   : makeView(points_, s.targetX, s.targetY);
  const double width = view.plotWidth + 2 * kSideMargin;
  const double keyTop = view.plotTop + view.plotHeight;
  const double height = keyTop + kKeyHeight;
  const std::string heading =
      summary.heading.empty() ? runText(s, options.details) : "korvalen-sim " + summary.heading;
  const std::string score = scoreText(summary);

  std::string out = kXmlDeclaration;
  out += svgOpening(width, height, escaped(heading + "; " + score), "#ffffff");
  out += "<g id=\"heading\">\n";
  out += "<text x=\"" + px(kSideMargin) + "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" +
         escaped(heading) + "</text>\n";
  out += "<text id=\"score\" x=\"" + px(kSideMargin) + "\" y=\"46\" font-size=\"14\">" + escaped(score) +
         "</text>\n";
  out += "</g>\n";
  out += "<rect id=\"plot-frame\" x=\"" + px(view.plotLeft) + "\" y=\"" + px(view.plotTop) + "\" width=\"" +
         px(view.plotWidth) + "\" height=\"" + px(view.plotHeight) +
         "\" fill=\"#f4f8fb\" stroke=\"#cccccc\" stroke-width=\"1\"/>\n";
  // A given extent cuts what lies beyond it at the plot's frame.
  if (options.extent)
    out += "<clipPath id=\"plot-clip\"><rect x=\"" + px(view.plotLeft) + "\" y=\"" + px(view.plotTop) +
           "\" width=\"" + px(view.plotWidth) + "\" height=\"" + px(view.plotHeight) +
           "\"/></clipPath>\n<g clip-path=\"url(#plot-clip)\">\n";
  out += targetElements(s, view);
  out += trackElements(*this, view);
  out += endElements(*this, view);
  if (options.details && summary.tracksPhases) out += phaseElements(*this, summary, view);
  if (options.extent) out += "</g>\n";
  out += windElements(s, view, options.details);
  out += scaleBarElements(view, keyTop);
  out += keyElements(keyTop);
  return out + "</svg>\n";
}

}  // namespace engine
