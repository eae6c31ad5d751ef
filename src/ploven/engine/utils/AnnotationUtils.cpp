/*
 * Looks up a metadata record in two places: first the plugin class itself, then the property
 * table, where the kind's simple name serves as key prefix. A record from the table is a dynamic
 * one answered by a PropertiesAnnotationHandler.
 */
#include "ploven/engine/utils/AnnotationUtils.h"

#include "ploven/engine/utils/PropertiesAnnotationHandler.h"

namespace ploven::engine::utils {

using common::reflect::Record;
using common::reflect::RecordKind;

std::shared_ptr<const Record> AnnotationUtils::getAnnotation(const common::reflect::ClassDecl& pluginClass,
                                                             const RecordKind& kind,
                                                             const std::shared_ptr<const Properties>& table) {
  if (auto inCode = pluginClass.findRecord(kind)) {
    return inCode;
  }
  return overrideUnder(kind, table, kind.simpleName());
}

// Consults the table alone, so it can be true even when getAnnotation would return the record
// attached in code.
bool AnnotationUtils::isAnnoPropertyPresent(const RecordKind& kind, const Properties& table) {
  return table.hasPrefix(kind.simpleName());
}

std::shared_ptr<const Record> AnnotationUtils::overrideUnder(const RecordKind& kind,
                                                             const std::shared_ptr<const Properties>& table,
                                                             const std::string& prefix) {
  // A null table counts as one without entries.
  if (!table || !table->hasPrefix(prefix)) {
    return nullptr;
  }
  return DynamicAnnotationHandler::newAnnotation(kind, std::make_shared<PropertiesAnnotationHandler>(kind, table, prefix));
}

}  // namespace ploven::engine::utils
