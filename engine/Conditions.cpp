#include "engine/Conditions.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/NumberText.h"
#include "engine/OptionLines.h"
#include "engine/QuotedText.h"
#include "engine/RunInputs.h"
#include "engine/TextInput.h"

namespace engine {

namespace {


// The streams of the shifts of the direction and of the speed.
constexpr std::uint64_t kDirectionStream = 0;
constexpr std::uint64_t kSpeedStream = 1;

// The ziggurat's base layer ends at kZigguratTail, beyond which the tail is drawn
// apart, and its layers have the area kZigguratArea (Marsaglia and Tsang, 2000; the
// constants as Doornik, 2005, gives them).
constexpr double kZigguratTail = 3.442619855899;
constexpr double kZigguratArea = 9.91256303526217e-3;
constexpr int kZigguratLayers = ConditionRandom::kZigguratLayers;

// Largest condition set read.
constexpr std::size_t kMaxConditionSetMegabytes = 1;

// One value of an input, checked against its range: what is wrong, empty if nothing.
std::string readValue(Input input, std::string_view text, double& value) {
  return problemText(runInput(input), readNumber(runInput(input), text, value), quoted(text));
}

// Two values "A,B" of two inputs.
std::string readPair(Input first, Input second, std::string_view text, double& a, double& b,
                     std::string_view form) {
  const auto parts = splitFields(text, ",");
  if (parts.size() != 2) return "expected " + std::string(form) + ", got " + quoted(text);
  std::string problem = readValue(first, parts[0], a);
  return problem.empty() ? readValue(second, parts[1], b) : problem;
}

}  // namespace

std::string readConditionOption(std::string_view option, std::string_view value, ConditionSettings& settings,
                                bool& known) {
  known = true;
  const auto is = [&](Input input) { return option == runInput(input).option; };
  if (is(Input::kWindDirection)) return readValue(Input::kWindDirection, value, settings.windDirection);
  if (is(Input::kDirectionSigma))
    return readPair(Input::kDirectionSigma, Input::kDirectionTau, value, settings.directionSigma,
                    settings.directionTau, "SIGMA_DEG,TAU_S");
  if (is(Input::kSpeedSigma))
    return readPair(Input::kSpeedSigma, Input::kSpeedTau, value, settings.speedSigma, settings.speedTau,
                    "SIGMA,TAU_S");
  if (is(Input::kCurrentX))
    return readPair(Input::kCurrentX, Input::kCurrentY, value, settings.currentX, settings.currentY, "X,Y");
  if (is(Input::kSeed)) {
    std::int64_t seed = 0;
    const ValueProblem problem = readWhole(runInput(Input::kSeed), value, seed);
    settings.seed = std::uint64_t(seed);
    return problemText(runInput(Input::kSeed), problem, quoted(value));
  }
  known = false;
  return {};
}

void readConditionSet(const std::string& path, ConditionSettings& settings) {
  readOptionLines<ConditionSetError>(
      path, kMaxConditionSetMegabytes, "condition",
      "wind-direction, wind-direction-shift, wind-speed-shift, current or seed",
      [&](std::string_view option, std::string_view value, bool& known) {
        return readConditionOption(option, value, settings, known);
      });
}

std::string conditionsText(const ConditionSettings& settings) {
  std::vector<std::string> parts;
  if (settings.windDirection != 0) parts.push_back("wind from " + shortest(settings.windDirection) + " deg");
  if (settings.directionSigma != 0)
    parts.push_back("direction shifts " + shortest(settings.directionSigma) + " deg over " +
                    shortest(settings.directionTau) + " s");
  if (settings.speedSigma != 0)
    parts.push_back("speed shifts " + shortest(settings.speedSigma) + " m/s over " +
                    shortest(settings.speedTau) + " s");
  if (settings.currentX != 0 || settings.currentY != 0)
    parts.push_back("current " + shortest(settings.currentX) + "," + shortest(settings.currentY) + " m/s");
  if (settings.set() || settings.seed != 0) parts.push_back("seed " + std::to_string(settings.seed));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

ConditionRandom::ConditionRandom(std::uint64_t seed, std::int64_t run, std::uint64_t stream)
    : key_(mix(mix(mix(seed + kGolden) + std::uint64_t(run)) + stream)) {}

ConditionRandom::Ziggurat::Ziggurat() {
  double f = std::exp(-0.5 * kZigguratTail * kZigguratTail);
  x[0] = kZigguratArea / f;
  x[1] = kZigguratTail;
  x[kZigguratLayers] = 0;
  for (int i = 2; i < kZigguratLayers; ++i) {
    x[i] = std::sqrt(-2 * std::log(kZigguratArea / x[i - 1] + f));
    f = std::exp(-0.5 * x[i] * x[i]);
  }
  for (int i = 0; i < kZigguratLayers; ++i) inner[i] = x[i + 1] / x[i];
}

const ConditionRandom::Ziggurat ConditionRandom::kZiggurat;

double ConditionRandom::normalBeyondTheFirst(std::uint64_t k) const {
  // The first number again, rejected again: the method as a whole, number by number.
  std::uint64_t counter = k << 8;
  for (;;) {
    const std::uint64_t b = bits(counter++);
    const int i = int(b & (kZigguratLayers - 1));
    const double u = 2 * unitInterval(b) - 1;  // (-1, 1]
    // Within the part of the layer wholly under the density: taken (nearly always).
    if (std::fabs(u) < kZiggurat.inner[i]) return u * kZiggurat.x[i];
    // The base layer's overhang is the tail beyond kZigguratTail.
    if (i == 0) {
      double x, y;
      do {
        x = std::log(unitInterval(bits(counter++))) / kZigguratTail;
        y = std::log(unitInterval(bits(counter++)));
      } while (-2 * y < x * x);
      return u < 0 ? x - kZigguratTail : kZigguratTail - x;
    }
    // The wedge of layer i: taken under the density.
    const double x = u * kZiggurat.x[i];
    const double f0 = std::exp(-0.5 * (kZiggurat.x[i] * kZiggurat.x[i] - x * x));
    const double f1 = std::exp(-0.5 * (kZiggurat.x[i + 1] * kZiggurat.x[i + 1] - x * x));
    if (f1 + unitInterval(bits(counter++)) * (f0 - f1) < 1.0) return x;
  }
}

void Conditions::setMeanDirection(double degrees) {
  direction_ = degrees;
  sinMean_ = std::sin(degrees * kRadiansPerDegree);
  cosMean_ = std::cos(degrees * kRadiansPerDegree);
}

OrnsteinUhlenbeck::OrnsteinUhlenbeck(double sigma, double tau, double dt)
    : decay(std::exp(-dt / tau)), spread(sigma * std::sqrt(1 - std::exp(-2 * dt / tau))) {}

Conditions::Conditions(const ConditionSettings& settings, double dt, bool changed)
    : directionRandom_(settings.seed, settings.run, kDirectionStream),
      speedRandom_(settings.seed, settings.run, kSpeedStream),
      active_(settings.set() || changed),
      directionShifts_(settings.directionSigma != 0),
      speedShifts_(settings.speedSigma != 0) {
  setMeanDirection(settings.windDirection);
  if (directionShifts_)
    directionProcess_ = OrnsteinUhlenbeck(settings.directionSigma, settings.directionTau, dt);
  if (speedShifts_) speedProcess_ = OrnsteinUhlenbeck(settings.speedSigma, settings.speedTau, dt);
  flow_.currentX = settings.currentX;
  flow_.currentY = settings.currentY;
  updateFlow();
}

// One function for advance() and nextWindSpeed(): the shift that a repaint writes is
// the one the tick then draws, bit for bit.
double Conditions::nextSpeedShift() const {
  return speedProcess_.next(speedShift_, speedRandom_.normal(std::uint64_t(counter_ + 1)));
}

void Conditions::setWindDirection(double degrees) {
  active_ = true;
  setMeanDirection(degrees);
  updateFlow();
}

void Conditions::setCurrent(double x, double y) {
  active_ = true;
  flow_.currentX = x;
  flow_.currentY = y;
}

}  // namespace engine
