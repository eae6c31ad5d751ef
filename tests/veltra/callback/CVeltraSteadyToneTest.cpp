// Quality 3 with transient handling on clean tonal input, through the exported functions (this
// test links the shared library alone). The tones have no noise floor: with one, the fault that
// this guards against (steady tones confirmed as transients frame after frame and detuned by the
// phase reset) stays hidden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/CApiStretch.h"
#include "support/SignalMeasures.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::vector<float> stretch(const std::vector<float>& input, float rate, double ratio, float sensitivity,
                           int32_t quality = 3) {
  bool ok = false;
  std::vector<float> out = testing_support::stretchMono(input, rate, ratio, quality, sensitivity, &ok);
  EXPECT_TRUE(ok);
  return out;
}

enum class Kind { kSines, kTremolo, kVibrato };

struct Tone {
  const char* name;
  Kind kind;
  std::vector<double> frequencies;
};

const Tone tones[] = {
    {"sine100", Kind::kSines, {100.0}},
    {"sine440", Kind::kSines, {440.0}},
    {"sine1000", Kind::kSines, {1000.0}},
    {"sine3000", Kind::kSines, {3000.0}},
    // 30 % amplitude modulation at 5 Hz.
    {"tremolo440", Kind::kTremolo, {440.0}},
    // +-20 cents of frequency modulation at 5 Hz.
    {"vibrato440", Kind::kVibrato, {440.0}},
    {"chord", Kind::kSines, {261.63, 329.63, 392.0}},
};

std::vector<float> render(const Tone& tone, double rate, std::size_t frames) {
  std::vector<float> x(frames);
  const double amplitude = tone.frequencies.size() > 1 ? 0.2 : 0.5;
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    switch (tone.kind) {
      case Kind::kSines:
        for (double f : tone.frequencies) {
          v += amplitude * std::sin(2.0 * pi * f * t);
        }
        break;
      case Kind::kTremolo:
        v = amplitude * (1.0 + 0.3 * std::sin(2.0 * pi * 5.0 * t)) * std::sin(2.0 * pi * tone.frequencies[0] * t);
        break;
      case Kind::kVibrato:
        v = amplitude * std::sin(phase);
        phase += 2.0 * pi * tone.frequencies[0] * std::pow(2.0, 20.0 / 1200.0 * std::sin(2.0 * pi * 5.0 * t)) / rate;
        break;
    }
    x[i] = static_cast<float>(v);
  }
  return x;
}

struct Case {
  float rate;
  double ratio;
  int tone;
};

class CVeltraSteadyToneTest : public testing::TestWithParam<Case> {};

// After the first 250 ms every tone keeps its frequency to within 1 cent (the vibrato tone's mean
// to within 2) and the level that quality 3 gives it without transient handling to within 0.5 dB.
TEST_P(CVeltraSteadyToneTest, KeepsPitchAndLevelWithTransientHandling) {
  const Case c = GetParam();
  const Tone& tone = tones[c.tone];
  const double rate = c.rate;
  // The vibrato's mean is measured over whole periods of the stretched modulation.
  double seconds = 0.4;
  if (tone.kind == Kind::kVibrato) {
    const double period = c.ratio / 5.0;
    seconds = std::ceil(0.4 / period - 1e-9) * period;
  }
  const auto from = static_cast<std::size_t>(0.25 * rate);
  const auto length = static_cast<std::size_t>(seconds * rate);
  const auto inputFrames = static_cast<std::size_t>((0.25 + seconds + 0.15) / c.ratio * rate);
  const std::vector<float> input = render(tone, rate, inputFrames);
  const std::vector<float> reference = stretch(input, c.rate, c.ratio, 0.0f);
  ASSERT_GE(reference.size(), from + length);
  for (const float sensitivity : {0.5f, 1.0f}) {
    SCOPED_TRACE(testing::Message() << "sensitivity " << sensitivity);
    const std::vector<float> out = stretch(input, c.rate, c.ratio, sensitivity);
    ASSERT_GE(out.size(), from + length);
    if (tone.kind == Kind::kSines) {
      for (double f : tone.frequencies) {
        SCOPED_TRACE(testing::Message() << f << " Hz");
        const testing_support::SpectralPeak peak = testing_support::spectralPeak(out, from, length, f, rate);
        const testing_support::SpectralPeak expected = testing_support::spectralPeak(reference, from, length, f, rate);
        EXPECT_NEAR(1200.0 * std::log2(peak.frequency / f), 0.0, 1.0) << "cents";
        EXPECT_NEAR(20.0 * std::log10(peak.amplitude / expected.amplitude), 0.0, 0.5) << "dB";
      }
    } else {
      const double f = tone.frequencies[0];
      const double measured = tone.kind == Kind::kVibrato
                                  ? testing_support::zeroCrossingFrequency(out, from, from + length, rate)
                                  : testing_support::spectralPeak(out, from, length, f, rate).frequency;
      EXPECT_NEAR(1200.0 * std::log2(measured / f), 0.0, tone.kind == Kind::kVibrato ? 2.0 : 1.0) << "cents";
      const double level = testing_support::rms(out, from, from + length) /
                           testing_support::rms(reference, from, from + length);
      EXPECT_NEAR(20.0 * std::log10(level), 0.0, 0.5) << "dB";
    }
  }
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const float rate : {44100.0f, 48000.0f}) {
    for (const double ratio : {0.5, 0.8, 1.5, 2.0, 4.0}) {
      for (int t = 0; t < static_cast<int>(std::size(tones)); ++t) {
        cases.push_back({rate, ratio, t});
      }
    }
  }
  return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return std::string(tones[c.tone].name) + "_" + std::to_string(static_cast<int>(c.rate)) + "Hz_r" +
         std::to_string(static_cast<int>(c.ratio * 10.0 + 0.5));
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraSteadyToneTest, testing::ValuesIn(allCases()), caseName);

// A click (one sample of 0.5) at 0.6 s on a clean 440 Hz sine: the output onset, the first sample
// after 250 ms where the fourth difference (which a 440 Hz tone barely passes) reaches a tenth of
// its peak. The click must still be handled as a transient at every quality that handles them,
// and land at its stretched time, ratio × 600 ms.
struct ClickCase {
  float rate;
  double ratio;
  double onsetMs;
  int32_t quality = 3;
};

class CVeltraClickOnsetTest : public testing::TestWithParam<ClickCase> {};

TEST_P(CVeltraClickOnsetTest, AClickOnACleanToneLandsWhereItDid) {
  const ClickCase c = GetParam();
  const double rate = c.rate;
  std::vector<float> input(static_cast<std::size_t>(rate));
  for (std::size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * 440.0 * static_cast<double>(i) / rate));
  }
  input[static_cast<std::size_t>(0.6 * rate)] += 0.5f;
  for (const float sensitivity : {0.5f, 1.0f}) {
    SCOPED_TRACE(testing::Message() << "sensitivity " << sensitivity);
    const std::vector<float> y = stretch(input, c.rate, c.ratio, sensitivity, c.quality);
    const auto from = static_cast<std::size_t>(0.25 * rate);
    ASSERT_GT(y.size(), from + 4);
    const std::size_t onset = testing_support::clickOnset(y, from);
    EXPECT_NEAR(static_cast<double>(onset) * 1000.0 / rate, c.onsetMs, 1.0) << "onset in ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraClickOnsetTest,
                         testing::Values(ClickCase{44100.0f, 0.5, 300.0}, ClickCase{44100.0f, 0.8, 480.0},
                                         ClickCase{44100.0f, 1.5, 900.0}, ClickCase{44100.0f, 2.0, 1200.0},
                                         ClickCase{44100.0f, 4.0, 2400.0}, ClickCase{48000.0f, 0.5, 300.0},
                                         ClickCase{48000.0f, 0.8, 480.0}, ClickCase{48000.0f, 1.5, 900.0},
                                         ClickCase{48000.0f, 2.0, 1200.0}, ClickCase{48000.0f, 4.0, 2400.0},
                                         ClickCase{44100.0f, 0.5, 300.0, 4}, ClickCase{48000.0f, 0.8, 480.0, 4},
                                         ClickCase{44100.0f, 1.6, 960.0, 4}, ClickCase{44100.0f, 4.0, 2400.0, 4},
                                         ClickCase{44100.0f, 0.5, 300.0, 5}, ClickCase{48000.0f, 0.8, 480.0, 5},
                                         ClickCase{44100.0f, 1.6, 960.0, 5}, ClickCase{48000.0f, 4.0, 2400.0, 5}));

}  // namespace
