/*
 * Supplies the text that DynamicAnnotationHandler::invoke converts, looked up in a shared property
 * table.
 */
#include "ploven/engine/utils/PropertiesAnnotationHandler.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::engine::utils {

std::optional<std::string> PropertiesAnnotationHandler::getValueAsString(const std::string& member) const {
  if (member == "value") {
    // Tests for presence, not content: an empty text under the bare prefix still wins over the
    // ".value" key.
    if (auto direct = m_properties->get(m_prefix)) {
      return direct;
    }
  }
  return m_properties->get(m_prefix + "." + member);
}

void PropertiesAnnotationHandler::handleNullValue(const std::string& member, const common::reflect::Type&) const {
  throw common::utils::RuntimeFailure("Missing of null property: " + m_prefix + "." + member);
}

}  // namespace ploven::engine::utils
