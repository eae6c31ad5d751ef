// A host's floating-point environment changes nothing in the output and comes back untouched: every
// exported call made under flush-to-zero, denormals-are-zero, each rounding mode and unmasked
// exceptions gives the bits of the default environment on a stream that reaches subnormals, raises
// no signal, leaves the host's registers (modes and sticky flags) as they were, and runs the host's
// callback in the host's own environment. Links the shared library alone.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/FadeSignal.h"
#include "support/FloatRegisters.h"
#include "veltra.h"

namespace {

using testing_support::FloatRegisters;

struct Environment {
  const char* name;
  int rounding;
  int traps;  // exceptions unmasked
  bool flushToZero;
  bool denormalsAreZero;
  int flags;  // sticky flags the host has raised before each call
};

const Environment kEnvironments[] = {
    {"flushToZero", FE_TONEAREST, 0, true, false, 0},
    {"denormalsAreZero", FE_TONEAREST, 0, false, true, FE_INEXACT},
    {"flushAndDenormalsAreZero", FE_TONEAREST, 0, true, true, FE_UNDERFLOW | FE_INEXACT},
    {"downward", FE_DOWNWARD, 0, false, false, 0},
    {"upward", FE_UPWARD, 0, false, false, FE_OVERFLOW},
    {"towardZero", FE_TOWARDZERO, 0, false, false, FE_DIVBYZERO},
    {"trapInvalid", FE_TONEAREST, FE_INVALID, false, false, 0},
    {"trapDivideByZero", FE_TONEAREST, FE_DIVBYZERO, false, false, 0},
    {"trapOverflow", FE_TONEAREST, FE_OVERFLOW, false, false, 0},
    {"trapAll", FE_TONEAREST, FE_ALL_EXCEPT, false, false, 0},
    {"everyFlagRaised", FE_TONEAREST, 0, false, false, FE_ALL_EXCEPT},
    {"allAtOnce", FE_UPWARD, FE_ALL_EXCEPT, true, true, 0},
};

struct Stream {
  float rate;
  int32_t channels;
  double ratio;
  float sensitivity;
  bool primed;  // veltra_prepareRealtime first (it runs the chain some 30 times over)
};

// Longer and slower with transients handled; shorter and faster without, primed.
const Stream kStreams[] = {{44100.0f, 2, 1.5, 0.5f, false}, {48000.0f, 1, 0.8, 0.0f, true}};

// What the callback delivers and what it saw; per thread, since the callback has no user data.
struct Host {
  const std::vector<float>* input = nullptr;
  int32_t channels = 1;
  std::size_t position = 0;
  FloatRegisters expected;
  bool checking = false;
  int callbacks = 0;
  int wrongInside = 0;
  static thread_local Host current;

  // Copies only: no float arithmetic that the host's traps or modes could catch.
  static int32_t callback(float* frames, int32_t wanted) {
    Host& h = current;
    ++h.callbacks;
    if (h.checking && !(FloatRegisters::read() == h.expected)) {
      ++h.wrongInside;
    }
    const std::size_t total = h.input->size() / static_cast<std::size_t>(h.channels);
    const std::size_t left = total - h.position;
    const std::size_t n = left < static_cast<std::size_t>(wanted) ? left : static_cast<std::size_t>(wanted);
    std::memcpy(frames, h.input->data() + h.position * static_cast<std::size_t>(h.channels),
                n * static_cast<std::size_t>(h.channels) * sizeof(float));
    h.position += n;
    return static_cast<int32_t>(n);
  }
};
thread_local Host Host::current;

// Puts the host's environment in place; false when this machine cannot trap the exceptions.
bool enter(const Environment& env) {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(env.rounding);
  FloatRegisters::setFlushing(env.flushToZero, env.denormalsAreZero);
  if (env.flags != 0) {
    // No trap can fire: the rows with flags mask every exception.
    std::feraiseexcept(env.flags);
  }
  if (env.traps != 0 && feenableexcept(env.traps) == -1) {
    std::fesetenv(FE_DFL_ENV);
    return false;
  }
  return true;
}

void leave() { std::fesetenv(FE_DFL_ENV); }

struct Render {
  uint64_t hash = 14695981039346656037ull;
  int64_t frames = 0;
  double latency = 0.0;
  int wrongAfter = 0;  // calls after which the host's registers differed
  std::vector<std::string> wrongCalls;

  void add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
      hash = (hash ^ p[i]) * 1099511628211ull;
    }
  }
};

const std::vector<float>& input(const Stream& s) {
  static std::map<int32_t, std::vector<float>> inputs;
  const auto frames = static_cast<int64_t>(s.rate) * 3 / 10;
  auto [it, added] = inputs.try_emplace(s.channels);
  if (added) {
    it->second = testing_support::fadeToSilence(s.channels, frames);
  }
  return it->second;
}

// Every exported function, each call made under `env` (none for the reference).
Render render(const Stream& s, int32_t quality, const Environment* env) {
  Render r;
  Host::current = Host{};
  Host::current.input = &input(s);
  Host::current.channels = s.channels;
  const auto call = [&](const char* what, auto&& body) {
    if (env != nullptr) {
      enter(*env);
      Host::current.expected = FloatRegisters::read();
      Host::current.checking = true;
    }
    const auto result = body();
    if (env != nullptr) {
      const FloatRegisters after = FloatRegisters::read();
      const bool same = after == Host::current.expected;
      Host::current.checking = false;
      leave();
      if (!same) {
        ++r.wrongAfter;
        if (r.wrongCalls.size() < 4) {
          r.wrongCalls.emplace_back(what);
        }
      }
    }
    return result;
  };
  veltra_ThreadContext* thread = nullptr;
  veltra_Runtime* runtime = nullptr;
  EXPECT_EQ(call("veltra_createRuntime", [&] { return veltra_createRuntime(&runtime, &thread); }), VELTRA_CONTEXT_OK);
  const int64_t handle = call("veltra_createEngine", [&] {
    return veltra_createEngine(thread, s.rate, s.channels, s.ratio, quality, s.sensitivity);
  });
  EXPECT_GE(handle, 1);
  if (s.primed) {
    r.latency = call("veltra_prepareRealtime", [&] { return veltra_prepareRealtime(thread, handle, s.ratio); });
    r.add(&r.latency, sizeof r.latency);
  }
  const int32_t chunk =
      call("veltra_getOutputChunkLength", [&] { return veltra_getOutputChunkLength(thread, handle); });
  EXPECT_GE(chunk, 1);
  std::vector<float> out(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(s.channels));
  for (int i = 0; i < 100000; ++i) {
    const int32_t n =
        call("veltra_process", [&] { return veltra_process(thread, handle, &Host::callback, out.data()); });
    r.add(&n, sizeof n);
    if (n < 1) {
      break;
    }
    r.add(out.data(), static_cast<std::size_t>(n) * static_cast<std::size_t>(s.channels) * sizeof(float));
    r.frames += n;
  }
  // A failure reported from inside the chain.
  EXPECT_EQ(call("veltra_process failing", [&] { return veltra_process(thread, handle, &Host::callback, nullptr); }),
            -1);
  EXPECT_EQ(call("veltra_destroyEngine", [&] { return veltra_destroyEngine(thread, handle); }), 1);
  // A failure report returns early: an unknown handle takes that path in every function.
  call("veltra_process unknown", [&] { return veltra_process(thread, handle, &Host::callback, out.data()); });
  call("veltra_prepareRealtime unknown", [&] { return veltra_prepareRealtime(thread, handle, s.ratio); });
  call("veltra_createEngine refused", [&] { return veltra_createEngine(thread, 1.0f, 1, 1.0, 1, 0.0f); });
  EXPECT_EQ(call("veltra_tearDownRuntime", [&] { return veltra_tearDownRuntime(thread); }), VELTRA_CONTEXT_OK);
  return r;
}

const Render& reference(std::size_t stream, int32_t quality) {
  static std::map<std::pair<std::size_t, int32_t>, Render> cache;
  auto it = cache.find({stream, quality});
  if (it == cache.end()) {
    it = cache.emplace(std::make_pair(stream, quality), render(kStreams[stream], quality, nullptr)).first;
  }
  return it->second;
}

void PrintTo(const Environment& env, std::ostream* os) { *os << env.name; }

using Case = std::tuple<Environment, std::size_t, int32_t>;

class CVeltraFloatEnvironmentTest : public testing::TestWithParam<Case> {};

TEST_P(CVeltraFloatEnvironmentTest, OutputAndHostEnvironmentAreKept) {
  const auto& [env, stream, quality] = GetParam();
  if (!enter(env)) {
    GTEST_SKIP() << "this machine does not trap floating-point exceptions";
  }
  const FloatRegisters set = FloatRegisters::read();
  leave();
  if ((env.flushToZero || env.denormalsAreZero) && !set.flushes()) {
    GTEST_SKIP() << "this machine does not flush subnormals";
  }
  const Render& expected = reference(stream, quality);
  ASSERT_GT(expected.frames, 0);
  const Render got = render(kStreams[stream], quality, &env);
  EXPECT_EQ(got.frames, expected.frames);
  EXPECT_EQ(got.hash, expected.hash) << "output bits differ from the default environment's";
  EXPECT_EQ(got.wrongAfter, 0) << "host registers changed by " << testing::PrintToString(got.wrongCalls);
  EXPECT_GT(Host::current.callbacks, 0);
  EXPECT_EQ(Host::current.wrongInside, 0) << "callbacks ran outside the host's environment";
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  const auto& [env, stream, quality] = info.param;
  return std::string(env.name) + "_stream" + std::to_string(stream) + "_q" + std::to_string(quality);
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraFloatEnvironmentTest,
                         testing::Combine(testing::ValuesIn(kEnvironments),
                                          testing::Values(std::size_t{0}, std::size_t{1}), testing::Range(1, 6)),
                         caseName);

}  // namespace
