/*
 * Simulates noisy sensors over the boat's true state, and names, reads and prints their settings.
 * Settings come from three built-in profiles or from a profile file of option lines. The kFigures
 * table maps each input to its SensorSettings member, so set, figures and option parsing share one
 * list. Sensors::read runs each tick: it stores the true position in a power-of-two ring and, when
 * a GPS fix falls due lagTicks_ ticks earlier, produces that fix with noise and an occasional
 * glitch. The other readings are only snapshotted, and formReadings builds them when asked, from
 * one generator stream per sensor with each draw indexed by the tick. state and setState save and
 * restore all of this as raw bytes.
 */
#include "engine/Sensors.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/NumberText.h"
#include "engine/OptionLines.h"
#include "engine/QuotedText.h"
#include "engine/RunInputs.h"
#include "engine/RunSettings.h"
#include "engine/TextInput.h"

namespace engine {

namespace {

// The sensors' streams of the conditions' generator, after the shifts' 0 and 1.
enum Stream : std::uint64_t {
  // Each sensor draws from its own stream, indexed by tick, so turning one sensor's noise on or
  // off leaves the other sensors' draws unchanged.
  kGpsXStream = 2,
  kGpsYStream,
  kGlitchStream,
  kGlitchAngleStream,
  kCompassStream,
  kGyroStream,
  kSpeedStream,
  kVaneStream,
  kAnemometerStream,
  kHeelStream,
};

// Largest profile file read.
constexpr std::size_t kMaxProfileMegabytes = 1;

// A uniform in [0, 1) from the high 53 bits of a number.
double unitInterval(std::uint64_t bits) { return double(bits >> 11) * 0x1p-53; }

// The figures' inputs, in the table's order, with their members.
struct Figure {
  Input input;
  double SensorSettings::*member;
};
// figures() returns values in this order, and set() compares every entry here against a default
// SensorSettings.
constexpr Figure kFigures[] = {
    {Input::kGpsRate, &SensorSettings::gpsRate},
    {Input::kGpsNoise, &SensorSettings::gpsNoise},
    {Input::kGpsLag, &SensorSettings::gpsLag},
    {Input::kGlitchChance, &SensorSettings::glitchChance},
    {Input::kGlitchSize, &SensorSettings::glitchSize},
    {Input::kCompassNoise, &SensorSettings::compassNoise},
    {Input::kCompassBias, &SensorSettings::compassBias},
    {Input::kGyroNoise, &SensorSettings::gyroNoise},
    {Input::kSpeedNoise, &SensorSettings::speedNoise},
    {Input::kVaneNoise, &SensorSettings::vaneNoise},
    {Input::kAnemometerNoise, &SensorSettings::anemometerNoise},
    {Input::kHeelNoise, &SensorSettings::heelNoise},
};

// An empty result means the value was read into value; readSensorOption relies on this.
std::string readValue(Input input, std::string_view text, double& value) {
  return problemText(runInput(input), readNumber(runInput(input), text, value), quoted(text));
}

// The profiles the program knows by name; docs/sensors.md and examples/sensors give
// their sources.
SensorSettings typicalProfile() {
  // Each profile starts from a default SensorSettings, so a figure it does not set, such as the
  // glitch chance here, keeps the ideal default.
  SensorSettings s;
  s.profile = "typical";
  s.gpsRate = 5;
  s.gpsNoise = 1.7;
  s.gpsLag = 0.1;
  s.compassNoise = 1;
  s.compassBias = 2;
  s.gyroNoise = 0.05;
  s.speedNoise = 0.1;
  s.vaneNoise = 3;
  s.anemometerNoise = 0.3;
  s.heelNoise = 0.5;
  return s;
}

SensorSettings poorProfile() {
  SensorSettings s;
  s.profile = "poor";
  s.gpsRate = 1;
  s.gpsNoise = 4;
  s.gpsLag = 0.5;
  s.glitchChance = 0.01;
  s.glitchSize = 20;
  s.compassNoise = 5;
  s.compassBias = 10;
  s.gyroNoise = 0.3;
  s.speedNoise = 0.3;
  s.vaneNoise = 8;
  s.anemometerNoise = 1;
  s.heelNoise = 2;
  return s;
}

}  // namespace

// The profile name and pilotSeesTruth are not compared, so ideal figures with the pilot seeing the
// truth still count as unset.
bool SensorSettings::set() const {
  const SensorSettings ideal;
  for (const Figure& figure : kFigures)
    if (this->*figure.member != ideal.*figure.member) return true;
  return false;
}

std::vector<double> SensorSettings::figures() const {
  std::vector<double> values;
  for (const Figure& figure : kFigures) values.push_back(this->*figure.member);
  return values;
}

bool namedSensorProfile(std::string_view name, SensorSettings& settings) {
  // pilotSeesTruth is chosen apart from the profile, so it survives the profile's replacement.
  const bool pilotSeesTruth = settings.pilotSeesTruth;
  if (name == "ideal")
    settings = SensorSettings();
  else if (name == "typical")
    settings = typicalProfile();
  else if (name == "poor")
    settings = poorProfile();
  else
    return false;
  settings.pilotSeesTruth = pilotSeesTruth;
  return true;
}

std::string readSensorOption(std::string_view option, std::string_view value, SensorSettings& settings,
                             bool& known) {
  // Set first, so the early returns of the glitch branch keep it true.
  known = true;
  // gps-glitch takes both figures at once: "0.01,20" sets a chance of 0.01 and a size of 20. The
  // size is read only when the chance was read.
  if (option == runInput(Input::kGlitchChance).option) {
    const auto parts = splitFields(value, ",");
    if (parts.size() != 2) return "expected P,SIZE, got " + quoted(value);
    std::string problem = readValue(Input::kGlitchChance, parts[0], settings.glitchChance);
    return problem.empty() ? readValue(Input::kGlitchSize, parts[1], settings.glitchSize) : problem;
  }
  // Options are matched by a linear scan over the table.
  for (const Figure& figure : kFigures)
    if (option == runInput(figure.input).option) return readValue(figure.input, value, settings.*figure.member);
  known = false;
  return {};
}

void readSensorProfile(const std::string& profile, SensorSettings& settings) {
  // A built-in name wins over a file of the same name.
  if (namedSensorProfile(profile, settings)) return;
  const bool pilotSeesTruth = settings.pilotSeesTruth;
  // read starts from the defaults, so a file lists only the figures it changes. settings is
  // overwritten only after the whole file has been read, so if readOptionLines throws, settings
  // stays as it was.
  SensorSettings read;
  readOptionLines<SensorProfileError>(
      profile, kMaxProfileMegabytes, "sensor figure",
      "gps-rate, gps-noise, gps-lag, gps-glitch, compass-noise, compass-bias, gyro-noise, speed-noise, "
      "vane-noise, anemometer-noise or heel-noise",
      [&](std::string_view option, std::string_view value, bool& known) {
        return readSensorOption(option, value, read, known);
      });
  settings = read;
  settings.profile = profile;
  settings.pilotSeesTruth = pilotSeesTruth;
}

std::string sensorsText(const SensorSettings& s) {
  // Ideal figures give an empty text, even when the pilot sees the truth.
  if (!s.set()) return {};
  std::string text = s.profile + ": GPS " + shortest(s.gpsRate) + " Hz, noise " + shortest(s.gpsNoise) +
                     " m, lag " + shortest(s.gpsLag) + " s";
  if (s.glitchChance != 0)
    text += ", glitches " + shortest(s.glitchChance) + " of " + shortest(s.glitchSize) + " m";
  text += "; compass noise " + shortest(s.compassNoise) + " deg, bias " + shortest(s.compassBias) +
          " deg; gyro " + shortest(s.gyroNoise) + " deg/s; speed " + shortest(s.speedNoise) + " m/s; vane " +
          shortest(s.vaneNoise) + " deg, anemometer " + shortest(s.anemometerNoise) + " m/s; heel " +
          shortest(s.heelNoise) + " deg";
  if (s.pilotSeesTruth) text += "; the pilot sees the truth";
  return text;
}

// Replaces every character outside the kept set with '_': "my profile.txt" becomes
// "my_profile.txt", each byte of a multi-byte character becomes its own '_', and an empty name
// becomes "_".
std::string sensorProfileWord(const std::string& profile) {
  std::string word = profile;
  for (char& c : word) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '/' || c == '-';
    if (!kept) c = '_';
  }
  return word.empty() ? std::string("_") : word;
}

namespace {

// The apparent wind of a boat heading theta at v, heeling phi, with its leeway derive
// in the wind V.
ApparentWind apparentWindOf(double theta, double v, double phi, double derive, double V, const Flow* flow) {
  // Without a flow there is no current and the wind comes from north.
  const double cx = flow ? flow->currentX : 0;
  const double cy = flow ? flow->currentY : 0;
  // The north wind without a flow: sin 0 and cos 0, without their cost.
  const double sinD = flow ? std::sin(flow->windFrom) : 0;
  const double cosD = flow ? std::cos(flow->windFrom) : 1;
  // The boat's velocity over the ground, as the step moves it.
  const double boatX = v * std::cos(theta) - derive * V * sinD + cx;
  const double boatY = v * std::sin(theta) - derive * V * cosD + cy;
  // Where the apparent wind comes from: minus (true wind - boat's velocity).
  const double fromX = V * sinD + boatX;
  const double fromY = V * cosD + boatY;
  // Along the bow and to port, the sideways part seen in the heeled deck's plane.
  const double a = fromX * std::cos(theta) + fromY * std::sin(theta);
  // With no flow, theta 0, v 2, V 5, no leeway and no heel: fromX is 2 and fromY is 5. So a is 2
  // and b is 5, giving an angle of atan2(5,2), about 1.19 rad, and a speed of about 5.39. As the
  // heel grows, cos(phi) shrinks the crosswise part, down to zero at 90 degrees.
  const double b = (-fromX * std::sin(theta) + fromY * std::cos(theta)) * std::cos(phi);
  return {std::atan2(b, a), std::sqrt(a * a + b * b)};
}

}  // namespace

ApparentWind apparentWind(const Voilier& etat, const Flow* flow) {
  return apparentWindOf(etat.theta, etat.v, etat.phi, etat.derive, etat.V, flow);
}

// Every reading is fresh and stamped with the same time, and the position has no lag.
SensorReadings truthReadings(const Voilier& etat, const Flow* flow, double time) {
  const ApparentWind wind = apparentWind(etat, flow);
  const auto truth = [time](double value) { return Reading{value, time, true}; };
  return {truth(double(etat.x)),     truth(double(etat.y)),     truth(double(etat.theta)),
          truth(double(etat.omega)), truth(double(etat.v)),     truth(wind.angle),
          truth(wind.speed),         truth(double(etat.phi))};
}

// Angles are converted to radians once here. The lag is rounded to whole ticks: 0.1 s gives 1 tick
// and 0.5 s gives 5 ticks at 10 ticks per second.
Sensors::Sensors(const SensorSettings& s, std::uint64_t seed, std::int64_t run)
    : active_(s.set()),
      pilotSeesTruth_(s.pilotSeesTruth),
      gpsRate_(s.gpsRate),
      gpsNoise_(s.gpsNoise),
      glitchChance_(s.glitchChance),
      glitchSize_(s.glitchSize),
      compassNoise_(s.compassNoise * kRadiansPerDegree),
      compassBias_(s.compassBias * kRadiansPerDegree),
      gyroNoise_(s.gyroNoise * kRadiansPerDegree),
      speedNoise_(s.speedNoise),
      vaneNoise_(s.vaneNoise * kRadiansPerDegree),
      anemometerNoise_(s.anemometerNoise),
      heelNoise_(s.heelNoise * kRadiansPerDegree),
      lagTicks_(std::llround(s.gpsLag * kTicksPerSecond)),
      gpsX_(seed, run, kGpsXStream),
      gpsY_(seed, run, kGpsYStream),
      glitch_(seed, run, kGlitchStream),
      glitchAngle_(seed, run, kGlitchAngleStream),
      compass_(seed, run, kCompassStream),
      gyro_(seed, run, kGyroStream),
      speed_(seed, run, kSpeedStream),
      vane_(seed, run, kVaneStream),
      anemometer_(seed, run, kAnemometerStream),
      heel_(seed, run, kHeelStream) {
  // Room for the lag's ticks and the tick itself, a power of two so that a tick's
  // place is a mask of it.
  if (active_) ring_.resize(std::bit_ceil(std::size_t(lagTicks_ + 1)));
}

// Tick 0 counts as a fix and negative ticks never do. At 5 Hz, begun(1) is floor(0.5) = 0 and
// begun(2) is floor(1 + 1e-9) = 1, so fixes come at ticks 2, 4, 6 and so on. The 1e-9 keeps a
// product that rounds just below a whole number from losing its fix.
bool Sensors::fixAt(std::int64_t n) const {
  if (n <= 0) return n == 0;
  // Fixes begun by the end of tick n: floor(n rate / 10), a margin against rounding.
  const auto begun = [this](std::int64_t k) {
    return std::floor(double(k) * gpsRate_ / kTicksPerSecond + 1e-9);
  };
  return begun(n) > begun(n - 1);
}

void Sensors::read(const Voilier& etat, const Flow* flow, std::int64_t n) {
  started_ = true;

  // The GPS: the position now into the ring, and the fix taken lagTicks_ ago, if any.
  const std::size_t mask = ring_.size() - 1;
  // The mask works only because the ring's size is a power of two.
  ring_[std::size_t(n) & mask] = {double(etat.x), double(etat.y)};
  const std::int64_t taken = n - lagTicks_;
  // Cleared each tick, so a GPS reading is fresh only on the tick its fix arrives; its value is
  // kept otherwise.
  readings_.gpsX.fresh = readings_.gpsY.fresh = false;
  if (taken >= firstFix_ && fixAt(taken)) {
    const Position& truth = ring_[std::size_t(taken) & mask];
    const auto m = std::uint64_t(taken);
    // A zero noise skips the draw. Draws are indexed by the fix's tick, so a fix always gets the
    // same noise.
    double x = gpsNoise_ == 0 ? truth.x : truth.x + gpsNoise_ * gpsX_.normal(m);
    double y = gpsNoise_ == 0 ? truth.y : truth.y + gpsNoise_ * gpsY_.normal(m);
    // With a chance of 0.01, about one fix in a hundred is moved by glitchSize in a uniformly
    // drawn direction.
    if (glitchChance_ != 0 && unitInterval(glitch_.bits(m)) < glitchChance_) {
      const double angle = 2 * std::numbers::pi * unitInterval(glitchAngle_.bits(m));
      x += glitchSize_ * std::cos(angle);
      y += glitchSize_ * std::sin(angle);
    }
    // Stamped with the tick the fix was taken, not the current tick, so the pilot sees the lag.
    const double when = tickTime(taken);
    readings_.gpsX = {x, when, true};
    readings_.gpsY = {y, when, true};
  }

  // The rest, when they are asked for.
  seen_.theta = etat.theta;
  seen_.v = etat.v;
  seen_.omega = etat.omega;
  seen_.phi = etat.phi;
  seen_.derive = etat.derive;
  seen_.V = etat.V;
  seen_.hasFlow = flow != nullptr;
  if (flow) seen_.flow = *flow;
  seen_.tick = n;
  formed_ = false;
}

void Sensors::formReadings() const {
  const double time = tickTime(seen_.tick);
  const auto k = std::uint64_t(seen_.tick);
  // A zero sigma skips the draw, so an ideal sensor returns the truth exactly.
  const auto noisy = [k](double truth, double sigma, const ConditionRandom& random) {
    return sigma == 0 ? truth : truth + sigma * random.normal(k);
  };
  const auto set = [time](Reading& reading, double value) { reading = {value, time, true}; };

  set(readings_.compass, noisy(double(seen_.theta) + compassBias_, compassNoise_, compass_));
  set(readings_.gyro, noisy(double(seen_.omega), gyroNoise_, gyro_));
  set(readings_.speed, noisy(double(seen_.v), speedNoise_, speed_));
  const ApparentWind wind =
      apparentWindOf(seen_.theta, seen_.v, seen_.phi, seen_.derive, seen_.V, seen_.hasFlow ? &seen_.flow : nullptr);
  // The angle with its noise, brought back into (-pi, pi] when the noise takes it out.
  double angle = noisy(wind.angle, vaneNoise_, vane_);
  if (std::fabs(angle) > std::numbers::pi) [[unlikely]]
    angle = std::remainder(angle, 2 * std::numbers::pi);
  set(readings_.vaneAngle, angle);
  set(readings_.vaneSpeed, noisy(wind.speed, anemometerNoise_, anemometer_));
  set(readings_.heel, noisy(double(seen_.phi), heelNoise_, heel_));
  formed_ = true;
}

std::string Sensors::state() const {
  // Called first so that the saved readings are formed ones.
  const SensorReadings& formed = readings();
  const auto started = std::uint8_t(started_);
  const std::uint64_t ring = ring_.size();
  std::string bytes;
  const auto put = [&bytes](const void* data, std::size_t size) {
    bytes.append(static_cast<const char*>(data), size);
  };
  // The layout is: one byte for started, firstFix_, the streams, the ring length, the ring, then
  // the readings. These are raw in-memory bytes, so only the same layout reads them back.
  put(&started, sizeof started);
  put(&firstFix_, sizeof firstFix_);
  // setState expects this streams() order.
  for (const ConditionRandom* random : streams()) put(random, sizeof *random);
  put(&ring, sizeof ring);
  put(ring_.data(), ring_.size() * sizeof(Position));
  put(&formed, sizeof formed);
  return bytes;
}

void Sensors::setState(std::string_view bytes) {
  static_assert(std::is_trivially_copyable_v<Position> && std::is_trivially_copyable_v<SensorReadings> &&
                std::is_trivially_copyable_v<ConditionRandom>);
  std::uint8_t started = 0;
  std::int64_t firstFix = 0;
  std::uint64_t ring = 0;
  std::array<ConditionRandom, kStreams> randoms;
  const std::size_t keys = sizeof started + sizeof firstFix;
  const std::size_t head = keys + sizeof randoms + sizeof ring;
  if (bytes.size() >= head) {
    std::memcpy(&started, bytes.data(), sizeof started);
    std::memcpy(&firstFix, bytes.data() + sizeof started, sizeof firstFix);
    std::memcpy(static_cast<void*>(randoms.data()), bytes.data() + keys, sizeof randoms);
    std::memcpy(&ring, bytes.data() + keys + sizeof randoms, sizeof ring);
  }
  // A ring length different from this object's refuses state saved with another lag, and started
  // must be 0 or 1.
  if (bytes.size() < head || ring != ring_.size() || started > 1 ||
      bytes.size() != head + ring * sizeof(Position) + sizeof(SensorReadings))
    throw std::invalid_argument("not the state of these sensors");
  // Nothing is assigned until every check has passed, so a refused state leaves the sensors
  // unchanged.
  started_ = started != 0;
  firstFix_ = firstFix;
  // The streams of the episode or run that the state was saved in.
  const std::array<ConditionRandom*, kStreams> mine = streams();
  for (std::size_t k = 0; k < kStreams; ++k) *mine[k] = randoms[k];
  if (ring > 0) std::memcpy(static_cast<void*>(ring_.data()), bytes.data() + head, ring * sizeof(Position));
  std::memcpy(static_cast<void*>(&readings_), bytes.data() + head + ring * sizeof(Position), sizeof(SensorReadings));
  // The restored readings were saved as formed, so they need no forming.
  formed_ = true;
}

}  // namespace engine
