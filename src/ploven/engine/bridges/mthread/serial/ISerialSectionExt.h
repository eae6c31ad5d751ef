#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/opt/thread/ISerialSection.h"

namespace ploven::engine::bridges::mthread::serial {

// A serial section with the bookkeeping of the multi-threaded bridges.
class ISerialSectionExt : public plugin::opt::thread::ISerialSection {
 public:
  virtual ~ISerialSectionExt() = default;
};

}  // namespace ploven::engine::bridges::mthread::serial

PLOVEN_INTERFACE(ploven::engine::bridges::mthread::serial::ISerialSectionExt, ploven::plugin::opt::thread::ISerialSection)
