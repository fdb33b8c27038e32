#include "engine/LocalPlane.h"

#include <cmath>
#include <numbers>

namespace engine {

namespace {
// WGS84's ellipsoid: the semi-major axis (m) and the flattening.
constexpr double kWgs84SemiMajorAxis = 6378137.0;
constexpr double kWgs84Flattening = 1 / 298.257223563;
constexpr double kRadiansPerDegree = std::numbers::pi / 180;
}  // namespace

LocalPlane::LocalPlane(double latitude, double longitude)
    : originLatitude_(latitude), originLongitude_(longitude) {
  // The two radii of curvature at the origin's latitude: M along the meridian,
  // N across it, from the first eccentricity squared e² = f (2 − f).
  const double e2 = kWgs84Flattening * (2 - kWgs84Flattening);
  const double sinLatitude = std::sin(latitude * kRadiansPerDegree);
  const double w2 = 1 - e2 * sinLatitude * sinLatitude;
  const double meridional = kWgs84SemiMajorAxis * (1 - e2) / (w2 * std::sqrt(w2));
  const double primeVertical = kWgs84SemiMajorAxis / std::sqrt(w2);
  metresPerDegreeNorth_ = meridional * kRadiansPerDegree;
  metresPerDegreeEast_ = primeVertical * std::cos(latitude * kRadiansPerDegree) * kRadiansPerDegree;
}

PlanePoint LocalPlane::toPlane(double latitude, double longitude) const {
  return {(longitude - originLongitude_) * metresPerDegreeEast_,
          (latitude - originLatitude_) * metresPerDegreeNorth_};
}

}  // namespace engine
