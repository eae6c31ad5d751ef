#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "marlith/dsp/resample/IAudioSource.h"

namespace marlith::dsp::resample {

// The sliding input window of a resampler. After every fetch, buffer[0, history) holds the
// last history samples of the previous window and buffer[history, history + blockSize) the
// new block, so positions in window coordinates drop by blockSize with each fetch.
//
// validEnd marks, in window coordinates, where the real input ends for the owner's purpose:
// each fetch adds (samples delivered - blockSize), so it stays put while the source delivers
// full blocks and falls once it does not. It is 64-bit so that a source that keeps
// delivering silence long after its end cannot wrap it around.
class InputWindow final {
 public:
  InputWindow(IAudioSource& source, int blockSize, int history, int64_t initialValidEnd);
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  // Zero-filled window, validEnd back at its initial value.
  void reset();
  void fetchNextBuffer();

  // Fetches until index lies inside the window and returns by how much every position has
  // moved down, a multiple of blockSize; the caller subtracts it from its own positions.
  int prefetch(int index) {
    int shift = 0;
    while (index >= m_length) {
      fetchNextBuffer();
      index -= m_blockSize;
      shift += m_blockSize;
    }
    return shift;
  }

  // The sinc engines sum up to 4 outputs at once between fetches; this runs
  // run(std::integral_constant<int, L>{}) for the L = 1 to 3 outputs still waiting when a
  // fetch or the end of a call comes (nothing for 0).
  template <typename Run>
  static void runPending(int pending, Run&& run) {
    switch (pending) {
      case 1:
        run(std::integral_constant<int, 1>{});
        break;
      case 2:
        run(std::integral_constant<int, 2>{});
        break;
      case 3:
        run(std::integral_constant<int, 3>{});
        break;
      default:
        break;
    }
  }

  float get(int i) const { return m_buffer[static_cast<std::size_t>(i)]; }
  const float* data() const { return m_buffer.data(); }
  int length() const { return m_length; }
  int blockSize() const { return m_blockSize; }
  int64_t validEnd() const { return m_validEnd; }

  // The valid part of len outputs once the input has ended, for an owner with a double step:
  // (int)(len - (next - validEnd) / step + 0.5), at least 0. next is the window position the
  // following output would read.
  int countAfterEnd(int len, int64_t next, double step) const;
  // The same for an integer phase in units of 1/den sample advancing by stepNum:
  // len - ((next - validEnd) · den + stepNum / 2) / stepNum, at least 0.
  int countAfterEnd(int len, int64_t next, int den, int stepNum) const;

 private:
  IAudioSource& m_source;
  std::vector<float> m_buffer;
  int m_length;
  int m_blockSize;
  int m_history;
  int64_t m_initialValidEnd;
  int64_t m_validEnd;
};

}  // namespace marlith::dsp::resample
