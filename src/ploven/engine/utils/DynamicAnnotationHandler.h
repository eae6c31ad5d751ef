#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ploven/common/reflect/Record.h"
#include "ploven/common/reflect/Type.h"
#include "ploven/common/reflect/Value.h"

namespace ploven::engine::utils {

// Answers the member reads of a metadata record whose members come from text: each read asks
// the subclass for the member's text and converts it; nothing is cached.
class DynamicAnnotationHandler {
 public:
  explicit DynamicAnnotationHandler(const common::reflect::RecordKind& kind) : m_kind(kind) {}
  virtual ~DynamicAnnotationHandler() = default;

  const common::reflect::RecordKind& kind() const { return m_kind; }

  // A record of the handler's kind whose member reads go to the handler. Never fails; a missing
  // member fails only when it is read.
  static std::shared_ptr<const common::reflect::Record> newAnnotation(
      const common::reflect::RecordKind& kind, std::shared_ptr<const DynamicAnnotationHandler> handler);

  // The member's value: "annotationType" gives the kind; otherwise the converted text, else the
  // declared default, else handleNullValue.
  common::reflect::Value invoke(const std::string& member) const;

  // Text converted to a value of `type`: text, type reference (by qualified name), double,
  // int64, int32, flag, enumeration (by constant name) and lists of text, types or
  // enumerations. Any other type fails with Unsupported "Unhandled type: ".
  static common::reflect::Value getValue(const std::string& text, const common::reflect::Type& type);

 protected:
  virtual std::optional<std::string> getValueAsString(const std::string& member) const = 0;
  // Called for a member with neither text nor default; must fail.
  virtual void handleNullValue(const std::string& member, const common::reflect::Type& memberType) const = 0;

 private:
  const common::reflect::RecordKind& m_kind;
};

}  // namespace ploven::engine::utils
