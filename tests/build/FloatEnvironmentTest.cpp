#include <gtest/gtest.h>

#include <cfloat>

// Output is specified bit for bit, so the build must neither fuse a*b+c into one rounding
// nor keep intermediates in wider registers.
namespace {

volatile float g_a = 1.0f + 0x1p-13f;
volatile float g_b = 1.0f - 0x1p-13f;
volatile float g_c = -1.0f;
volatile double g_da = 1.0 + 0x1p-30;
volatile double g_db = 1.0 - 0x1p-30;
volatile double g_dc = -1.0;

float multiplyAdd(float a, float b, float c) { return a * b + c; }
double multiplyAdd(double a, double b, double c) { return a * b + c; }

}  // namespace

TEST(FloatEnvironment, MultiplyAddIsNotContracted) {
  // a*b = 1 - 2^-26 exactly, which rounds to 1.0f on its own; a fused multiply-add keeps it.
  EXPECT_EQ(multiplyAdd(g_a, g_b, g_c), 0.0f) << "fused gives -2^-26";
  EXPECT_EQ(multiplyAdd(g_da, g_db, g_dc), 0.0) << "a*b rounds to 1.0 before the add; fused gives -2^-60";
}

TEST(FloatEnvironment, NoExcessPrecision) {
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
  volatile float big = 16777216.0f;  // 2^24
  volatile float one = 1.0f;
  float sum = big + one;  // rounds back to 2^24 in float
  EXPECT_EQ(sum - big, 0.0f);
}
