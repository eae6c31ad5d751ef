#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/common/IoDirection.h"

namespace ploven::plugin::opt::spec {

// A plugin that delays its stream; the host trims and pads by the reported amounts.
class ILatency {
 public:
  virtual ~ILatency() = default;
  // Latency in frames on the given side (may be fractional).
  virtual double getLatency(common::IoDirection direction) = 0;
};

}  // namespace ploven::plugin::opt::spec

PLOVEN_INTERFACE(ploven::plugin::opt::spec::ILatency)
