#pragma once

#include <cstddef>

namespace marlith::math {

// Four-lane forms of the two hottest lane loops, for processors with AVX, chosen at run time;
// each gives bit for bit what the two-lane SSE2 form gives, so the output does not depend on
// the processor. Their translation unit shares no inline function with the rest of the
// library and builds only these functions for AVX, so no code built for AVX can end up serving
// a caller on a processor without it. Complex values travel as (re, im) float pairs.
class WideLanes final {
 public:
  WideLanes() = delete;

  // Whether this processor (and its system) runs AVX; asked once.
  static bool available();

  // phase[k] = FastMathLanes' atan2 of bin k, narrowed to float, for k in [0, count); count a
  // multiple of 4. Only when available.
  static void phases(const float* bins, float* phase, std::size_t count);

  // rotation[b] = the unit phasor of the angle (float)(outPhase[b] − (double)phase[b]) as
  // CmplxLanes::toCartesianApproxUnitPair makes it, from bin 0, four bins at a time; count a
  // multiple of 4. Stops before the first four bins of which one has a remainder by 2π that
  // the lanes refuse, and returns how many bins it did. Only when available.
  static std::size_t unitRotations(const double* outPhase, const float* phase, float* rotation, std::size_t count);

  // The time steps of the heap phase engines for bins[0, count), count a multiple of 4, four
  // bins at a time, each lane as the two-lane SSE2 form computes it: outPhase[m] from m's
  // analysis phases, its previous output (an (re, im) pair at prevOut + 2m), its centre
  // frequency omega[m] and the hops. Stops before the first four bins of which one has a
  // remainder by 2π that the lanes refuse, and returns how many bins it did. Only when
  // available.
  struct TimeSteps {
    const float* phase;
    const float* prevPhase;
    const float* prevOut;
    const double* omega;
    double inputHop;
    double outputHop;
    double* outPhase;
  };
  static std::size_t timeSteps(const TimeSteps& steps, const int* bins, std::size_t count);
};

}  // namespace marlith::math
