#include <gtest/gtest.h>

#include <cfenv>

#include "support/FloatRegisters.h"
#include "veltra/callback/FloatEnvironment.h"

namespace {

using testing_support::FloatRegisters;
using veltra::callback::FloatEnvironment;

// Flags and modes seen through arithmetic in the registers the library computes with (on x86-64,
// <cfenv> also reaches x87 state, which the library never uses).
volatile float g_zero = 0.0f;
volatile float g_one = 1.0f;
volatile float g_three = 3.0f;
volatile float g_huge = 0x1p127f;

void raiseDivideByZero() {
  g_zero = g_one / g_zero;
  g_zero = 0.0f;
}
void raiseInvalid() {
  g_zero = g_zero / g_zero;
  g_zero = 0.0f;
}
void raiseOverflow() {
  volatile float big = g_huge * g_huge;
  (void)big;
}
bool roundsToNearest() { return g_one / g_three == 0x1.555556p-2f; }

// A host environment that differs from the library's in every way that can be set here.
void enterHost() {
  std::fesetround(FE_DOWNWARD);
  FloatRegisters::setFlushing(true, true);
  std::feclearexcept(FE_ALL_EXCEPT);
  raiseOverflow();
}

class FloatEnvironmentTest : public testing::Test {
 protected:
  void TearDown() override { std::fesetenv(FE_DFL_ENV); }
};

TEST_F(FloatEnvironmentTest, LibraryComputesToNearestWithSubnormalsAndHostGetsItsFlagsBack) {
  enterHost();
  const FloatRegisters host = FloatRegisters::read();
  {
    const FloatEnvironment::LibraryScope scope;
    EXPECT_TRUE(roundsToNearest());
    EXPECT_FALSE(FloatRegisters::read().flushes());
    EXPECT_TRUE(FloatEnvironment::computesAsLibrary(FloatEnvironment::current()));
    volatile float tiny = 0x1p-140f;
    volatile float half = 0.5f;
    EXPECT_EQ(tiny * half, 0x1p-141f) << "a subnormal result was flushed";
    volatile float third = 1.0f / 3.0f;  // raises inexact inside the library only
    (void)third;
  }
  EXPECT_EQ(FloatRegisters::read(), host);
}

TEST_F(FloatEnvironmentTest, CallbackRunsInHostEnvironmentAndKeepsWhatItChanged) {
  enterHost();
  const FloatRegisters host = FloatRegisters::read();
  FloatRegisters inCallback;
  FloatRegisters afterCallback;
  {
    const FloatEnvironment::LibraryScope scope;
    {
      const FloatEnvironment::HostScope callback;
      inCallback = FloatRegisters::read();
      raiseDivideByZero();  // the host's own doing
      afterCallback = FloatRegisters::read();
      {
        // The callback calls the library again.
        const FloatEnvironment::LibraryScope inner;
        EXPECT_TRUE(roundsToNearest());
        raiseInvalid();
      }
      EXPECT_EQ(FloatRegisters::read(), afterCallback);
    }
    EXPECT_TRUE(roundsToNearest());
    EXPECT_FALSE(FloatRegisters::read().flushes());
    raiseInvalid();
  }
  EXPECT_EQ(inCallback, host);
  EXPECT_EQ(FloatRegisters::read(), afterCallback);
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), FE_OVERFLOW | FE_DIVBYZERO);
}

TEST_F(FloatEnvironmentTest, HostScopeOutsideTheLibraryChangesNothing) {
  enterHost();
  const FloatRegisters host = FloatRegisters::read();
  {
    const FloatEnvironment::HostScope callback;
    EXPECT_EQ(FloatRegisters::read(), host);
  }
  EXPECT_EQ(FloatRegisters::read(), host);
}

}  // namespace
