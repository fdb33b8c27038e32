#include "engine/NumberText.h"

#include <gtest/gtest.h>

namespace {

// Texts never read "-0": a zero, or a value that rounds to one, shows without a sign.
TEST(NumberText, NegativeZeroReadsZero) {
  EXPECT_EQ(engine::shortest(-0.0), "0");
  EXPECT_EQ(engine::fixed(-0.0, 2), "0.00");
  EXPECT_EQ(engine::fixed(-0.004, 2), "0.00");
  EXPECT_EQ(engine::fixed(-0.4, 0), "0");
  // A value that does not round to zero keeps its sign.
  EXPECT_EQ(engine::fixed(-0.005001, 2), "-0.01");
  EXPECT_EQ(engine::shortest(-0.5), "-0.5");
}

}  // namespace
