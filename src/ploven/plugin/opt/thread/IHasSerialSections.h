#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/opt/thread/ISerialSectionFactory.h"

namespace ploven::plugin::opt::thread {

// A plugin with serial sections, made when processing starts.
class IHasSerialSections {
 public:
  virtual ~IHasSerialSections() = default;
  virtual void createSerialSections(ISerialSectionFactory& factory) = 0;
};

}  // namespace ploven::plugin::opt::thread

PLOVEN_INTERFACE(ploven::plugin::opt::thread::IHasSerialSections)
