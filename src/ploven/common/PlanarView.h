#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

namespace ploven::common {

// A non-owning planar block: `channels` arrays of `frames` elements each, every channel the
// same length. Slicing keeps the channel pointer table and moves an offset, so views of a
// block can be taken on the real-time path without allocating.
template <typename T>
class PlanarView final {
 public:
  PlanarView() = default;
  PlanarView(T* const* channelPointers, int channels, int frames, int offset = 0)
      : m_channelPointers(channelPointers), m_channels(channels), m_frames(frames), m_offset(offset) {
    if (channels < 0 || frames < 0 || offset < 0) {
      throw std::invalid_argument("negative block size");
    }
  }

  int channels() const { return m_channels; }
  int frames() const { return m_frames; }

  std::span<T> channel(int c) const {
    if (c < 0 || c >= m_channels) {
      throw std::out_of_range("channel index out of range");
    }
    return {m_channelPointers[c] + m_offset, static_cast<std::size_t>(m_frames)};
  }
  std::span<T> operator[](int c) const { return channel(c); }

  // Frames [offset, offset + frames) of every channel.
  PlanarView slice(int offset, int frames) const {
    if (offset < 0 || frames < 0 || offset + frames > m_frames) {
      throw std::out_of_range("block slice out of range");
    }
    return PlanarView(m_channelPointers, m_channels, frames, m_offset + offset);
  }

  // The first `channels` channels, all frames.
  PlanarView firstChannels(int channels) const {
    if (channels < 0 || channels > m_channels) {
      throw std::out_of_range("channel count out of range");
    }
    return PlanarView(m_channelPointers, channels, m_frames, m_offset);
  }

 private:
  T* const* m_channelPointers = nullptr;
  int m_channels = 0;
  int m_frames = 0;
  int m_offset = 0;
};

// An owning planar block of channels × frames, zero-initialised. Move-only: copying a
// block on the audio path is never intended.
template <typename T>
class PlanarBuffer final {
 public:
  PlanarBuffer() = default;
  PlanarBuffer(int channels, int frames) { resize(channels, frames); }
  PlanarBuffer(const PlanarBuffer&) = delete;
  PlanarBuffer& operator=(const PlanarBuffer&) = delete;
  PlanarBuffer(PlanarBuffer&&) noexcept = default;
  PlanarBuffer& operator=(PlanarBuffer&&) noexcept = default;

  void resize(int channels, int frames) {
    if (channels < 0 || frames < 0) {
      throw std::invalid_argument("negative block size");
    }
    m_data.assign(static_cast<std::size_t>(channels), std::vector<T>(static_cast<std::size_t>(frames)));
    m_pointers.resize(static_cast<std::size_t>(channels));
    for (std::size_t c = 0; c < m_data.size(); ++c) {
      m_pointers[c] = m_data[c].data();
    }
    m_frames = frames;
  }

  int channels() const { return static_cast<int>(m_data.size()); }
  int frames() const { return m_frames; }
  PlanarView<T> view() const { return PlanarView<T>(m_pointers.data(), channels(), m_frames); }
  std::span<T> channel(int c) const { return view().channel(c); }
  std::span<T> operator[](int c) const { return view().channel(c); }

 private:
  std::vector<std::vector<T>> m_data;
  std::vector<T*> m_pointers;
  int m_frames = 0;
};

// Planar 32-bit float audio, channel first, lengths in frames.
using AudioBlock = PlanarView<float>;
using AudioBuffer = PlanarBuffer<float>;

}  // namespace ploven::common
