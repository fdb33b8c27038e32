#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

#include "platform/Random.h"

namespace {

TEST(Random, FirstValuesAreFixedAndResetRestartsThem) {
  platform::resetRandom();
  EXPECT_EQ(platform::nextRandom(), 1410184549);
  EXPECT_EQ(platform::nextRandom(), 672584604);
  EXPECT_EQ(platform::nextRandom(), 1915668986);

  platform::resetRandom();
  EXPECT_EQ(platform::nextRandom(), 1410184549);
}

TEST(Random, ValuesStayWithin31Bits) {
  platform::resetRandom();
  for (int i = 0; i < 100000; ++i) {
    const int r = platform::nextRandom();
    ASSERT_GE(r, 0);
  }
}

// The state after n draws from the start, by the closed form of the recurrence
// S <- a S + 1: S_n = a^n S_0 + (a^n - 1) / (a - 1), modulo 2^64. a - 1 is 4 times an
// odd number, so the division is exact modulo 2^66 by 4, then an inverse modulo 2^64.
// A reference that shares nothing with skipRandom's squaring of the map.
std::uint64_t closedFormState(std::uint64_t n) {
  __extension__ typedef unsigned __int128 u128;
  const u128 mask66 = (u128{1} << 66) - 1;
  const std::uint64_t a = (std::uint64_t{346} << 32) + 20021u;
  const std::uint64_t start = 22695478;
  u128 power = 1, base = a;  // a^n modulo 2^66
  for (std::uint64_t e = n; e > 0; e >>= 1) {
    if (e & 1) power = (power * base) & mask66;
    base = (base * base) & mask66;
  }
  const std::uint64_t quarterOfPowerLessOne = std::uint64_t(((power - 1) & mask66) >> 2);
  const std::uint64_t odd = (a - 1) >> 2;
  std::uint64_t inverse = odd;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 6; ++i) inverse *= 2 - odd * inverse;
  return std::uint64_t(power) * start + quarterOfPowerLessOne * inverse;
}

// The value nextRandom() gives from state s.
int valueAfter(std::uint64_t s) {
  s = s * ((std::uint64_t{346} << 32) + 20021u) + 1;
  return int((s >> 32) & 0x7fffffffu);
}

// Skipping n values lands where n draws one by one land; near 2^32 and 2^40 (where
// carries cross the halves of the state) the comparison draws one by one across the
// boundary, and the landing point is checked against the closed form.
TEST(Random, SkipLandsWhereDrawingOneByOneLands) {
  // Small n: against drawing one by one from the start.
  platform::resetRandom();
  for (std::uint64_t n = 0; n <= 3000; ++n) {
    const int drawn = platform::nextRandom();
    platform::resetRandom();
    platform::skipRandom(n);
    ASSERT_EQ(platform::nextRandom(), drawn) << "n " << n;
    platform::resetRandom();
    platform::skipRandom(n + 1);
  }

  // Around 2^32 and 2^40, and at the ends of what a run may skip.
  constexpr std::uint64_t kWindow = 2000;
  const std::array<std::uint64_t, 4> starts = {(std::uint64_t{1} << 32) - kWindow / 2,
                                               (std::uint64_t{1} << 40) - kWindow / 2, 1000000000000u,
                                               ~std::uint64_t{0} - kWindow};
  for (const std::uint64_t start : starts) {
    platform::resetRandom();
    platform::skipRandom(start);
    for (std::uint64_t k = 0; k < kWindow; ++k) {
      const int drawn = platform::nextRandom();
      if (k % 97 == 0) {
        // The same value reached by one skip from the start, and by the closed form.
        platform::resetRandom();
        platform::skipRandom(start + k);
        ASSERT_EQ(platform::nextRandom(), drawn) << "n " << start + k;
        ASSERT_EQ(valueAfter(closedFormState(start + k)), drawn) << "n " << start + k;
        // Back to where the one-by-one drawing stands.
        platform::resetRandom();
        platform::skipRandom(start + k + 1);
      }
    }
  }
}

// Skips add up, and a skip goes on from wherever the sequence stands.
TEST(Random, SkipsAddUp) {
  platform::resetRandom();
  platform::skipRandom(1u << 20);
  platform::skipRandom(std::uint64_t{3} << 36);
  platform::nextRandom();
  const int split = platform::nextRandom();
  platform::resetRandom();
  platform::skipRandom((1u << 20) + (std::uint64_t{3} << 36) + 1);
  EXPECT_EQ(platform::nextRandom(), split);
}

// Another thread starts a sequence of its own at the start, and leaves this thread's
// sequence where it stood.
TEST(Random, EachThreadHasItsOwnSequence) {
  platform::resetRandom();
  platform::nextRandom();
  int first = 0;
  std::thread other([&] {
    first = platform::nextRandom();
    platform::skipRandom(1000);  // moves only that thread's sequence
  });
  other.join();
  EXPECT_EQ(first, 1410184549);
  EXPECT_EQ(platform::nextRandom(), 672584604);
}

// A sequence is a value: a copy goes on as the sequence it came from, apart from it; a
// state set into another sequence goes on the same; a jump moves a sequence on as
// skipping would. The thread's sequence is one of them.
TEST(Random, SequencesAreValues) {
  platform::RandomSequence sequence;
  sequence.skip(12345);
  const platform::RandomSequence saved = sequence;
  const int next = sequence.next();
  sequence.skip(999);
  const int later = sequence.next();

  platform::RandomSequence copy = saved;
  EXPECT_EQ(copy.next(), next);
  platform::RandomSequence restored;
  restored.setState(saved.state());
  EXPECT_EQ(restored.next(), next);
  copy = saved;
  copy.jump(platform::RandomJump(1000));
  EXPECT_EQ(copy.next(), later);
  copy = saved;
  copy.jump(platform::RandomJump(0));
  EXPECT_EQ(copy, saved);

  platform::resetRandom();
  platform::skipRandom(12345);
  EXPECT_EQ(platform::programRandom(), saved);
  EXPECT_EQ(platform::nextRandom(), next);
}

}  // namespace
