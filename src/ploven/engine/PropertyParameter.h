#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ploven/common/reflect/Instance.h"
#include "ploven/common/reflect/Record.h"
#include "ploven/engine/utils/Properties.h"
#include "ploven/engine/utils/bean/MemberInfo.h"
#include "ploven/host/effect/IParameter.h"
#include "ploven/plugin/param/IParameterTransform.h"

namespace ploven::engine {

// One property of one plugin instance as a host parameter: range-checked as doubles, then
// handed to the plugin's setter through its declaration.
class PropertyParameter final : public host::effect::IParameter {
 public:
  // `key` prefixes the overrides of this parameter in `properties` ("ratio" -> ratio.Range).
  PropertyParameter(common::reflect::ObjectRef plugin, const utils::bean::MemberInfo& member,
                    std::shared_ptr<const utils::Properties> properties, std::string key);

  // "VeltraTimeStretch#ratio".
  std::string toString() const;
  std::string getName() const override { return m_name; }
  std::optional<plugin::param::Range> getRange() const override;
  const common::reflect::Type& getType() const override { return *m_type; }
  // Refuses a value outside the range unless it rounds to a bound as a float; NaN passes.
  // A setter that fails is logged and the call returns normally.
  void setInternalValue(const common::reflect::Value& value) override;
  void setValue(const common::reflect::Value& value, const host::IProcessingInfo* info) override;

  const std::string& getDisplayName() const { return m_displayName; }
  int32_t getOrder() const { return m_order; }
  // The getter's record of that kind, else an override record from the properties, else null.
  std::shared_ptr<const common::reflect::Record> getAnnotation(const common::reflect::RecordKind& kind) const;
  bool isAnnoPropertyPresent(const common::reflect::RecordKind& kind) const;
  std::shared_ptr<const plugin::param::IParameterTransform> getTransform() const;

 private:
  std::string prefixOf(const common::reflect::RecordKind& kind) const { return m_key + "." + kind.simpleName(); }

  common::reflect::ObjectRef m_plugin;
  std::shared_ptr<const utils::Properties> m_properties;
  std::string m_key;
  const common::reflect::OperationDecl* m_getter;
  const common::reflect::OperationDecl* m_setter;
  const common::reflect::Type* m_type;
  std::string m_name;
  std::string m_displayName;
  int32_t m_order = 0;
};

}  // namespace ploven::engine
