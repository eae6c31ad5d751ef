#include "vrex/fourier/ShellHeapEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/math/FastMath.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/fourier/BandTestSupport.h"
#include "vrex/fourier/ShellHeapZeroEngine.h"
#include "vrex/stft/StftTestSupport.h"

using marlith::math::Cmplx;
using vrex::fourier::IShellHeapEngine;
using vrex::fourier::ShellHeapEngine;
using vrex::fourier::ShellHeapZeroEngine;

namespace {

using Info = vrex::stft::testing::TestInfo;

// Channel spectra plus their sum, as the STFT engine hands them over.
using band_test::Frame;

uint64_t bitsOf(const std::vector<Cmplx>& v) {
  // FNV-1a over the bit patterns: equal hashes mean equal bits here.
  uint64_t h = 1469598103934665603ull;
  for (const Cmplx& c : v) {
    for (float f : {c.re, c.im}) {
      h = (h ^ std::bit_cast<uint32_t>(f)) * 1099511628211ull;
    }
  }
  return h;
}

bool sameBits(const Cmplx& a, const Cmplx& b) {
  return std::bit_cast<uint32_t>(a.re) == std::bit_cast<uint32_t>(b.re) &&
         std::bit_cast<uint32_t>(a.im) == std::bit_cast<uint32_t>(b.im);
}

// A straightforward model of the heap phase propagation, written from the description of the
// algorithm: every array is a fresh copy, the spectra are normalised into copies instead of in
// place, and the heap and sort are small separate implementations. Only the fast arctangent
// and the fast polar conversion are borrowed from Cmplx.
class ReferenceModel {
 public:
  ReferenceModel(double ratio, double factor, int fftSize, int overlap)
      : m_factor(factor), m_fftSize(fftSize), m_overlap(overlap), m_bins(fftSize / 2 + 1) {
    (void)ratio;
    const std::size_t n = static_cast<std::size_t>(m_bins);
    m_prevPhase.assign(n, 0.0f);
    m_prevPower.assign(n, 0.0f);
    m_prevOut.assign(n, Cmplx());
    m_order.resize(n);
    std::iota(m_order.begin(), m_order.end(), 0);
  }

  void process(int inputHop, std::vector<Cmplx>& mix, std::vector<std::vector<Cmplx>>& channels) {
    const int n = m_bins;
    const double pi = 3.141592653589793;
    const double twoPi = 6.283185307179586;
    auto norm = [](Cmplx c, int k) {
      c.im = -c.im;
      if (k % 2 == 0) {
        c.re = -c.re;
        c.im = -c.im;
      }
      return c;
    };
    std::vector<Cmplx> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      x[k] = norm(mix[k], k);
    }
    const double ha = inputHop;
    const double hs = static_cast<double>(m_fftSize) / static_cast<double>(m_overlap);
    std::vector<float> phase(static_cast<std::size_t>(n));
    std::vector<float> power(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      phase[k] = x[k].phiApprox();
      power[k] = x[k].re * x[k].re + x[k].im * x[k].im;
    }
    // Order the list by the previous frame's powers, from the permutation kept so far.
    sortDescending(m_order, m_prevPower);

    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    std::vector<bool> placed(static_cast<std::size_t>(n), false);
    std::vector<int> heap;
    auto heapAdd = [&](int v) {
      heap.push_back(v);
      std::size_t pos = heap.size() - 1;
      while (pos > 0 && power[v] > power[heap[(pos - 1) / 2]]) {
        heap[pos] = heap[(pos - 1) / 2];
        pos = (pos - 1) / 2;
      }
      heap[pos] = v;
    };
    auto heapPoll = [&]() {
      EXPECT_FALSE(heap.empty());
      const int top = heap[0];
      const int last = heap.back();
      heap.pop_back();
      if (!heap.empty()) {
        std::size_t pos = 0;
        for (;;) {
          std::size_t child = 2 * pos + 1;
          if (child >= heap.size()) {
            break;
          }
          if (child + 1 < heap.size() && power[heap[child]] < power[heap[child + 1]]) {
            ++child;
          }
          if (!(power[last] < power[heap[child]])) {
            break;
          }
          heap[pos] = heap[child];
          pos = child;
        }
        heap[pos] = last;
      }
      return top;
    };
    auto wrap = [&](double v) { return v > pi ? v - twoPi : (v < -pi ? v + twoPi : v); };

    std::size_t next = 0;
    while (!(heap.empty() && next >= m_order.size())) {
      const float fromHeap = heap.empty() ? -INFINITY : power[heap[0]];
      const float fromList = next < m_order.size() ? m_prevPower[m_order[next]] : -INFINITY;
      if (fromList > fromHeap) {
        const int m = m_order[next++];
        if (placed[m]) {
          continue;
        }
        // Time step from the bin's own previous output.
        float dphi = phase[m] - m_prevPhase[m];
        const double wide = dphi;
        if (wide > pi || wide < -pi) {
          dphi = static_cast<float>(wrap(wide));
        }
        const double omega = (m * twoPi) / m_fftSize;
        const double dev = wrap(std::fmod(static_cast<double>(dphi) - omega * ha, twoPi));
        out[m] = static_cast<double>(m_prevOut[m].phiApprox()) + (dev / ha + omega) * hs;
        placed[m] = true;
        heapAdd(m);
      } else {
        const int m = heapPoll();
        for (int nb : {m - 1, m + 1}) {
          if (nb < 0 || nb >= n || placed[nb]) {
            continue;
          }
          const double d = wrap(static_cast<double>(phase[nb]) - static_cast<double>(phase[m]));
          out[nb] = d * m_factor + out[m];
          placed[nb] = true;
          heapAdd(nb);
        }
      }
    }

    std::vector<Cmplx> rot(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      rot[k].re = 1.0f;
      rot[k].im = static_cast<float>(out[k] - static_cast<double>(phase[k]));
      rot[k].toCartesianApprox();
    }
    auto times = [](Cmplx a, Cmplx b) {
      Cmplx r;
      r.re = a.re * b.re - a.im * b.im;
      r.im = a.re * b.im + b.re * a.im;
      return r;
    };
    for (auto& ch : channels) {
      for (int k = 0; k < n; ++k) {
        ch[k] = norm(times(norm(ch[k], k), rot[k]), k);
      }
    }
    for (int k = 0; k < n; ++k) {
      m_prevOut[k] = times(x[k], rot[k]);
    }
    m_prevPhase = phase;
    m_prevPower = power;
  }

 private:
  static void sortDescending(std::vector<int>& idx, const std::vector<float>& key) {
    const int n = static_cast<int>(idx.size());
    std::vector<long long> gaps;
    for (int k = 0; k < 14; ++k) {
      gaps.push_back(9LL * (1LL << (2 * k)) - 9LL * (1LL << k) + 1);
      gaps.push_back((1LL << (2 * (k + 2))) - 3LL * (1LL << (k + 2)) + 1);
    }
    int t = 0;
    while (t < 28 && gaps[t] <= n) {
      ++t;
    }
    for (int g = t - 1; g >= 0; --g) {
      const int h = static_cast<int>(gaps[g]);
      for (int s = 0; s < h; ++s) {
        for (int i = s + h; i < n; i += h) {
          const int v = idx[i];
          int j = i;
          for (; j - h >= s && key[v] > key[idx[j - h]]; j -= h) {
            idx[j] = idx[j - h];
          }
          idx[j] = v;
        }
      }
    }
  }

  double m_factor;
  int m_fftSize;
  int m_overlap;
  int m_bins;
  std::vector<float> m_prevPhase;
  std::vector<float> m_prevPower;
  std::vector<Cmplx> m_prevOut;
  std::vector<int> m_order;
};

// Spectra with many equal powers (parts from a small set) or free random values.
void fillFrame(Frame& f, uint32_t& seed, bool quantised) {
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (auto& ch : f.channels) {
    for (Cmplx& c : ch) {
      if (quantised) {
        c.re = static_cast<float>(static_cast<int>(next() % 3) - 1);
        c.im = static_cast<float>(static_cast<int>(next() % 3) - 1);
      } else {
        c.re = static_cast<float>(next() % 20001) * 1e-4f - 1.0f;
        c.im = static_cast<float>(next() % 20001) * 1e-4f - 1.0f;
      }
    }
  }
  f.sumMix();
}

struct EngineCase {
  const char* name;
  bool zeroEngine;
  double ratio;
  double weight;  // frequency weight of the plain engine
  int fftSize;
  int overlap;
  int channels;
  bool quantised;
};

std::unique_ptr<IShellHeapEngine> makeEngine(const EngineCase& c) {
  if (c.zeroEngine) {
    return std::make_unique<ShellHeapZeroEngine>(c.ratio, c.fftSize, c.overlap);
  }
  return std::make_unique<ShellHeapEngine>(c.ratio, c.weight, c.fftSize, c.overlap);
}

double factorOf(const EngineCase& c) {
  double w = c.weight;
  if (c.zeroEngine) {
    w = 1.0 >= c.ratio ? 0.0 : 1.0 / c.ratio;
  }
  return (1.0 - w) + (w * c.ratio);
}

}  // namespace

TEST(ShellHeapEngine, MatchesTheReferenceModelBitForBit) {
  const EngineCase cases[] = {
      {"plain w=0.3 ratio 1.5 ties", false, 1.5, 0.3, 16, 4, 1, true},
      {"plain w=1 ratio 0.5 stereo", false, 0.5, 1.0, 16, 2, 2, false},
      {"plain w=0.7 ratio 3 stereo ties", false, 3.0, 0.7, 8, 2, 2, true},
      {"zero ratio 0.5 ties", true, 0.5, 0.0, 16, 2, 1, true},
      {"zero ratio 2 stereo", true, 2.0, 0.0, 16, 2, 2, false},
      {"zero ratio 4 ties", true, 4.0, 0.0, 8, 2, 2, true},
  };
  const int hops[] = {4, 3, 8, 4, 5, 2, 4, 4, 7, 1, 6, 4, 3, 4, 4, 9, 2, 4, 4, 4};
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = makeEngine(c);
    engine->startProcessing(Info(c.channels));
    ReferenceModel model(c.ratio, factorOf(c), c.fftSize, c.overlap);
    const int bins = c.fftSize / 2 + 1;
    uint32_t seed = 2024;
    for (int frame = 0; frame < 20; ++frame) {
      Frame f(c.channels, bins);
      // Repeat some frames exactly so that equal powers also meet across frames.
      if (frame % 5 == 3) {
        uint32_t again = seed - 1u;
        fillFrame(f, again, c.quantised);
      } else {
        fillFrame(f, seed, c.quantised);
      }
      std::vector<Cmplx> expectedMix = f.mix;
      std::vector<std::vector<Cmplx>> expected = f.channels;
      model.process(hops[frame], expectedMix, expected);
      const std::vector<Cmplx> mixBefore = f.mix;
      engine->process(hops[frame], f.mix, f.view());
      for (int k = 0; k < bins; ++k) {
        ASSERT_TRUE(sameBits(f.mix[k], mixBefore[k])) << "mix changed, frame " << frame << " bin " << k;
        for (int ch = 0; ch < c.channels; ++ch) {
          ASSERT_TRUE(sameBits(f.channels[ch][k], expected[ch][k]))
              << "frame " << frame << " channel " << ch << " bin " << k << ": " << f.channels[ch][k].re << ","
              << f.channels[ch][k].im << " vs " << expected[ch][k].re << "," << expected[ch][k].im;
        }
      }
    }
  }
}

// In the first frame every previous power is 0, so only bin 0 comes from the list (a time step
// from an output of (0, 0), whose arctangent is +π/2) and every other bin is reached by a
// chain of frequency steps 0 → 1 → 2 → …; the random start phases never show.
TEST(ShellHeapEngine, FirstFramePlacesBinZeroInTimeAndTheRestInFrequency) {
  const int fftSize = 32;
  const int bins = fftSize / 2 + 1;
  const double hs = fftSize / 4.0;
  ShellHeapEngine engine(1.0, 0.0, fftSize, 4);
  engine.startProcessing(Info(1));
  Frame f(1, bins);
  uint32_t seed = 5;
  fillFrame(f, seed, false);
  const std::vector<Cmplx> input = f.channels[0];
  engine.process(8, f.mix, f.view());

  // Normalised analysis phases of the input, straight from the definition.
  std::vector<double> phase(bins);
  for (int k = 0; k < bins; ++k) {
    const double sign = k % 2 == 0 ? -1.0 : 1.0;
    phase[k] = static_cast<float>(marlith::math::FastMath::atan2(-sign * input[k].im, sign * input[k].re));
  }
  // Bin 0: dphi = phase[0], omega = 0, so out = π/2 (as a float) + wrap(fmod(phase[0])) / 8 × hs.
  double expected = static_cast<double>(static_cast<float>(1.5707963267948966)) + phase[0] / 8.0 * hs;
  for (int k = 0; k < bins; ++k) {
    if (k > 0) {
      double d = phase[k] - phase[k - 1];
      d = d > M_PI ? d - 2 * M_PI : (d < -M_PI ? d + 2 * M_PI : d);
      expected += d;
    }
    // Mono: the output bin keeps its magnitude and carries the output phase (to the polar
    // approximation's accuracy), back in the spectrum's own convention.
    const double sign = k % 2 == 0 ? -1.0 : 1.0;
    const double outPhase = std::atan2(-sign * f.channels[0][k].im, sign * f.channels[0][k].re);
    const double err = std::remainder(outPhase - expected, 2 * M_PI);
    EXPECT_NEAR(err, 0.0, 4e-3) << "bin " << k;
    EXPECT_NEAR(std::hypot(f.channels[0][k].re, f.channels[0][k].im), std::hypot(input[k].re, input[k].im),
                3e-3 * std::hypot(input[k].re, input[k].im) + 1e-7)
        << "bin " << k;
  }
}

// A sinusoid centred on bin b advances its normalised analysis phase by ω·Ha per frame; its
// output phase must then advance by ω·Hs per frame, and the frequency step spreads the
// neighbours with the factor.
TEST(ShellHeapEngine, CentredSinusoidAdvancesByOmegaTimesOutputHop) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  const int b = 10;
  const int ha = 11;
  const double hs = fftSize / 4.0;
  const double omega = 2 * M_PI * b / fftSize;
  ShellHeapEngine engine(hs / ha, 1.0, fftSize, 4);
  engine.startProcessing(Info(1));
  double previous = 0.0;
  for (int frame = 0; frame < 12; ++frame) {
    Frame f(1, bins);
    // Peak at b with two weaker neighbours at fixed phase offsets.
    for (int k = b - 1; k <= b + 1; ++k) {
      const double mag = k == b ? 1.0 : 0.5;
      const double ph = omega * ha * frame + 0.3 + (k == b ? 0.0 : (k < b ? 1.2 : -0.9));
      const double sign = k % 2 == 0 ? -1.0 : 1.0;
      // Denormalised: the engine conjugates and flips even bins before it reads phases.
      f.channels[0][k].re = static_cast<float>(sign * mag * std::cos(ph));
      f.channels[0][k].im = static_cast<float>(-sign * mag * std::sin(ph));
    }
    f.sumMix();
    engine.process(ha, f.mix, f.view());
    auto outputPhase = [&f](int k) {
      const double s = k % 2 == 0 ? -1.0 : 1.0;
      return std::atan2(-s * f.channels[0][k].im, s * f.channels[0][k].re);
    };
    const double out = outputPhase(b);
    if (frame >= 2) {
      EXPECT_NEAR(std::remainder(out - previous - omega * hs, 2 * M_PI), 0.0, 5e-3) << "frame " << frame;
    }
    // From the second frame on the peak is placed first and its neighbours are reached from
    // it: their analysis phase offsets are scaled by the factor, which is the ratio at w = 1.
    if (frame >= 1) {
      const double factor = static_cast<double>(hs) / ha;
      EXPECT_NEAR(std::remainder(outputPhase(b - 1) - out - 1.2 * factor, 2 * M_PI), 0.0, 5e-3) << frame;
      EXPECT_NEAR(std::remainder(outputPhase(b + 1) - out + 0.9 * factor, 2 * M_PI), 0.0, 5e-3) << frame;
    }
    previous = out;
  }
}

TEST(ShellHeapEngine, ChannelSymmetryAndSilence) {
  const int fftSize = 256;
  const int bins = fftSize / 2 + 1;
  ShellHeapEngine same(1.7, 0.4, fftSize, 4);
  ShellHeapEngine anti(1.7, 0.4, fftSize, 4);
  ShellHeapZeroEngine silent(0.8, fftSize, 2);
  same.startProcessing(Info(2));
  anti.startProcessing(Info(2));
  silent.startProcessing(Info(2));
  uint32_t seed = 77;
  for (int frame = 0; frame < 10; ++frame) {
    Frame f(2, bins);
    fillFrame(f, seed, false);
    f.channels[1] = f.channels[0];
    f.sumMix();
    Frame g(2, bins);
    g.channels[0] = f.channels[0];
    g.channels[1] = f.channels[0];
    for (Cmplx& c : g.channels[1]) {
      c.re = -c.re;
      c.im = -c.im;
    }
    g.sumMix();
    Frame z(2, bins);
    same.process(64, f.mix, f.view());
    anti.process(64, g.mix, g.view());
    silent.process(64, z.mix, z.view());
    for (int k = 0; k < bins; ++k) {
      ASSERT_TRUE(sameBits(f.channels[0][k], f.channels[1][k])) << k;
      ASSERT_EQ(g.channels[1][k].re, -g.channels[0][k].re) << k;
      ASSERT_EQ(g.channels[1][k].im, -g.channels[0][k].im) << k;
      for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(z.channels[ch][k].re, 0.0f);
        ASSERT_EQ(z.channels[ch][k].im, 0.0f);
      }
    }
  }
}

TEST(ShellHeapEngine, LeavesBinsBeyondTheCountAndTheMixUntouched) {
  const int fftSize = 16;
  const int bins = fftSize / 2 + 1;
  ShellHeapEngine engine(2.0, 0.5, fftSize, 4);
  engine.startProcessing(Info(1));
  Frame f(1, bins + 3);
  uint32_t seed = 3;
  fillFrame(f, seed, false);
  const auto before = f.channels[0];
  const auto mixBefore = f.mix;
  for (int frame = 0; frame < 3; ++frame) {
    engine.process(2, f.mix, f.view());
  }
  EXPECT_EQ(bitsOf(f.mix), bitsOf(mixBefore));
  for (int k = bins; k < bins + 3; ++k) {
    EXPECT_TRUE(sameBits(f.channels[0][k], before[k]));
  }
}

TEST(ShellHeapEngine, ZeroEngineWeightFollowsTheRatio) {
  const std::pair<double, double> cases[] = {{0.25, 1.0}, {0.5, 1.0}, {1.0, 1.0}, {2.0, 1.5}, {4.0, 1.75}};
  for (auto [ratio, factor] : cases) {
    const double w = ShellHeapZeroEngine::frequencyWeightFor(ratio);
    EXPECT_EQ((1.0 - w) + (w * ratio), factor) << ratio;
  }
  EXPECT_TRUE(std::isnan(ShellHeapZeroEngine::frequencyWeightFor(std::nan(""))));
}

TEST(ShellHeapEngine, FailuresAndFixedAnswers) {
  using namespace ploven::common::utils;
  ShellHeapEngine engine(1.0, 0.5, 16, 4);
  ShellHeapZeroEngine zero(1.0, 16, 2);
  EXPECT_EQ(engine.getOutputLatency(), 0.0);
  EXPECT_EQ(zero.getOutputLatency(), 0.0);
  EXPECT_THROW(engine.setProcessingRange(0, 4), Unsupported);
  EXPECT_THROW(zero.setProcessingRange(0, 4), Unsupported);

  Frame f(1, 9);
  EXPECT_THROW(engine.process(4, f.mix, f.view()), NullReference);
  engine.startProcessing(Info(1));
  Frame shortFrame(1, 8);
  EXPECT_THROW(engine.process(4, shortFrame.mix, shortFrame.view()), OutOfRange);
  Frame shortChannel(1, 9);
  EXPECT_THROW(engine.process(4, shortChannel.mix, shortChannel.view().slice(0, 8)), OutOfRange);

  // A NaN power in the list with an empty heap makes the merge poll an empty heap.
  Frame nan(1, 9);
  nan.channels[0][0].re = std::numeric_limits<float>::quiet_NaN();
  nan.sumMix();
  engine.process(4, nan.mix, nan.view());
  Frame next(1, 9);
  EXPECT_THROW(engine.process(4, next.mix, next.view()), InvalidState);
}

TEST(ShellHeapEngine, ProcessAllocatesNothing) {
  const int fftSize = 1024;
  const int bins = fftSize / 2 + 1;
  ShellHeapEngine engine(1.5, 0.3, fftSize, 4);
  ShellHeapZeroEngine zero(2.0, fftSize, 2);
  engine.startProcessing(Info(2));
  zero.startProcessing(Info(2));
  Frame f(2, bins);
  uint32_t seed = 1;
  fillFrame(f, seed, false);
  testing_support::AllocationCounter counter;
  for (int frame = 0; frame < 5; ++frame) {
    engine.process(170, f.mix, f.view());
    zero.process(256, f.mix, f.view());
  }
  EXPECT_EQ(counter.count(), 0u);
}
