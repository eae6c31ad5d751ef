/*
 * Stores the configuration in one lazily created map, with each operation holding the table's
 * mutex for its whole duration. Single calls are therefore atomic, but a get followed by a set is
 * not.
 */
#include "ploven/common/utils/PropertyTable.h"

#include <map>
#include <mutex>

namespace ploven::common::utils {

namespace {

struct Table {
  std::mutex lock;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> entries;
};

Table& table() {
  // Never destroyed, so late readers during shutdown still find it.
  static Table* instance = new Table();
  return *instance;
}

}  // namespace

std::optional<std::string> PropertyTable::get(std::string_view key) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(key);
  if (it == t.entries.end()) {
    return std::nullopt;
  }
  // The copy is made under the lock, so later changes to the entry do not affect it.
  return it->second;
}

void PropertyTable::set(std::string_view key, std::string_view value) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.entries.insert_or_assign(std::string(key), std::string(value));
}

void PropertyTable::remove(std::string_view key) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(key);
  if (it != t.entries.end()) {
    t.entries.erase(it);
  }
}

}  // namespace ploven::common::utils
