#include "engine/Tick.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "platform/Random.h"

namespace {

// Every field of two boats, bit for bit.
void ExpectSameBits(const Voilier& a, const Voilier& b, int tick) {
  for (const VoilierField& field : kVoilierFields) {
    const bool same =
        field.single
            ? std::bit_cast<std::uint32_t>(a.*field.single) == std::bit_cast<std::uint32_t>(b.*field.single)
            : std::bit_cast<std::uint64_t>(a.*field.wide) == std::bit_cast<std::uint64_t>(b.*field.wide);
    EXPECT_TRUE(same) << field.name << " at tick " << tick;
  }
}

// The tick is the simulation clock's: guidage gives the heading setpoint, rounded once
// to single precision, consigneVoile the sail setpoint from the new cap, and evolution
// steers towards both. Two boats, one ticked by hand and one by tick(), from the same
// place in the random sequence, stay the same bit for bit through leg changes.
TEST(Tick, IsGuidageThenConsigneVoileThenEvolution) {
  constexpr float dT = 0.1f;
  Voilier byHand, ticked;
  byHand.xd = ticked.xd = 80;
  byHand.yd = ticked.yd = -30;
  for (int n = 1; n <= 3000; ++n) {
    platform::resetRandom();
    platform::skipRandom(std::uint64_t(n));
    const float w2 = float(byHand.guidage(dT));
    const float w1 = byHand.consigneVoile();
    byHand.evolution(dT, w1, w2, platform::programRandom());

    platform::resetRandom();
    platform::skipRandom(std::uint64_t(n));
    const engine::Setpoints s = engine::tick(ticked, dT, platform::programRandom());

    ASSERT_EQ(std::bit_cast<std::uint32_t>(s.w1), std::bit_cast<std::uint32_t>(w1)) << "tick " << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(s.w2), std::bit_cast<std::uint32_t>(w2)) << "tick " << n;
    ExpectSameBits(ticked, byHand, n);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_NE(ticked.q, Voilier().q);  // the run went through the circuit's corners
}

// A pilot replaces the autopilot: evolution steers for its setpoints, and the
// guidance state (leg, leg heading, heading reference) is left as it was.
TEST(Tick, APilotGivesTheSetpointsInsteadOfTheAutopilot) {
  constexpr float dT = 0.1f;
  platform::resetRandom();
  Voilier piloted;
  const engine::Setpoints chosen{0.25f, -1.0f};
  int calls = 0;
  const engine::Setpoints s = engine::tick(piloted, dT, platform::programRandom(), [&](Voilier& etat, float step) {
    ++calls;
    EXPECT_EQ(step, dT);
    EXPECT_EQ(&etat, &piloted);
    return chosen;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.w1, chosen.w1);
  EXPECT_EQ(s.w2, chosen.w2);

  platform::resetRandom();
  Voilier reference;
  reference.evolution(dT, chosen.w1, chosen.w2, platform::programRandom());
  ExpectSameBits(piloted, reference, 1);
}

}  // namespace
