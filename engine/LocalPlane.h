#pragma once

namespace engine {

/// A point of a local plane (m): x towards the east, y towards the north.
struct PlanePoint {
  double x = 0;  ///< East of the plane's origin (m)
  double y = 0;  ///< North of the plane's origin (m)
};

/// WGS84 degrees to metres on a plane at an origin: a degree north is the meridional
/// radius of curvature there times π/180, a degree east the prime-vertical radius times
/// the cosine of the latitude and π/180. Over the few hundred metres of a task the
/// plane is within a few centimetres of the ellipsoid; a sphere is not (its one radius
/// is off by up to 0.6 % north–south), enough to move a boat across a 15 m circle by a
/// sample.
class LocalPlane {
 public:
  /// The plane at latitude `latitude`, longitude `longitude` (degrees).
  LocalPlane(double latitude, double longitude);

  /// The point at `latitude`, `longitude` (degrees).
  PlanePoint toPlane(double latitude, double longitude) const;

  double metresPerDegreeNorth() const { return metresPerDegreeNorth_; }  ///< (m/°)
  double metresPerDegreeEast() const { return metresPerDegreeEast_; }    ///< (m/°)

 private:
  double originLatitude_;        ///< (°)
  double originLongitude_;       ///< (°)
  double metresPerDegreeNorth_;  ///< Meridional radius of curvature times π/180 (m/°)
  double metresPerDegreeEast_;   ///< Prime-vertical radius times cos(latitude) times π/180 (m/°)
};

}  // namespace engine
