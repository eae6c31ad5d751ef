/*
 * Compares, hashes and prints parameter descriptions, with equality and hash drawing on the same
 * three fields.
 */
#include "ploven/common/ParameterDefinition.h"

#include "ploven/common/utils/Utils.h"

namespace ploven::common {

bool ParameterDefinition::operator==(const ParameterDefinition& other) const {
  // Class and type are compared by address, so two distinct declarations differ even when their
  // names match.
  return m_name == other.m_name && m_pluginClass == other.m_pluginClass && m_type == other.m_type;
}

int32_t ParameterDefinition::hashCode() const {
  // Wrapping arithmetic, as hashes combine.
  uint32_t h = 31u + static_cast<uint32_t>(utils::Utils::hashCode(&m_name));
  h = h * 31u + static_cast<uint32_t>(utils::Utils::hashCode(m_pluginClass));
  h = h * 31u + static_cast<uint32_t>(utils::Utils::hashCode(m_type));
  return static_cast<int32_t>(h);
}

std::string ParameterDefinition::toString() const {
  // An absent class or type prints as null instead of being dereferenced.
  return "ParameterDefinition [pluginClass=" + (m_pluginClass == nullptr ? std::string("null") : m_pluginClass->name()) +
         ", type=" + (m_type == nullptr ? std::string("null") : m_type->name()) + ", name=" + m_name + "]";
}

}  // namespace ploven::common
