/*
 * Gives tests a host description with freely chosen values and a set of small plugins, created
 * through declaration().newInstance() and then steered and inspected through public fields.
 * DelayLine does real work: it shifts frames through a ring and can return scripted counts. Where
 * another plugin defines process(), it lets the source write straight into the output, so those
 * plugins differ in what they declare and record, not in sound. The interfaces a class inherits
 * are listed again in its declaration(), and the two have to be kept in step. Settings of a plugin
 * belong before its first run.
 */
#pragma once

// Small plugins of the framework's tests, declared the way real plugins declare themselves.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/host/IProcessingInfo.h"
#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/plugin/IMultiChanPushEffect.h"
#include "ploven/plugin/IPullEffect.h"
#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/ILoadUnload.h"
#include "ploven/plugin/opt/callback/IStartStop.h"
#include "ploven/plugin/opt/doc/Category.h"
#include "ploven/plugin/opt/doc/Description.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/opt/spec/Channels.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "ploven/plugin/opt/spec/ILatency.h"
#include "ploven/plugin/param/Order.h"
#include "ploven/plugin/param/Range.h"
#include "ploven/plugin/param/Scale.h"

namespace testplugins {

using namespace ploven::plugin;
using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::IMultiChanAudioSource;
using ploven::common::IoDirection;
using ploven::common::reflect::ClassBuilder;
using ploven::common::reflect::ClassDecl;

// A host that promises nothing about block lengths, like the library's own.
class HostInfo final : public ploven::host::IProcessingInfo {
 public:
  // Nothing is checked or adjusted here; the getters report exactly what the test passed, and it
  // cannot change afterwards.
  HostInfo(float rate = 44100.0f, int32_t channels = 2, int32_t minimum = 1, int32_t preferred = -1)
      : m_rate(rate), m_channels(channels), m_minimum(minimum), m_preferred(preferred) {}
  float getSampleRate() const override { return m_rate; }
  int32_t getNumberOfChannels() const override { return m_channels; }
  int32_t getMinimumChunkLength() const override { return m_minimum; }
  int32_t getPreferredHostChunkLength() const override { return m_preferred; }

 private:
  float m_rate;
  int32_t m_channels;
  int32_t m_minimum;
  int32_t m_preferred;
};

// The parameter set of the time stretcher: ratio, quality, transientSensivity. Records the
// lifecycle calls it receives.
class StretchLike final : public IMultiChanPullEffect,
                          public opt::callback::IStartStop,
                          public opt::callback::IBeginProcessing,
                          public opt::spec::IFixedChunkLength,
                          public opt::spec::ILatency {
 public:
  // The source fills the output directly and its count is returned as it is. The block length is
  // not compared with chunk, unlike in DelayLine.
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override { return source.readSamples(output); }
  void startProcessing(const IProcessingInfo& info) override {
    calls.push_back("start");
    // Float to double is exact, so a test can compare this with the host's rate without a
    // tolerance.
    startRate = info.getSampleRate();
    startChannels = info.getNumberOfChannels();
  }
  void stopProcessing() override { calls.push_back("stop"); }
  void beginProcessing(const IProcessingInfo&) override { calls.push_back("begin"); }
  int32_t getFixedChunkLength() override { return chunk; }
  // Below half a frame for both directions, so rounding to whole frames gives 0.
  double getLatency(IoDirection direction) override { return direction == IoDirection::INPUT ? 0.4 : 0.4; }

  double getRatio() const { return ratio; }
  // Stores the value unchecked; the Range declared on the getter is not enforced here.
  void setRatio(double r) { ratio = r; }
  int32_t getQuality() const { return quality; }
  void setQuality(int32_t q) { quality = q; }
  float getTransientSensivity() const { return transientSensivity; }
  void setTransientSensivity(float t) { transientSensivity = t; }

  static const ClassDecl& declaration() {
    // Built once, on the first call, and alive until the program ends, so callers may keep the
    // reference. Each parameter is a getter and setter pair; the order, range and scale are
    // attached to the getter only.
    static const ClassDecl decl(
        ClassBuilder<StretchLike>("testplugins::StretchLike")
            .implements<IMultiChanPullEffect, opt::callback::IStartStop, opt::callback::IBeginProcessing,
                        opt::spec::IFixedChunkLength, opt::spec::ILatency>()
            .records(opt::doc::Name{"Time Stretch Test"}, opt::doc::Description{"For tests"},
                     opt::doc::Category{"Tempo"})
            .operation("getRatio", &StretchLike::getRatio, param::Order{1}, param::Range{0.25, 4.0, 1.0},
                       param::Scale{param::ScaleType::LOGARITHMIC})
            .operation("setRatio", &StretchLike::setRatio)
            .operation("getQuality", &StretchLike::getQuality, param::Order{2}, param::Range{1.0, 5.0, 3.0})
            .operation("setQuality", &StretchLike::setQuality)
            .operation("getTransientSensivity", &StretchLike::getTransientSensivity, param::Order{3},
                       param::Range{0.0, 1.0, 0.5})
            .operation("setTransientSensivity", &StretchLike::setTransientSensivity));
    return decl;
  }

  // The zeros of ratio and quality lie outside their declared ranges (0.25 to 4 and 1 to 5), so an
  // untouched field can be told from one set within range.
  double ratio = 0.0;
  int32_t quality = 0;
  float transientSensivity = 0.0f;
  int32_t chunk = 1024;
  double startRate = 0.0;
  int32_t startChannels = 0;
  // Lifecycle calls in the order received, across start, begin and stop; never cleared here.
  std::vector<std::string> calls;
};

// A delay line: output frame t is input frame t - delay. It works in fixed chunks and reports
// a latency that the test sets (fractional, on either side). After `validLimit` output frames
// it reports only what remains valid.
class DelayLine final : public IMultiChanPullEffect,
                        public opt::callback::IStartStop,
                        public opt::spec::IFixedChunkLength,
                        public opt::spec::ILatency {
 public:
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override {
    // A block of any other length is refused before runs is increased or the source is read, so a
    // refused call leaves no trace in the counters.
    if (output.frames() != chunk) {
      throw ploven::common::utils::InvalidArgument("chunk " + std::to_string(output.frames()));
    }
    ++runs;
    const int channels = output.channels();
    // Buffers are resized only when the channel count or chunk changes, which keeps repeated runs
    // of one shape free of resizing. The ring's length is fixed here too, while size below follows
    // delay on each run, so delay must be set before the first run.
    if (m_input.channels() != channels || m_input.frames() != chunk) {
      m_input.resize(channels, chunk);
      m_ring.resize(channels, delay + 1);
      m_write = 0;
    }
    // The count is only recorded. The loop below still processes the whole chunk, so frames past
    // the count are whatever m_input holds there.
    const int32_t read = source.readSamples(m_input.view());
    // Staying within the reserved capacity means push_back never reallocates, so recording does
    // not disturb a test that counts allocations.
    if (reads.size() < reads.capacity()) {
      reads.push_back(read);
    }
    // A ring of delay + 1 frames: the slot after the one just written holds input t - delay.
    const int32_t size = delay + 1;
    for (int32_t t = 0; t < chunk; ++t) {
      for (int c = 0; c < channels; ++c) {
        // The write must come before the read: with delay 0 the ring has one slot and both use it.
        // With delay 2 the ring has 3 slots; input frame 4 goes to slot 1 and slot 2 is read,
        // which holds frame 2.
        m_ring[c][static_cast<std::size_t>(m_write)] = m_input[c][static_cast<std::size_t>(t)];
        output[c][static_cast<std::size_t>(t)] = m_ring[c][static_cast<std::size_t>((m_write + 1) % size)];
      }
      m_write = (m_write + 1) % size;
    }
    const int64_t before = produced;
    // Advances by a full chunk even when a scripted result is returned, so scripted runs use up
    // validLimit as well.
    produced += chunk;
    // A scripted value is returned unchanged, negative ones included; the samples have already
    // been written as usual.
    if (!results.empty()) {
      const int32_t scripted = results.front();
      results.erase(results.begin());
      return scripted;
    }
    if (produced <= validLimit) {
      return chunk;
    }
    // Only the part of this run below the limit counts. With chunk 100 and validLimit 250 the runs
    // return 100, 100, 50 and 0; the max keeps runs wholly past the limit from going negative.
    return static_cast<int32_t>(std::max<int64_t>(0, validLimit - before));
  }
  void startProcessing(const IProcessingInfo&) override {}
  void stopProcessing() override {}
  int32_t getFixedChunkLength() override { return chunk; }
  // Reported independently of delay, so a test must set the two to match, such as delay 301 with
  // an output latency of 300.6.
  double getLatency(IoDirection direction) override { return direction == IoDirection::INPUT ? inputLatency : outputLatency; }

  static const ClassDecl& declaration() {
    static const ClassDecl decl(ClassBuilder<DelayLine>("testplugins::DelayLine")
                                    .implements<IMultiChanPullEffect, opt::callback::IStartStop,
                                                opt::spec::IFixedChunkLength, opt::spec::ILatency>());
    return decl;
  }

  int32_t chunk = 512;
  int32_t delay = 0;
  double inputLatency = 0.0;
  double outputLatency = 0.0;
  // The default is out of reach in practice, so each unscripted run reports a full chunk.
  int64_t validLimit = INT64_MAX;
  // Results of the next runs, in place of the valid count; used up in order.
  std::vector<int32_t> results;
  int64_t produced = 0;
  int runs = 0;
  // Host-source counts of the first reads (as many as the capacity reserved by a test).
  std::vector<int32_t> reads;

 private:
  AudioBuffer m_input;
  AudioBuffer m_ring;
  // Slot for the next input frame, from 0 to delay. It persists between runs, so the delay carries
  // on across chunk boundaries.
  int32_t m_write = 0;
};

// A multi-channel pull plugin with no capability at all, and one that is loaded.
class Bare final : public IMultiChanPullEffect, public opt::callback::ILoadUnload {
 public:
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override { return source.readSamples(output); }
  // Keeps the channel count as evidence of the call; loadedChannels stays 0 until then.
  void load(const IProcessingInfo& info) override { loadedChannels = info.getNumberOfChannels(); }
  void unload() override {}
  static const ClassDecl& declaration() {
    static const ClassDecl decl(
        ClassBuilder<Bare>("testplugins::Bare").implements<IMultiChanPullEffect, opt::callback::ILoadUnload>());
    return decl;
  }
  int32_t loadedChannels = 0;
};

// A single-channel pull plugin: another shape.
class MonoPull final : public ploven::plugin::IPullEffect {
 public:
  static const ClassDecl& declaration() {
    // Only the single-channel interface is declared, so a bridge that needs a multi-channel pull
    // plugin rejects it with TypeMismatch at init.
    static const ClassDecl decl(ClassBuilder<MonoPull>("testplugins::MonoPull").implements<ploven::plugin::IPullEffect>());
    return decl;
  }
};

// Declares the push shape before the pull shape.
class PushThenPull final : public IMultiChanPushEffect, public IMultiChanPullEffect {
 public:
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override { return source.readSamples(output); }
  static const ClassDecl& declaration() {
    // The order of the template arguments is the point of this class: push has to stay first, as
    // in the base list.
    static const ClassDecl decl(ClassBuilder<PushThenPull>("testplugins::PushThenPull")
                                    .implements<IMultiChanPushEffect, IMultiChanPullEffect>());
    return decl;
  }
};

// A multi-channel pull plugin whose channel layout is fixed.
class FixedChannels final : public IMultiChanPullEffect {
 public:
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override { return source.readSamples(output); }
  static const ClassDecl& declaration() {
    // The fixed layout exists only as a Channels record in the declaration; process() accepts
    // whatever channel count the block has.
    static const ClassDecl decl(ClassBuilder<FixedChannels>("testplugins::FixedChannels")
                                    .implements<IMultiChanPullEffect>()
                                    .records(opt::spec::Channels{}));
    return decl;
  }
};

}  // namespace testplugins
