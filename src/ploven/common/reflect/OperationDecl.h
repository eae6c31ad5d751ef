#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ploven/common/reflect/Record.h"
#include "ploven/common/reflect/Type.h"
#include "ploven/common/reflect/Value.h"

namespace ploven::common::reflect {

// One public operation of a declared class: name, argument and result types, whether it needs
// an instance, its attached metadata records, and how to call it.
struct OperationDecl {
  using Invoker = std::function<Value(void* self, std::span<const Value> arguments)>;

  std::string name;
  std::vector<const Type*> argumentTypes;
  // Null when the operation returns nothing.
  const Type* resultType = nullptr;
  // True for an operation that needs no instance.
  bool classLevel = false;
  std::vector<std::shared_ptr<const Record>> records;
  Invoker invoker;

  // Calls the operation on `self` (ignored for a class-level operation). An argument that does
  // not fit raises ArgumentRefused before the operation runs; failures of the operation itself
  // pass through unchanged. Returns an absent value when there is no result.
  Value invoke(void* self, std::span<const Value> arguments) const { return invoker(self, arguments); }

  // The attached record of that kind, or null.
  std::shared_ptr<const Record> findRecord(const RecordKind& kind) const;
  // The attached record of kind R, read into its struct.
  template <typename R>
  std::optional<R> record() const {
    auto r = findRecord(R::recordKind());
    return r ? std::optional<R>(R::from(*r)) : std::nullopt;
  }
  bool sameSignature(const OperationDecl& other) const {
    return name == other.name && argumentTypes == other.argumentTypes;
  }
};

// Finds a record of that kind in a list, or null.
std::shared_ptr<const Record> findRecordIn(const std::vector<std::shared_ptr<const Record>>& records,
                                           const RecordKind& kind);

}  // namespace ploven::common::reflect
