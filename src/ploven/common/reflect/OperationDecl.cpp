/*
 * Searches metadata records by the address of their kind, so two kinds with equal names stay
 * distinct; the first match wins, and the member form searches its own list.
 */
#include "ploven/common/reflect/OperationDecl.h"

namespace ploven::common::reflect {

std::shared_ptr<const Record> findRecordIn(const std::vector<std::shared_ptr<const Record>>& records,
                                           const RecordKind& kind) {
  for (const auto& r : records) {
    if (&r->kind() == &kind) {
      return r;
    }
  }
  return nullptr;
}

std::shared_ptr<const Record> OperationDecl::findRecord(const RecordKind& kind) const {
  return findRecordIn(records, kind);
}

}  // namespace ploven::common::reflect
