#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <cstdint>
#include "ploven/plugin/IProcessingInfo.h"

namespace ploven::plugin::opt::spec {

// A plugin that needs input frames before and after the range it renders.
class IRequiredBeforeAfter {
 public:
  virtual ~IRequiredBeforeAfter() = default;
  // Frames.
  virtual int64_t getRequiredSamplesBefore(const IProcessingInfo& info) = 0;
  virtual int64_t getRequiredSamplesAfter(const IProcessingInfo& info) = 0;
};

}  // namespace ploven::plugin::opt::spec

PLOVEN_INTERFACE(ploven::plugin::opt::spec::IRequiredBeforeAfter)
