#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ploven/engine/utils/DynamicAnnotationHandler.h"
#include "ploven/engine/utils/Properties.h"

namespace ploven::engine::utils {

// Reads the members of an override record from a property table: member m under prefix P is
// the key P.m, and the member "value" may also be given as P itself (which wins).
class PropertiesAnnotationHandler final : public DynamicAnnotationHandler {
 public:
  PropertiesAnnotationHandler(const common::reflect::RecordKind& kind, std::shared_ptr<const Properties> properties,
                              std::string prefix)
      : DynamicAnnotationHandler(kind), m_properties(std::move(properties)), m_prefix(std::move(prefix)) {}

  std::optional<std::string> getValueAsString(const std::string& member) const override;
  // RuntimeFailure "Missing of null property: " + prefix + "." + member.
  void handleNullValue(const std::string& member, const common::reflect::Type& memberType) const override;

 private:
  std::shared_ptr<const Properties> m_properties;
  std::string m_prefix;
};

}  // namespace ploven::engine::utils
