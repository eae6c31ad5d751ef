#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ploven/common/reflect/IByteInput.h"

namespace ploven::engine::utils {

// A plugin's metadata overrides: text keys to text values, compared exactly. Read from a
// resource in the key-value property text form; text is held as UTF-8.
class Properties final {
 public:
  std::optional<std::string> get(const std::string& key) const;
  void set(const std::string& key, const std::string& value) { m_entries[key] = value; }
  bool contains(const std::string& key) const { return m_entries.count(key) != 0; }
  bool empty() const { return m_entries.empty(); }
  std::vector<std::string> keys() const;
  // True when some key equals `prefix` or begins with `prefix` + ".".
  bool hasPrefix(const std::string& prefix) const;

  // Adds the entries of a property text, one byte per character (ISO-8859-1). Entries read
  // before a failure of the stream stay; a malformed \u escape fails with InvalidArgument.
  void load(common::reflect::IByteInput& in);

 private:
  std::map<std::string, std::string> m_entries;
};

}  // namespace ploven::engine::utils
