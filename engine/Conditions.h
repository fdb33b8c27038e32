#pragma once

// The conditions a run sails in besides the wind's speed: the wind's direction with
// its shifts, shifts of the wind's speed, and a water current; and the random numbers
// of their own that the shifts draw. docs/conditions.md tells the model.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "boat/Voilier.h"

namespace engine {

/// The conditions of a run, as its inputs give them. The defaults are the still water
/// and the north wind of the boat's own model: with them nothing changes in a run.
struct ConditionSettings {
  double windDirection = 0;   ///< Mean direction the wind comes from, clockwise from north (deg)
  double directionSigma = 0;  ///< Shifts of the direction: standard deviation (deg); 0: none
  double directionTau = 0;    ///< Shifts of the direction: time constant (s)
  double speedSigma = 0;      ///< Shifts of the wind's speed: standard deviation (m/s); 0: none
  double speedTau = 0;        ///< Shifts of the wind's speed: time constant (s)
  double currentX = 0;        ///< Current towards east (m/s)
  double currentY = 0;        ///< Current towards north (m/s)
  std::uint64_t seed = 0;     ///< The shifts' random numbers: the seed of their key
  std::int64_t run = 0;       ///< The shifts' random numbers: the run of a sweep (from 0), the rest of their key

  /// Whether any condition differs from the default (the seed and the run alone do not
  /// change a run).
  bool set() const {
    return windDirection != 0 || directionSigma != 0 || speedSigma != 0 || currentX != 0 || currentY != 0;
  }
};

/// Reads the value of one condition's option into `settings`: `option` is one of
/// --wind-direction DEG, --wind-direction-shift SIGMA_DEG,TAU_S, --wind-speed-shift
/// SIGMA,TAU_S, --current X,Y or --seed N (the table of run inputs gives the ranges).
/// Returns what is wrong with the value, empty when nothing; false in `known` for an
/// option that is none of these.
std::string readConditionOption(std::string_view option, std::string_view value, ConditionSettings& settings,
                                bool& known);

/// A condition set that cannot be read; the message names the file and the line.
class ConditionSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads a condition set: a text file with one condition a line, its option's name
/// without the dashes, a space and its value as the option takes it:
///
///     # shifty: the wind swings by 10 degrees over a minute, over a tide
///     wind-direction-shift 10,60
///     current 0.15,0
///
/// Empty lines and lines starting with '#' are left out. The conditions that the file
/// does not name keep their values in `settings`. Throws ConditionSetError.
void readConditionSet(const std::string& path, ConditionSettings& settings);

/// The conditions as a summary names them ("wind from 30 deg, shifts 10 deg over 60 s,
/// current 0.15,0 m/s, seed 7"); empty when none is set and the seed is 0.
std::string conditionsText(const ConditionSettings& settings);

/// Random numbers of the conditions' own, counter-based: number `counter` of a key is
/// a function of the key and the counter alone, so that any run of a sweep, on any
/// worker, in any shard, draws its numbers without drawing those of other runs. The key
/// is (seed, run, stream), mixed by SplitMix64's finaliser; number `counter` is that
/// finaliser applied to key + (counter + 1) x 0x9E3779B97F4A7C15, as SplitMix64's
/// sequence from the key gives it.
class ConditionRandom {
 public:
  ConditionRandom() = default;
  ConditionRandom(std::uint64_t seed, std::int64_t run, std::uint64_t stream);

  /// 64 random bits, number `counter` of the key.
  std::uint64_t bits(std::uint64_t counter) const { return mix(key_ + (counter + 1) * kGolden); }

  /// Standard normal variate number k, by the ziggurat method of Marsaglia and Tsang
  /// (128 layers, in Doornik's form, exact: a rejection method). It takes numbers
  /// 256 k, 256 k + 1, ... as it needs them, one in nearly every case; each gives a
  /// layer from its low 7 bits and a uniform in (-1, 1) from its high 53.
  double normal(std::uint64_t k) const {
    // The first number, within the part of its layer wholly under the density: taken,
    // here, at nearly every call; the rest of the method out of line.
    const std::uint64_t b = bits(k << 8);
    const auto i = std::size_t(b & (kZigguratLayers - 1));
    const double u = 2 * unitInterval(b) - 1;  // (-1, 1]
    if (std::fabs(u) < kZiggurat.inner[i]) return u * kZiggurat.x[i];
    return normalBeyondTheFirst(k);
  }

  /// A uniform in (0, 1] from the high 53 bits of a number.
  static double unitInterval(std::uint64_t bits) { return double((bits >> 11) + 1) * 0x1p-53; }

  /// The ziggurat of the standard normal density: 128 layers of equal area, their
  /// right edges x[i] (x[0] the base's equivalent width, x[128] = 0) and the share of
  /// each layer that lies wholly under the density, x[i + 1] / x[i].
  static constexpr int kZigguratLayers = 128;
  struct Ziggurat {
    double x[kZigguratLayers + 1];
    double inner[kZigguratLayers];
    Ziggurat();
  };
  static const Ziggurat kZiggurat;

  /// SplitMix64's finaliser: a bijection of 64-bit words that mixes every bit.
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

 private:
  // normal() past its first number: the whole method from number 256 k.
  double normalBeyondTheFirst(std::uint64_t k) const;

  static constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15u;
  std::uint64_t key_ = 0;
};

/// Degrees to radians, in double: the conditions are new to the boat's model and take
/// no single-precision pi.
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

/// sin s and cos s of a short angle, |s| <= kShortAngle (rad), in a few
/// multiplications: the shifts of the wind's direction turn its sine and cosine by
/// them at every tick.
constexpr double kShortAngle = 0.785398163397448279;  // pi/4
struct ShortSineCosine {
  double sin, cos;
};
inline ShortSineCosine shortSineCosine(double s) {
  // sin s = s + s^3 (S1 + z S2 + ... + z^5 S6) and cos s = 1 - z/2 + z^2 (C1 + ... + z^5 C6),
  // z = s^2: minimax polynomials on [-pi/4, pi/4], within an ulp or so of the true
  // values there. Written out, the same operations on every machine.
  constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                   S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                   S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                   C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                   C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  const double z = s * s;
  const double sinTail = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  const double cosTail = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  // 1 - z/2 loses the last bits of z/2 past 0.3 rad; a quarter of |s|, cut to its
  // leading 21 bits so that 1 - q is exact, takes that much of z/2 first.
  double q = 0;
  if (std::fabs(s) >= 0.3) {
    q = std::fabs(s) > 0.78125 ? 0.28125
                               : std::bit_cast<double>(std::bit_cast<std::uint64_t>(0.25 * std::fabs(s)) &
                                                       0xFFFFFFFF00000000u);
  }
  return {s + s * z * (S1 + z * sinTail), (1 - q) - ((0.5 * z - q) - z * cosTail)};
}

/// An Ornstein-Uhlenbeck process of standard deviation sigma and time constant tau,
/// sampled exactly every dt seconds: x' = x e^(-dt/tau) + sigma sqrt(1 - e^(-2 dt/tau)) z,
/// with z standard normal. Its value keeps its stationary spread sigma, and its
/// autocorrelation at lag t is e^(-t/tau), whatever dt.
struct OrnsteinUhlenbeck {
  double decay = 1;   ///< e^(-dt/tau)
  double spread = 0;  ///< sigma sqrt(1 - e^(-2 dt/tau))

  OrnsteinUhlenbeck() = default;
  OrnsteinUhlenbeck(double sigma, double tau, double dt);

  /// The value dt after x, with the standard normal variate z.
  double next(double x, double z) const { return x * decay + spread * z; }
};

/// The conditions of a run as they stand: the mean direction and the current (which a
/// scenario may change), the shifts of the direction and of the speed, and the ticks
/// drawn for. A plain value: a copy of a run copies them.
///
/// Before tick n the run calls advance(), which draws the tick's shifts: normal
/// variate n of stream 0 moves the direction, normal variate n of stream 1 the speed.
/// Both shifts start at 0, the mean.
class Conditions {
 public:
  /// No conditions: the north wind over still water.
  Conditions() = default;
  /// The conditions that `settings` set, for steps of dt seconds. `changed`: a
  /// scenario changes the direction or the current during the run, so the run sails
  /// with a flow even when the settings set none.
  Conditions(const ConditionSettings& settings, double dt, bool changed);

  /// Whether the run sails with a flow (a condition set, or one a scenario changes):
  /// when not, its ticks are the boat's own, bit for bit.
  bool active() const { return active_; }

  /// Draws the shifts of the next tick and sets its flow.
  void advance();

  /// The flow of the tick, for the boat's step; null when not active.
  const Flow* flow() const { return active_ ? &flow_ : nullptr; }

  /// The wind speed that the repaints write into V, from the set wind (m/s): the set
  /// wind itself without shifts of the speed; with them, the set wind plus its shift,
  /// never below 0.
  double windSpeed(double wind) const { return speedShifts_ ? std::max(0.0, wind + speedShift_) : wind; }

  /// The wind speed that the repaints before the next tick write into V, from the set
  /// wind (m/s): windSpeed() as the next advance() will leave it, computed now from
  /// the counter's numbers, changing nothing. For a front-end whose repaints come
  /// between the ticks (the window): they write what a run's repaints write before
  /// the same tick.
  double nextWindSpeed(double wind) const {
    return speedShifts_ ? std::max(0.0, wind + nextSpeedShift()) : wind;
  }

  /// The direction the wind comes from at the last tick drawn (deg, clockwise from
  /// north; not brought into [0, 360)).
  double windDirection() const { return direction_ + directionShift_; }
  double currentX() const { return flow_.currentX; }  ///< (m/s)
  double currentY() const { return flow_.currentY; }  ///< (m/s)
  /// Ticks drawn for.
  std::int64_t ticks() const { return counter_; }

  /// The mean direction, without its shift (deg).
  double meanDirection() const { return direction_; }

  /// A change of the mean direction (deg) or of the current (m/s): a scenario's, or a
  /// front-end's between ticks. The run sails with a flow from then on, even at the
  /// defaults.
  void setWindDirection(double degrees);
  void setCurrent(double x, double y);

 private:
  void updateFlow();
  void setMeanDirection(double degrees);
  // The shift of the speed at the next tick, from the counter's numbers.
  double nextSpeedShift() const;

  ConditionRandom directionRandom_, speedRandom_;
  OrnsteinUhlenbeck directionProcess_, speedProcess_;
  bool active_ = false;
  bool directionShifts_ = false, speedShifts_ = false;
  double direction_ = 0;       // mean direction (deg)
  double sinMean_ = 0, cosMean_ = 1;  // of the mean direction
  double directionShift_ = 0;  // (deg)
  double speedShift_ = 0;      // (m/s)
  std::int64_t counter_ = 0;   // ticks drawn for
  Flow flow_;
};

inline void Conditions::advance() {
  if (speedShifts_) speedShift_ = nextSpeedShift();
  ++counter_;
  const auto n = std::uint64_t(counter_);
  if (directionShifts_) {
    directionShift_ = directionProcess_.next(directionShift_, directionRandom_.normal(n));
    updateFlow();
  }
}

inline void Conditions::updateFlow() {
  const double shift = directionShift_ * kRadiansPerDegree;
  flow_.windFrom = windDirection() * kRadiansPerDegree;
  if (std::fabs(shift) <= kShortAngle) {
    // sin(M + s) and cos(M + s) from those of the mean M, kept, and those of the
    // shift s, short: this runs at every tick of a shifting wind.
    const ShortSineCosine s = shortSineCosine(shift);
    flow_.sinWindFrom = sinMean_ * s.cos + cosMean_ * s.sin;
    flow_.cosWindFrom = cosMean_ * s.cos - sinMean_ * s.sin;
  } else {
    flow_.sinWindFrom = std::sin(flow_.windFrom);
    flow_.cosWindFrom = std::cos(flow_.windFrom);
  }
}

}  // namespace engine
