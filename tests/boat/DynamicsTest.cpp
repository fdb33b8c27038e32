#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numbers>

#include "BoatTestSupport.h"
#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "platform/Random.h"

namespace {

constexpr float kLimit = Voilier::kRudderLimit;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The hand-worked state: a boat heeled a little, turning slowly, sail and rudder out.
Voilier WorkedExampleBoat() {
  Voilier b;
  b.x = 0;
  b.y = 0;
  b.theta = 0.3f;
  b.v = 2;
  b.omega = 0.1f;
  b.deltav = 0.4f;
  b.deltag = 0.2f;
  b.phi = 0.05f;
  b.dphi = 0.01f;
  b.V = 8;
  return b;
}

// The fields that the hand-worked step gives, in the order of its figures.
constexpr const char* kWorkedFields[] = {"fv", "fg",     "x",      "y", "theta", "omega", "u1",
                                         "u2", "deltav", "deltag", "v", "phi",   "dphi"};

struct WorkedStep {
  int parity;                                // of the random value the gust draws
  double V;                                  // exact: the wind moves by half a metre per second
  double figures[std::size(kWorkedFields)];  // to six significant digits
};

void PrintTo(const WorkedStep& s, std::ostream* os) { *os << (s.parity ? "odd gust" : "even gust"); }

class DynamicsWorkedExample : public ::testing::TestWithParam<WorkedStep> {};

TEST_P(DynamicsWorkedExample, OneStepGivesTheHandWorkedFigures) {
  const WorkedStep& e = GetParam();
  SkipToParity(e.parity);
  Voilier b = WorkedExampleBoat();

  b.evolution(0.1f, 0.6f, 0.5f, platform::programRandom());

  EXPECT_EQ(b.V, e.V);
  for (std::size_t i = 0; i < std::size(kWorkedFields); ++i)
    EXPECT_TRUE(SixDigits(findVoilierField(kWorkedFields[i])->get(b), e.figures[i])) << kWorkedFields[i];
}

INSTANTIATE_TEST_SUITE_P(
    EvenAndOddGust, DynamicsWorkedExample,
    ::testing::Values(WorkedStep{0,
                                 7.5,
                                 {2478.74, 99.3347, 0.191067, 0.0216040, 0.31, 0.0933973, 0.16, -0.630019,
                                  0.416, 0.136998, 2.07881, 0.051, 0.0105390}},
                      WorkedStep{1,
                                 8.5,
                                 {2861.16, 99.3347, 0.191067, 0.0166040, 0.31, 0.0954099, 0.16, -0.441208,
                                  0.416, 0.155879, 2.09408, 0.051, 0.0107572}}));

TEST(Dynamics, EachStepDrawsOneValueAndMovesTheWindByHalf) {
  platform::resetRandom();
  Voilier b;
  b.V = 10;
  for (float dT : {0.1f, 0.0f, 3.0f, -1.0f}) {
    // Peek at the value the step will draw, then replay the sequence up to it.
    platform::resetRandom();
    const int r = platform::nextRandom();
    const int second = platform::nextRandom();
    platform::resetRandom();
    const double before = b.V;
    b.evolution(dT, 0.2f, 0.4f, platform::programRandom());
    EXPECT_EQ(b.V - before, r % 2 ? 0.5 : -0.5) << "dT " << dT;
    // Exactly one value was drawn: the next one is the sequence's second.
    EXPECT_EQ(platform::nextRandom(), second);
  }
}

TEST(Dynamics, ZeroStepKeepsTheMotionButUpdatesForcesAndCommands) {
  SkipToParity(1);
  Voilier b = WorkedExampleBoat();
  const Voilier before = b;

  b.evolution(0.0f, 0.6f, 0.5f, platform::programRandom());

  for (auto [now, was] : {std::pair{b.x, before.x},
                          {b.y, before.y},
                          {b.theta, before.theta},
                          {b.omega, before.omega},
                          {b.deltav, before.deltav},
                          {b.deltag, before.deltag},
                          {b.v, before.v},
                          {b.phi, before.phi},
                          {b.dphi, before.dphi}})
    EXPECT_EQ(now, was);
  EXPECT_EQ(b.V, 8.5);
  EXPECT_NE(b.fv, 0);
  EXPECT_NE(b.fg, 0);
  EXPECT_EQ(b.u1, 0.8 * (double(0.6f) - double(0.4f)));
  EXPECT_TRUE(std::isfinite(b.u2));
}

TEST(Dynamics, FromRestTheRollRateFollowsTheSailForce) {
  // phi and dphi at 0: the angle stays, the rate becomes dT * hv * fv / Jx.
  SkipToParity(1);
  Voilier b;
  b.V = 10;
  b.evolution(0.1f, 0.5f, 0.5f, platform::programRandom());
  EXPECT_EQ(b.phi, 0.0f);
  EXPECT_EQ(b.dphi, float(double(0.1f) * b.hv * b.fv / b.Jx));
}

TEST(Dynamics, AtRestTheBoatOnlyDriftsDownwind) {
  SkipToParity(0);
  Voilier b;
  b.v = 0;
  b.V = 10;
  const float x0 = b.x, y0 = b.y;
  b.evolution(0.1f, 0.5f, 0.5f, platform::programRandom());
  EXPECT_EQ(b.x, x0);
  EXPECT_EQ(b.y, float(double(y0) - double(0.1f) * 0.05 * 9.5));
  EXPECT_EQ(b.fg, 0.0);
}

// The rudder law from a boat as built: sail, rudder and yaw rate at 0 and lm equal to rv,
// so everything but the heading error cancels: u2 = -5 Jz (w2 - theta) / (alphag rg v).
TEST(ControlLaws, RudderLawFromANewBoatIsMinusFiveTimesTheHeadingError) {
  SkipToParity(1);
  Voilier b;
  b.evolution(0.1f, 0.5235988f, 0.6f, platform::programRandom());
  EXPECT_NEAR(b.u2, -5 * (double(0.6f) - double(0.5235988f)), 1e-12);
  EXPECT_TRUE(SixDigits(b.u2, -0.382006));
  // The sail already stands at its setpoint: no sail motion.
  EXPECT_EQ(b.u1, 0.8 * double(0.5235988f));
}

TEST(ControlLaws, WithoutSpeedTheRudderGoesToAStop) {
  // v = 0 makes the rudder law's divisor zero: u2 is not finite, the rudder ends at a
  // limit and every other update stays finite.
  for (float w2 : {0.0f, 0.5235988f, 1.0f, -1.0f}) {
    SkipToParity(1);
    Voilier b;
    b.v = 0;
    b.V = 10;
    b.evolution(0.1f, 0.3f, w2, platform::programRandom());
    EXPECT_FALSE(std::isfinite(b.u2)) << "w2 " << w2;
    EXPECT_TRUE(b.deltag == kLimit || b.deltag == -kLimit) << "w2 " << w2;
    for (double f : {double(b.x), double(b.y), double(b.theta), double(b.omega), double(b.v), double(b.phi),
                     double(b.dphi), double(b.deltav), b.fv, b.fg, b.u1})
      EXPECT_TRUE(std::isfinite(f)) << "w2 " << w2;
  }
}

struct ClampCase {
  const char* name;
  float deltag;  // before a step of dT = 0, which leaves the angle as it is
  float v;
  float expected;
};

void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

class RudderClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(RudderClamp, HoldsTheRudderWithinItsStops) {
  const ClampCase& c = GetParam();
  SkipToParity(1);
  Voilier b;
  b.deltag = c.deltag;
  b.v = c.v;
  b.evolution(0.0f, 0.0f, 0.0f, platform::programRandom());
  EXPECT_EQ(b.deltag, c.expected);
}

constexpr float kFInf = std::numeric_limits<float>::infinity();
constexpr float kFNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, RudderClamp,
    ::testing::Values(ClampCase{"Inside", 0.3f, 3, 0.3f}, ClampCase{"AtUpperStop", kLimit, 3, kLimit},
                      ClampCase{"AtLowerStop", -kLimit, 3, -kLimit}, ClampCase{"Beyond", 1.0f, 3, kLimit},
                      ClampCase{"BeyondBelow", -1.0f, 3, -kLimit},
                      ClampCase{"MinusInfinity", -kFInf, 3, -kLimit},
                      ClampCase{"NotANumber", kFNaN, 3, -kLimit},
                      // Infinite and NaN angles make the forces NaN, and NaN goes to the lower stop.
                      // dT = 0 and v = 0: 0 times an infinite command is not a number.
                      ClampCase{"ZeroStepAtRest", 0.3f, 0, -kLimit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RateLevel, TheLawsOwnRatesGiveTheSameStep) {
  // Sail the circuit for five minutes, tacks and gybes included. At every tick, a copy
  // takes the step with the laws; the boat then takes it with the rates the laws gave,
  // from the same point of the random sequence, and must end in the same state.
  platform::resetRandom();
  Voilier etat;
  etat.xd = 100;
  etat.yd = 100;
  std::uint64_t draws = 0;
  for (int n = 1; n <= 3000; ++n) {
    etat.V = 10;
    const float w2 = float(etat.guidage(0.1f));
    const float w1 = etat.consigneVoile();
    Voilier withLaws = etat;
    withLaws.evolution(0.1f, w1, w2, platform::programRandom());

    platform::resetRandom();
    platform::skipRandom(draws);
    etat.evolutionWithRates(0.1f, withLaws.u1, withLaws.u2, platform::programRandom());
    ++draws;
    ExpectSameBoat(etat, withLaws);
    if (::testing::Test::HasFailure()) FAIL() << "tick " << n;
  }
}

struct RateCase {
  const char* name;
  double u1, u2;
  float deltav, deltag;  // after a step of 0.1 s from the worked-example boat
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class GivenRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(GivenRates, TheRatesMoveTheActuatorsThroughTheClamp) {
  // Given rates are stored as they are, move the sail and rudder by dT times
  // themselves, and non-finite ones flow through to the rudder's stops.
  const RateCase& c = GetParam();
  SkipToParity(0);
  Voilier b = WorkedExampleBoat();
  b.evolutionWithRates(0.1f, c.u1, c.u2, platform::programRandom());
  EXPECT_EQ(b.V, 7.5);
  EXPECT_TRUE(b.u1 == c.u1 || (std::isnan(b.u1) && std::isnan(c.u1)));
  EXPECT_TRUE(b.u2 == c.u2 || (std::isnan(b.u2) && std::isnan(c.u2)));
  EXPECT_TRUE(b.deltav == c.deltav || (std::isnan(b.deltav) && std::isnan(c.deltav)));
  EXPECT_EQ(b.deltag, c.deltag);
  // The rest of the step does not depend on the rates but through the new angles.
  EXPECT_TRUE(SixDigits(b.theta, 0.31));
  EXPECT_TRUE(SixDigits(b.omega, 0.0933973));
}

INSTANTIATE_TEST_SUITE_P(Cases, GivenRates,
                         ::testing::Values(RateCase{"AtRest", 0, 0, 0.4f, 0.2f},
                                           RateCase{"Moving", 0.5, -1, float(double(0.4f) + 0.1 * 0.5),
                                                    float(double(0.2f) - 0.1)},
                                           RateCase{"PastTheStop", 0, 10, 0.4f, kLimit},
                                           RateCase{"Infinite", kInf, -kInf, kFInf, -kLimit},
                                           RateCase{"NotANumber", kNaN, kNaN, kFNaN, -kLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dynamics, AnyInputGivesADefinedStep) {
  // Nothing is validated: non-finite and huge inputs flow through the arithmetic without
  // a trap, and the rudder still ends within its stops.
  const float inputs[] = {0.0f, -0.0f, 1e30f, -1e30f, kFInf, -kFInf, kFNaN, 3.4e38f};
  for (float in : inputs) {
    SkipToParity(1);
    Voilier b;
    b.theta = in;
    b.v = in;
    b.omega = in;
    b.deltav = in;
    b.phi = in;
    b.dphi = in;
    b.V = in;
    b.evolution(in, in, in, platform::programRandom());
    EXPECT_TRUE(b.deltag >= -kLimit && b.deltag <= kLimit) << "input " << in;

    Voilier g;
    g.x = in;
    g.y = in;
    g.cap = in;
    g.xd = kNaN;
    g.yd = kInf;
    g.guidage(in);
    g.consigneVoile();
  }
}

}  // namespace

// The boat in a flow. A wind from the east (90 degrees) turns the sail force by a
// quarter turn and blows the leeway towards -x; a current carries the boat with it.
// Expected values are written by hand from the rotated equations, in double, and
// compared within a few units of the last place (a rotation by a rounded pi/2).
TEST(DynamicsInAFlow, AWindFromTheEastAndACurrentRotateTheStepByHand) {
  constexpr double kRoundingTolerance = 1e-12;  // relative: cos(a + pi/2) against -sin(a)
  const auto near = [&](double actual, double expected) {
    return std::fabs(actual - expected) <= kRoundingTolerance * std::max(1.0, std::fabs(expected));
  };
  Voilier start;
  start.theta = 0.3f;
  start.v = 2;
  start.deltav = 0.4f;
  start.V = 8;
  const Flow flow{std::numbers::pi / 2, 0.25, -0.125};

  platform::RandomSequence random;
  Voilier boat = start;
  boat.evolution(0.1f, 0.6f, 0.5f, random, &flow);
  platform::RandomSequence again;
  const double V = 8 + double(again.next() % 2) - 0.5;  // the same gust
  const double h = double(0.1f);
  const double theta = start.theta, deltav = start.deltav, v = start.v;

  // The sail force of a boat turned a quarter turn into the north wind.
  EXPECT_TRUE(near(boat.fv, -start.alphav * V * std::sin(theta + deltav) - start.alphav * v * std::sin(deltav)))
      << boat.fv;
  // Leeway towards -x, none along y; the current added to both.
  EXPECT_EQ(boat.x, float(h * v * std::cos(theta) + h * (0.25 - start.derive * V)));
  EXPECT_EQ(boat.y, float(1 + h * (v * std::sin(theta) - start.derive * V * std::cos(flow.windFrom) - 0.125)));
  EXPECT_LT(std::fabs(std::cos(flow.windFrom)), 1e-16);
}

// With no flow, evolution() is the step it always was: a flow of a north wind over
// still water gives the same forces and motion, whichever path takes the step.
TEST(DynamicsInAFlow, ANorthWindOverStillWaterIsTheStillWaterStep) {
  const Flow still;
  platform::RandomSequence a, b;
  Voilier plain, flowing;
  for (int n = 0; n < 200; ++n) {
    plain.evolution(0.1f, 0.3f, 1.0f, a);
    flowing.evolution(0.1f, 0.3f, 1.0f, b, &still);
  }
  ExpectSameBoat(flowing, plain);
}
