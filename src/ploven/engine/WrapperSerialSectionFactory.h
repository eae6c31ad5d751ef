/*
 * Bundles a DummyMtContext with the host settings and the wrapper of one plugin, and hands each
 * out by reference.
 */
#pragma once

#include "ploven/host/IProcessingInfo.h"
#include "ploven/plugin/opt/thread/DummyMtContext.h"
#include "ploven/plugin/opt/thread/ISerialSectionFactory.h"

namespace ploven::engine {

// A forward declaration is enough, since the wrapper is only held and returned by reference.
class PluginToHostWrapper;

// The serial-section factory of a plugin that runs on the calling thread only.
class WrapperSerialSectionFactory final : public plugin::opt::thread::ISerialSectionFactory {
 public:
  WrapperSerialSectionFactory(const host::IProcessingInfo& hostInfo, PluginToHostWrapper& wrapper)
      : m_hostInfo(hostInfo), m_wrapper(wrapper) {}

  plugin::opt::thread::IMtContext& mtContext() { return m_context; }
  const host::IProcessingInfo& hostInfo() const { return m_hostInfo; }
  PluginToHostWrapper& wrapper() const { return m_wrapper; }

 private:
  // Owned here, so a reference from mtContext() is valid only while the factory lives; the host
  // info and wrapper are borrowed and must outlive it.
  plugin::opt::thread::DummyMtContext m_context;
  const host::IProcessingInfo& m_hostInfo;
  PluginToHostWrapper& m_wrapper;
};

}  // namespace ploven::engine
