#pragma once

#include <memory>
#include <unordered_map>

namespace marlith::structs {

// A map that holds its values weakly: a value lives as long as some user shares it, and once
// the last one lets go it reads as absent. Entries are never removed, only replaced; with one
// entry per distinct key (table lengths, window sizes) that stays small. Not synchronised.
template <typename K, typename V>
class SimpleCacheMap final {
 public:
  // The value under key if it is still alive, else null.
  std::shared_ptr<V> getItem(const K& key) const {
    const auto it = m_items.find(key);
    return it == m_items.end() ? nullptr : it->second.lock();
  }

  // Stores a weak reference to value under key and returns the earlier value if it is alive.
  std::shared_ptr<V> putItem(const K& key, const std::shared_ptr<V>& value) {
    std::weak_ptr<V>& slot = m_items[key];
    std::shared_ptr<V> previous = slot.lock();
    slot = value;
    return previous;
  }

 private:
  std::unordered_map<K, std::weak_ptr<V>> m_items;
};

}  // namespace marlith::structs
