#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/Record.h"
#include "ploven/engine/utils/Properties.h"

namespace ploven::engine::utils {

// Class-level metadata lookups: the record attached in code wins whole; otherwise the plugin's
// property table may supply one under the kind's simple name (Name, Channels...).
class AnnotationUtils final {
 public:
  AnnotationUtils() = delete;

  static std::shared_ptr<const common::reflect::Record> getAnnotation(const common::reflect::ClassDecl& pluginClass,
                                                                      const common::reflect::RecordKind& kind,
                                                                      const std::shared_ptr<const Properties>& table);
  // The same lookup, read into the kind's struct.
  template <typename R>
  static std::optional<R> getRecord(const common::reflect::ClassDecl& pluginClass,
                                    const std::shared_ptr<const Properties>& table) {
    auto r = getAnnotation(pluginClass, R::recordKind(), table);
    return r ? std::optional<R>(R::from(*r)) : std::nullopt;
  }

  static bool isAnnoPropertyPresent(const common::reflect::RecordKind& kind, const Properties& table);

  // An override record of `kind` over `table` under `prefix`, or null when no key of the table
  // lies under the prefix.
  static std::shared_ptr<const common::reflect::Record> overrideUnder(const common::reflect::RecordKind& kind,
                                                                      const std::shared_ptr<const Properties>& table,
                                                                      const std::string& prefix);
};

}  // namespace ploven::engine::utils
