#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boat/Voilier.h"
#include "engine/RunSettings.h"
#include "engine/RunSummary.h"

namespace engine {

/// The area a plot shows, in metres: plots of one area are drawn at one scale, so that
/// plots side by side compare.
struct PlotExtent {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;  ///< (m), min below max
};

/// How a track is drawn besides its defaults; the defaults draw it as ever.
struct TrackPlotOptions {
  /// The area shown, the track cut at its edges; none: the track and the target, with
  /// a margin, each plot at its own scale.
  std::optional<PlotExtent> extent;
  /// The run drawn as it went: every target a scenario moved it to, each phase's start
  /// on the track and its target numbered; in the heading and by the wind arrow, the
  /// wind's speeds over the run rather than the first, and in conditions the direction
  /// it came from (its range when a scenario turns it), the arrow turned with it.
  bool details = false;
};

/// The track of a run seen from above, kept point by point while the run goes and
/// drawn as SVG at the end: each leg of the circuit in the colour of its q, the
/// target with the circuit's 24 x 24 square and the 20 m circle, the wind direction,
/// a scale bar, and the score in the title. North is up.
class TrackPlot {
 public:
  /// Starts the track at the boat's starting position.
  TrackPlot();

  /// Adds the position at the end of the next tick; q marks the leg.
  void add(const Voilier& etat) {
    if (etat.q != legs_.back().q) legs_.push_back({points_.size() - 1, etat.q});
    points_.push_back({etat.x, etat.y});
  }

  /// The boat was reset: its track starts again at the starting position, apart from
  /// the track before.
  void restart();

  /// The drawing, as a whole SVG document. Its heading is the summary's, or the run's
  /// settings when the summary has none.
  std::string svg(const RunSummary& summary, const TrackPlotOptions& options = {}) const;

  struct Point {
    float x, y;  ///< Position (m)
  };
  struct Leg {
    std::size_t firstPoint;  ///< Index of the point where the leg begins
    double q;                ///< Leg of the circuit, 1 to 4
  };
  const std::vector<Point>& points() const { return points_; }
  const std::vector<Leg>& legs() const { return legs_; }

 private:
  // A leg starts at the position where the tick that changed q began: that tick
  // already steers for the new leg.
  std::vector<Point> points_;
  std::vector<Leg> legs_;
};

}  // namespace engine
