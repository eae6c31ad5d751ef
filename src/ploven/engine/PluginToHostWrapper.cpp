/*
 * Drives one plugin instance for a host. The order of calls is init(), load(), startProcessing(),
 * then beginProcessing() or beginIfWorth(); load() and startProcessing() throw when called out of
 * turn. Optional plugin abilities are looked up with as<>(), and a null result selects a default
 * instead of an error. The host's info object reaches the plugin through a ProcessingInfoBridge
 * built over it and the plugin's storage. Parameters are built on first use and then shared by the
 * defaults, the lookup by name and the host.
 */
#include "ploven/engine/PluginToHostWrapper.h"

#include <algorithm>
#include <cmath>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "ploven/engine/ParameterOrderComparator.h"
#include "ploven/engine/PropertyParameter.h"
#include "ploven/engine/WrapperSerialSectionFactory.h"
#include "ploven/engine/bridges/mthread/IProcessedFramesMonitor.h"
#include "ploven/engine/utils/AnnotationUtils.h"
#include "ploven/engine/utils/DoubleConverter.h"
#include "ploven/engine/utils/bean/ClassInfo.h"
#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/ILoadUnload.h"
#include "ploven/plugin/opt/callback/IStartStop.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "ploven/plugin/opt/spec/ILatency.h"
#include "ploven/plugin/opt/spec/IMaxReadLength.h"
#include "ploven/plugin/opt/thread/IHasSerialSections.h"

namespace ploven::engine {

using common::IoDirection;
using common::utils::InvalidState;

// The null check comes first, so a rejected plugin leaves the wrapper unchanged. The interface and
// the thread context are kept as plain pointers and must outlive the wrapper. Null properties
// become an empty set, so later lookups need no null test.
void PluginToHostWrapper::init(common::reflect::Instance plugin, const common::reflect::InterfaceDecl& hostInterface,
                               std::shared_ptr<const utils::Properties> properties,
                               plugin::opt::thread::IMtContext& mtContext) {
  if (!plugin) {
    throw common::utils::NullReference("plugin");
  }
  m_plugin = std::move(plugin);
  m_target = m_plugin.ref();
  m_mtContext = &mtContext;
  m_hostInterface = &hostInterface;
  m_properties = properties ? std::move(properties) : std::make_shared<utils::Properties>();
}

// Infos are compared by address, so passing the same object again keeps the current view even if
// its contents changed. Needs the storage made by load(), because each new view refers to it.
void PluginToHostWrapper::adoptHostInfo(const host::IProcessingInfo& info) {
  if (&info == m_hostInfo && !m_pluginInfos.empty()) {
    return;
  }
  m_hostInfo = &info;
  m_pluginInfos.push_back(std::make_unique<ProcessingInfoBridge>(info, *m_storage, *m_mtContext));
}

ProcessingInfoBridge& PluginToHostWrapper::requirePluginInfo() const {
  if (m_pluginInfos.empty()) {
    throw common::utils::NullReference("not loaded");
  }
  return *m_pluginInfos.back();
}

void PluginToHostWrapper::load(const host::IProcessingInfo& info) {
  if (m_loaded) {
    throw InvalidState("load() has already be invoked.");
  }
  if (!m_plugin) {
    throw common::utils::NullReference("no plugin");
  }
  // The storage must exist before the view, which takes a reference to it, and the view before the
  // plugin's load callback, which receives it.
  m_storage = std::make_unique<storage::PluginStorage>(m_plugin.classDecl());
  m_hostInfo = &info;
  m_pluginInfos.push_back(std::make_unique<ProcessingInfoBridge>(info, *m_storage, *m_mtContext));
  if (auto* loadable = m_plugin.as<plugin::opt::callback::ILoadUnload>()) {
    loadable->load(*m_pluginInfos.back());
  }
  // Runs after the plugin's own load callback, so a declared default replaces whatever that
  // callback put into the parameter.
  setParameterDefaults();
  // Set last, so an exception from the callback or the defaults leaves the wrapper not loaded and
  // startProcessing() keeps refusing.
  m_loaded = true;
}

void PluginToHostWrapper::startProcessing(const host::IProcessingInfo& info) {
  if (!m_loaded) {
    throw InvalidState("This plugin has not been loaded(). Please call load() first!");
  }
  if (m_started) {
    throw InvalidState("This plugin has already been started. You may want to call stopProcessing() first to restart it");
  }
  adoptHostInfo(info);
  m_storage->renewStartValues();
  if (auto* startable = m_target.as<plugin::opt::callback::IStartStop>()) {
    startable->startProcessing(requirePluginInfo());
  }
  // Serial sections are created here only when the target is no frame monitor.
  auto* monitor = m_target.as<bridges::mthread::IProcessedFramesMonitor>();
  if (monitor == nullptr) {
    if (auto* sections = m_plugin.as<plugin::opt::thread::IHasSerialSections>()) {
      WrapperSerialSectionFactory factory(info, *this);
      sections->createSerialSections(factory);
    }
  }
  m_begun = false;
  // The count restarts at zero before a monitor receives the counter, so frames of an earlier run
  // are not carried over.
  m_processedFrames.store(0);
  m_countFrames = true;
  if (monitor != nullptr) {
    // A multi-threaded bridge counts for itself.
    monitor->setProcessedFramesCounter(m_processedFrames);
    m_countFrames = false;
  }
  m_started = true;
}

void PluginToHostWrapper::beginProcessing(const host::IProcessingInfo& info) {
  adoptHostInfo(info);
  if (auto* beginnable = m_target.as<plugin::opt::callback::IBeginProcessing>()) {
    beginnable->beginProcessing(requirePluginInfo());
  }
  m_begun = true;
}

// startProcessing() clears the flag, so the first call after a start begins processing and later
// ones do nothing. If the begin callback throws, the flag stays false and the next call tries
// again.
void PluginToHostWrapper::beginIfWorth(const host::IProcessingInfo& info) {
  if (!m_begun) {
    beginProcessing(info);
  }
}

int32_t PluginToHostWrapper::getPreferredChunkLength() {
  if (auto* fixed = m_plugin.as<plugin::opt::spec::IFixedChunkLength>()) {
    // The plugin's fixed length is passed through the current info view, so a plugin with this
    // ability must be loaded first; otherwise NullReference is thrown.
    return requirePluginInfo().adaptPluginLength(fixed->getFixedChunkLength());
  }
  return -1;
}

// The plugin's length wins, then the host's, then 2048. With a plugin result of -1 and a host
// preference of 0, the result is 2048.
int32_t PluginToHostWrapper::getActualChunkLength() {
  const int32_t preferred = getPreferredChunkLength();
  if (preferred >= 1) {
    return preferred;
  }
  if (m_hostInfo == nullptr) {
    throw common::utils::NullReference("not loaded");
  }
  const int32_t host = m_hostInfo->getPreferredHostChunkLength();
  return host >= 1 ? host : 2048;
}

int32_t PluginToHostWrapper::getActualMaxChunkLength() {
  const int32_t actual = getActualChunkLength();
  return actual < 0 ? 8192 : actual;
}

int32_t PluginToHostWrapper::getMaxReadLength() {
  if (auto* reads = m_plugin.as<plugin::opt::spec::IMaxReadLength>()) {
    return reads->getMaxReadLength();
  }
  return -1;
}

double PluginToHostWrapper::getLatencyAsDouble(IoDirection direction) {
  if (auto* latency = m_plugin.as<plugin::opt::spec::ILatency>()) {
    return latency->getLatency(direction);
  }
  return 0.0;
}

int32_t PluginToHostWrapper::getLatency(IoDirection direction) {
  return common::utils::roundToInt(getLatencyAsDouble(direction));
}

bool PluginToHostWrapper::needsRebuffering() {
  // Latencies are tested after rounding to whole frames: 0.4 becomes 0 and does not count, while
  // 0.5 becomes 1 and forces rebuffering.
  if (getLatency(IoDirection::INPUT) >= 1 || getLatency(IoDirection::OUTPUT) >= 1) {
    return true;
  }
  const int32_t preferred = getPreferredChunkLength();
  if (preferred < 1) {
    return false;
  }
  // A host that prefers blocks of another length than the plugin's needs them re-cut.
  const int32_t host = m_hostInfo == nullptr ? -1 : m_hostInfo->getPreferredHostChunkLength();
  // A plugin length of 512 against a host preference of 1024 gives true; a host preference below 1
  // states no wish and gives false.
  return host >= 1 && host != preferred;
}

const std::vector<std::unique_ptr<host::effect::IParameter>>& PluginToHostWrapper::getParameters() {
  if (m_parametersBuilt) {
    return m_parameters;
  }
  const utils::bean::ClassInfo info(m_plugin.classDecl());
  // Kept as the concrete type until sorted, because the comparator takes PropertyParameter; only
  // then are the pointers moved into the list of host interfaces.
  std::vector<std::unique_ptr<PropertyParameter>> found;
  for (const utils::bean::MemberInfo& member : info.getMembers()) {
    found.push_back(std::make_unique<PropertyParameter>(m_plugin.ref(), member, m_properties, member.getName()));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return ParameterOrderComparator()(*a, *b); });
  m_parameters.clear();
  for (auto& p : found) {
    m_parameters.push_back(std::move(p));
  }
  m_parametersBuilt = true;
  return m_parameters;
}

void PluginToHostWrapper::setParameterDefaults() {
  for (const auto& parameter : getParameters()) {
    const std::optional<plugin::param::Range> range = parameter->getRange();
    // A NaN default means that none is declared, and the parameter keeps its present value.
    if (range && !std::isnan(range->defaultValue)) {
      parameter->setInternalValue(utils::DoubleConverter::fromDouble(range->defaultValue, parameter->getType()));
    }
  }
}

void PluginToHostWrapper::setParameterValue(const std::string& name, const common::reflect::Value& value) {
  for (const auto& parameter : getParameters()) {
    if (parameter->getName() == name) {
      // The host info is still null if a value is set before load().
      parameter->setValue(value, m_hostInfo);
      return;
    }
  }
  throw common::utils::InvalidArgument("Unknown parameter \"" + name + "\"");
}

void PluginToHostWrapper::setParameterValue(const std::string& name, double value) {
  setParameterValue(name, common::reflect::Value::ofDouble(value));
}

void PluginToHostWrapper::processed(int64_t frames) {
  // Off until the first start, and off when a monitor holds the counter, so that frames are not
  // counted twice.
  if (m_countFrames) {
    m_processedFrames.fetch_add(frames);
  }
}

std::string PluginToHostWrapper::getName() {
  if (auto name = utils::AnnotationUtils::getRecord<plugin::opt::doc::Name>(m_plugin.classDecl(), m_properties)) {
    return name->value;
  }
  return convertName(m_plugin.classDecl().simpleName());
}

// Works on ASCII capitals only. The flag makes a capital directly after a spaced one stay
// attached: "MyEQ" gives "My EQ", but "EQBand" gives "E QBand", since the Q is spaced and the B
// follows it.
std::string PluginToHostWrapper::convertName(const std::string& text) {
  if (text.empty()) {
    return "";
  }
  std::string out(1, text[0]);
  bool spacedBefore = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && !spacedBefore) {
      out.push_back(' ');
      out.push_back(c);
      spacedBefore = true;
    } else {
      out.push_back(c);
      spacedBefore = false;
    }
  }
  return out;
}

std::string PluginToHostWrapper::toString() {
  return "IEffect Wrapper [name=" + getName() + ",class=" + m_plugin.classDecl().name() +
         ",interface=" + (m_hostInterface == nullptr ? std::string("null") : m_hostInterface->simpleName());
}

}  // namespace ploven::engine
