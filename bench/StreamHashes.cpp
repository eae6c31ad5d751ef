// Every output bit of whole streams through the C API, as one hash a line: qualities 1 to 5 on
// generated music, a decaying plucked chord in 16-bit steps (many frames with equal powers,
// exact zeros included), drums with silence between the hits and streams that end or begin in
// silence, at several rates, channel counts and ratios. Speed work must leave every line as it
// was: print the lines before a change, then compare after it.
//
// Usage: StreamHashes [--filter TEXT]   (only the streams whose name contains TEXT)
//   StreamHashes > before.txt; (change, rebuild); StreamHashes | diff before.txt -
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSignals.h"
#include "veltra.h"

namespace {

enum class Input { kMusic, kPluck, kDrums, kSilenceTail, kSilence };

const char* inputName(Input in) {
  switch (in) {
    case Input::kMusic: return "music";
    case Input::kPluck: return "pluck";
    case Input::kDrums: return "drums";
    case Input::kSilenceTail: return "tail";
    case Input::kSilence: return "silence";
  }
  return "?";
}

struct Stream {
  Input input;
  int rate;
  int channels;
  double ratio;
  int quality;
  float sensitivity;
  double seconds;
  bool primed;
};

std::vector<float> makeInput(const Stream& s) {
  switch (s.input) {
    case Input::kMusic: return bench_signals::musicLike(s.rate, s.channels, s.seconds);
    case Input::kPluck: return bench_signals::pluckedChord(s.rate, s.channels, s.seconds);
    case Input::kDrums: return bench_signals::drums(s.rate, s.channels, s.seconds);
    case Input::kSilenceTail: {
      // Music for the first 40 %, then silence to the end.
      std::vector<float> v = bench_signals::musicLike(s.rate, s.channels, s.seconds);
      std::fill(v.begin() + static_cast<std::ptrdiff_t>(v.size() * 4 / 10), v.end(), 0.0f);
      return v;
    }
    case Input::kSilence:
      return std::vector<float>(static_cast<std::size_t>(s.seconds * s.rate) * static_cast<std::size_t>(s.channels));
  }
  return {};
}

struct Hash {
  uint64_t value = 14695981039346656037ull;
  void add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
      value = (value ^ p[i]) * 1099511628211ull;
    }
  }
};

// FNV-1a over the priming latency, every call's frame count and every output bit.
bool render(const Stream& s, const std::vector<float>& input, uint64_t& hash, int64_t& frames) {
  Hash h;
  frames = 0;
  const int64_t handle =
      veltra_createEngine(nullptr, static_cast<float>(s.rate), s.channels, s.ratio, s.quality, s.sensitivity);
  if (handle < 1) {
    return false;
  }
  if (s.primed) {
    const double latency = veltra_prepareRealtime(nullptr, handle, s.ratio);
    h.add(&latency, sizeof latency);
  }
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  std::vector<float> out(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(s.channels));
  bench_signals::CallbackInput::start(input, s.channels);
  for (;;) {
    const int32_t n = veltra_process(nullptr, handle, &bench_signals::CallbackInput::callback, out.data());
    h.add(&n, sizeof n);
    if (n < 1) {
      break;
    }
    h.add(out.data(), static_cast<std::size_t>(n) * static_cast<std::size_t>(s.channels) * sizeof(float));
    frames += n;
  }
  hash = h.value;
  return veltra_destroyEngine(nullptr, handle) == 1;
}

std::vector<Stream> streams() {
  std::vector<Stream> list;
  // Every quality and sensitivity on the two benchmark inputs at the benchmark's main case.
  for (const Input in : {Input::kMusic, Input::kPluck}) {
    for (int q = 1; q <= 5; ++q) {
      for (const float sens : {0.0f, 0.5f, 1.0f}) {
        if (q < 3 && sens != 0.5f) {
          continue;
        }
        list.push_back({in, 44100, 2, 1.5, q, sens, 4.0, false});
      }
    }
  }
  // Rates, channel counts and ratios, tie-heavy inputs and silence.
  const Stream more[] = {
      {Input::kPluck, 48000, 1, 1.5, 5, 0.5f, 4.0, true},   {Input::kPluck, 48000, 1, 1.5, 4, 0.5f, 4.0, true},
      {Input::kPluck, 48000, 1, 1.5, 3, 0.5f, 4.0, false},  {Input::kPluck, 44100, 2, 0.5, 5, 0.5f, 4.0, false},
      {Input::kPluck, 44100, 2, 3.0, 5, 0.5f, 3.0, false},  {Input::kPluck, 44100, 2, 3.0, 4, 1.0f, 3.0, false},
      {Input::kPluck, 96000, 8, 1.5, 5, 0.5f, 1.5, false},  {Input::kPluck, 96000, 8, 1.5, 4, 0.5f, 1.5, false},
      {Input::kPluck, 96000, 8, 1.5, 3, 1.0f, 1.5, false},  {Input::kPluck, 32000, 1, 0.25, 5, 0.5f, 4.0, false},
      {Input::kPluck, 192000, 2, 4.0, 5, 0.5f, 1.0, false}, {Input::kPluck, 192000, 2, 4.0, 2, 0.5f, 1.0, false},
      {Input::kPluck, 88200, 3, 0.8, 4, 0.0f, 2.0, false},  {Input::kPluck, 44100, 2, 1.0, 1, 0.5f, 3.0, false},
      {Input::kDrums, 44100, 2, 1.5, 5, 0.5f, 3.0, false},  {Input::kDrums, 44100, 2, 1.5, 4, 1.0f, 3.0, false},
      {Input::kDrums, 44100, 2, 0.7, 3, 0.5f, 3.0, false},  {Input::kDrums, 48000, 1, 2.0, 5, 0.0f, 3.0, false},
      {Input::kDrums, 96000, 8, 1.5, 5, 1.0f, 1.5, false},  {Input::kDrums, 32000, 1, 0.5, 2, 0.5f, 3.0, false},
      {Input::kDrums, 176400, 5, 3.0, 1, 0.5f, 1.0, false}, {Input::kSilenceTail, 44100, 2, 1.5, 5, 0.5f, 3.0, true},
      {Input::kSilenceTail, 44100, 2, 1.5, 4, 0.5f, 3.0, false},
      {Input::kSilenceTail, 48000, 8, 2.5, 3, 1.0f, 2.0, false},
      {Input::kSilenceTail, 44100, 1, 0.4, 1, 0.5f, 3.0, false},
      {Input::kSilence, 44100, 2, 1.5, 5, 0.5f, 2.0, false}, {Input::kSilence, 96000, 1, 0.5, 4, 0.5f, 1.0, false},
      {Input::kMusic, 48000, 1, 1.5, 5, 0.5f, 3.0, true},   {Input::kMusic, 96000, 8, 1.5, 5, 0.5f, 1.5, false},
      {Input::kMusic, 192000, 1, 0.5, 4, 0.5f, 1.0, false}, {Input::kMusic, 32000, 2, 4.0, 3, 0.5f, 2.0, false},
  };
  list.insert(list.end(), std::begin(more), std::end(more));
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  std::string filter;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--filter") == 0) {
      filter = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: StreamHashes [--filter TEXT]\n");
      return 2;
    }
  }
  int failed = 0;
  for (const Stream& s : streams()) {
    char name[160];
    std::snprintf(name, sizeof name, "%s %dHz %dch r%.2f q%d s%.1f %.1fs%s", inputName(s.input), s.rate, s.channels,
                  s.ratio, s.quality, static_cast<double>(s.sensitivity), s.seconds, s.primed ? " primed" : "");
    if (!filter.empty() && std::string(name).find(filter) == std::string::npos) {
      continue;
    }
    uint64_t hash = 0;
    int64_t frames = 0;
    if (!render(s, makeInput(s), hash, frames)) {
      std::printf("%-48s FAILED\n", name);
      ++failed;
      continue;
    }
    std::printf("%-48s %016" PRIx64 " %" PRId64 "\n", name, hash, frames);
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
