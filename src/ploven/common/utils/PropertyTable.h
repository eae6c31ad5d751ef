#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ploven::common::utils {

// The process-wide text-to-text configuration table. A host (or a test) fills it before the
// components that read a key are first used; each key is read once by its owner. Safe to use
// from several threads.
class PropertyTable final {
 public:
  PropertyTable() = delete;

  // Absent when the key was never set or was removed.
  static std::optional<std::string> get(std::string_view key);
  static void set(std::string_view key, std::string_view value);
  static void remove(std::string_view key);
};

}  // namespace ploven::common::utils
