#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResampler.h"

namespace resample_test {

// A finite mono source over a fixed array: full blocks while it lasts, then one short block,
// then zero-filled blocks that deliver nothing.
class ArraySource final : public marlith::dsp::resample::IAudioSource {
 public:
  explicit ArraySource(std::vector<float> samples) : m_samples(std::move(samples)) {}

  int getSamples(std::span<float> buffer, int offset, int count) override {
    ++m_calls;
    const std::size_t left = m_samples.size() - m_pos;
    const int got = static_cast<int>(std::min<std::size_t>(left, static_cast<std::size_t>(count)));
    std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(m_pos), got,
                buffer.begin() + offset);
    std::fill(buffer.begin() + offset + got, buffer.begin() + offset + count, 0.0f);
    m_pos += static_cast<std::size_t>(got);
    return got;
  }

  int calls() const { return m_calls; }
  std::size_t consumed() const { return m_pos; }

 private:
  std::vector<float> m_samples;
  std::size_t m_pos = 0;
  int m_calls = 0;
};

// Reproducible white noise in [-0.5, 0.5).
inline std::vector<float> noise(int length, uint32_t seed) {
  std::vector<float> v(static_cast<std::size_t>(length));
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  return v;
}

inline std::vector<float> ramp(int first, int last) {
  std::vector<float> v;
  for (int i = first; i <= last; ++i) {
    v.push_back(static_cast<float>(i));
  }
  return v;
}

// An ideal sine of amplitude 1 at frequency cycles per input sample, evaluated in double.
inline double idealSine(double frequency, double inputPosition) {
  return std::sin(2.0 * 3.141592653589793 * frequency * inputPosition);
}

inline std::vector<float> sine(double frequency, int length) {
  std::vector<float> v(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    v[static_cast<std::size_t>(i)] = static_cast<float>(idealSine(frequency, i));
  }
  return v;
}

// One resample call's result.
struct Call {
  int count;
  std::vector<float> out;
};

inline Call call(marlith::dsp::resample::IResampler& r, int length) {
  Call c{0, std::vector<float>(static_cast<std::size_t>(length), -99.0f)};
  c.count = r.resample(c.out);
  return c;
}

// The valid outputs of a whole stream, read in calls of chunk outputs until a call returns
// fewer than it was asked for (or maxCalls calls have been made); counts is the sum of the
// valid counts.
struct Stream {
  std::vector<float> valid;
  long counts = 0;
};

inline Stream drain(marlith::dsp::resample::IResampler& r, int chunk, int maxCalls = 100000) {
  Stream s;
  std::vector<float> out(static_cast<std::size_t>(chunk));
  for (int i = 0; i < maxCalls; ++i) {
    const int n = r.resample(out);
    s.counts += n;
    s.valid.insert(s.valid.end(), out.begin(), out.begin() + n);
    if (n < chunk) {
      break;
    }
  }
  return s;
}

// Amplitude of the component at frequency (cycles per sample) in x[from, to), by a naive
// single-bin DFT in double.
inline double toneAmplitude(const std::vector<float>& x, std::size_t from, std::size_t to,
                            double frequency) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2.0 * 3.141592653589793 * frequency * static_cast<double>(i);
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

}  // namespace resample_test

#include <gtest/gtest.h>

namespace resample_test {

// Runs one call per expected entry, each as long as its expected output, and compares the
// counts and the values (to within tolerance).
inline void expectCalls(marlith::dsp::resample::IResampler& r, const std::vector<Call>& expected,
                        float tolerance = 0.0f) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Call got = call(r, static_cast<int>(expected[i].out.size()));
    EXPECT_EQ(got.count, expected[i].count) << "call " << i;
    for (std::size_t k = 0; k < got.out.size(); ++k) {
      EXPECT_NEAR(got.out[k], expected[i].out[k], tolerance) << "call " << i << " output " << k;
    }
  }
}

// A sinc resampler of half width 4 at ratio 1, in blocks of 8, over the ramp 1 .. 20: the input
// delayed by 4 samples, counted up to the first output whose kernel reaches past the input.
inline void expectRampDelayedByFour(marlith::dsp::resample::IResampler& r) {
  EXPECT_EQ(r.getLatency(), 4.0);
  expectCalls(r,
              {{8, {0, 0, 0, 0, 1, 2, 3, 4}},
               {8, {5, 6, 7, 8, 9, 10, 11, 12}},
               {4, {13, 14, 15, 16, 17, 18, 19, 20}},
               {0, {0, 0, 0, 0, 0, 0, 0, 0}},
               {0, {0, 0, 0, 0, 0, 0, 0, 0}}},
              1e-6f);
}

}  // namespace resample_test
