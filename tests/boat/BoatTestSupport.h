#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "platform/Random.h"

// True when `actual` agrees with `expected` to six significant digits: within half a
// unit of the sixth digit, the precision to which hand-worked figures are quoted.
inline ::testing::AssertionResult SixDigits(double actual, double expected) {
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - 5);
  if (std::fabs(actual - expected) <= 0.5 * unit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " differs from " << expected << " in six digits";
}

// Positions the program's random sequence so that its next value has the given parity
// (0 even, 1 odd). Returns how many values were skipped.
inline int SkipToParity(int parity) {
  platform::resetRandom();
  // The first values are 1410184549 (odd) and 672584604 (even).
  if (parity == 0) {
    platform::nextRandom();
    return 1;
  }
  return 0;
}

// Expects every field of two boats to be equal (NaN equal to NaN).
inline void ExpectSameBoat(const Voilier& a, const Voilier& b) {
  for (const VoilierField& field : kVoilierFields) {
    const double p = field.get(a), q = field.get(b);
    EXPECT_TRUE(p == q || (std::isnan(p) && std::isnan(q))) << field.name << ": " << p << " vs " << q;
  }
}
