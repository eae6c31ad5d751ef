#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ploven/common/reflect/IByteInput.h"

namespace ploven::common::reflect {

// Resources that lie next to classes, by path: the class's namespace with "::" written as "/",
// then "/" and the resource name ("vrex/VeltraTimeStretch.properties"). The library ships none;
// a host or a test places them here.
class ResourceRegistry final {
 public:
  ResourceRegistry() = delete;
  using Opener = std::function<std::unique_ptr<IByteInput>()>;

  static void put(const std::string& path, std::string bytes);
  // A resource whose stream is made by `opener` on every lookup.
  static void put(const std::string& path, Opener opener);
  static void remove(const std::string& path);
  // A new stream over the resource, or null when there is none.
  static std::unique_ptr<IByteInput> open(const std::string& path);
};

}  // namespace ploven::common::reflect
