/*
 * Keeps one process-wide map from path to opener, guarded by its lock. Both put forms store an
 * opener, and open calls it to make a new stream.
 */
#include "ploven/common/reflect/ResourceRegistry.h"

#include <map>
#include <mutex>

#include "ploven/common/reflect/ByteArrayInput.h"

namespace ploven::common::reflect {

namespace {

struct Resources {
  std::mutex lock;
  std::map<std::string, ResourceRegistry::Opener> byPath;
};

Resources& resources() {
  static Resources r;
  return r;
}

}  // namespace

void ResourceRegistry::put(const std::string& path, std::string bytes) {
  // The opener owns the bytes, so the same path can be opened repeatedly.
  put(path, Opener([bytes = std::move(bytes)] { return std::make_unique<ByteArrayInput>(bytes); }));
}

void ResourceRegistry::put(const std::string& path, Opener opener) {
  Resources& r = resources();
  std::lock_guard<std::mutex> guard(r.lock);
  // A second put for a path replaces the first.
  r.byPath[path] = std::move(opener);
}

void ResourceRegistry::remove(const std::string& path) {
  Resources& r = resources();
  std::lock_guard<std::mutex> guard(r.lock);
  r.byPath.erase(path);
}

std::unique_ptr<IByteInput> ResourceRegistry::open(const std::string& path) {
  Opener opener;
  {
    Resources& r = resources();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byPath.find(path);
    if (it == r.byPath.end()) {
      return nullptr;
    }
    // Copied so that it runs after the lock is released: an opener may then use the registry
    // itself, and a concurrent put or remove cannot destroy it during the call.
    opener = it->second;
  }
  return opener();
}

}  // namespace ploven::common::reflect
