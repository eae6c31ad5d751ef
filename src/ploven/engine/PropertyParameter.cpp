/*
 * Carries a host value to one setter of one plugin object: setValue runs it through the
 * parameter's transform, and setInternalValue checks range and type before invoking the setter.
 * Range, transform, order and display name come from records, looked up on the getter first and
 * then in the override properties under the key. Name and order are read once, at construction,
 * while range and transform are looked up again at each use. A refused value reaches the caller as
 * an exception, but a failure inside the setter is only logged.
 */
#include "ploven/engine/PropertyParameter.h"

#include <exception>

#include "ploven/common/reflect/ArgumentRefused.h"
#include "ploven/common/utils/Debug.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/IdentityTransform.h"
#include "ploven/engine/PluginToHostWrapper.h"
#include "ploven/engine/utils/AnnotationUtils.h"
#include "ploven/engine/utils/DoubleConverter.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/param/Order.h"
#include "ploven/plugin/param/Transform.h"

namespace ploven::engine {

using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;
using common::utils::Caller;
using common::utils::Debug;
using common::utils::TypeMismatch;

// The getter, setter and type are kept as plain pointers, so what `member` hands out must outlive
// the parameter. The initialisers come first because the body calls getAnnotation, which reads
// m_getter, m_properties and m_key.
PropertyParameter::PropertyParameter(common::reflect::ObjectRef plugin, const utils::bean::MemberInfo& member,
                                     std::shared_ptr<const utils::Properties> properties, std::string key)
    : m_plugin(plugin),
      m_properties(std::move(properties)),
      m_key(std::move(key)),
      m_getter(&member.getGetter()),
      m_setter(&member.getSetter()),
      m_type(&member.getType()),
      m_name(member.getName()) {
  if (auto name = getAnnotation(plugin::opt::doc::Name::recordKind())) {
    m_displayName = plugin::opt::doc::Name::from(*name).value;
  } else {
    // Only an ASCII a to z first letter is raised, so "ratio" goes to convertName as "Ratio"; an
    // empty name goes there unchanged.
    std::string raised = m_name;
    if (!raised.empty() && raised[0] >= 'a' && raised[0] <= 'z') {
      raised[0] = static_cast<char>(raised[0] - 'a' + 'A');
    }
    m_displayName = PluginToHostWrapper::convertName(raised);
  }
  // Without an Order record the order stays 0.
  if (auto order = getAnnotation(plugin::param::Order::recordKind())) {
    m_order = plugin::param::Order::from(*order).value;
  }
}

std::string PropertyParameter::toString() const { return m_plugin.classDecl().simpleName() + "#" + m_name; }

std::shared_ptr<const Record> PropertyParameter::getAnnotation(const RecordKind& kind) const {
  // A record on the getter wins, so an override in the properties takes effect only for a kind the
  // getter does not carry.
  if (auto inCode = m_getter->findRecord(kind)) {
    return inCode;
  }
  return utils::AnnotationUtils::overrideUnder(kind, m_properties, prefixOf(kind));
}

// Looks at the properties alone: it can be true while getAnnotation still returns the getter's own
// record.
bool PropertyParameter::isAnnoPropertyPresent(const RecordKind& kind) const {
  return m_properties && m_properties->hasPrefix(prefixOf(kind));
}

std::optional<plugin::param::Range> PropertyParameter::getRange() const {
  auto range = getAnnotation(plugin::param::Range::recordKind());
  return range ? std::optional<plugin::param::Range>(plugin::param::Range::from(*range)) : std::nullopt;
}

std::shared_ptr<const plugin::param::IParameterTransform> PropertyParameter::getTransform() const {
  auto record = getAnnotation(plugin::param::Transform::recordKind());
  if (!record) {
    return IdentityTransform::instance();
  }
  // The type may be null or have no class declaration; neither can be instantiated, so both raise
  // InstantiationFailure.
  const Type* transformType = plugin::param::Transform::from(*record).value;
  const common::reflect::ClassDecl* decl = transformType == nullptr ? nullptr : transformType->classDecl();
  if (decl == nullptr) {
    throw common::utils::InstantiationFailure(transformType == nullptr ? "null" : transformType->name());
  }
  // A new transform is made on every call, so nothing it stores in itself lasts from one setValue
  // to the next.
  common::reflect::Instance transform = decl->newInstance();
  return transform.releaseAs<plugin::param::IParameterTransform>();
}

void PropertyParameter::setValue(const Value& value, const host::IProcessingInfo* info) {
  // Range and type are checked on the transformed value, not on the one the host passed.
  setInternalValue(getTransform()->transform(value, info));
}

void PropertyParameter::setInternalValue(const Value& value) {
  if (const std::optional<plugin::param::Range> range = getRange()) {
    const double d = utils::DoubleConverter::toDouble(value, *m_type);
    // NaN fails both comparisons and so passes. A value just outside a bound is accepted,
    // unchanged, when it rounds to that bound as a float.
    if (range->minValue > d || d > range->maxValue) {
      // Allows for the rounding of float hosts. With a maximum of 0.1, the float 0.1 widens to
      // about 0.1000000015 and fails the double comparison, yet both narrow to the same float and
      // the value passes.
      const float f = static_cast<float>(d);
      if (f != static_cast<float>(range->minValue) && f != static_cast<float>(range->maxValue)) {
        throw common::utils::InvalidArgument(
            "Value out of range for parameter \"" + m_displayName + "\": " + value.toString() + "; range: [" +
            utils::DoubleConverter::fromDouble(range->minValue, *m_type).toString() + " - " +
            utils::DoubleConverter::fromDouble(range->maxValue, *m_type).toString() + "]");
      }
    }
  }
  // Has to precede the dereference of value.type() below.
  if (value.isAbsent()) {
    throw common::utils::NullReference();
  }
  const Type& valueType = *value.type();
  // A scalar skips this test: whether its value fits is left to the setter's invocation, which
  // answers with ArgumentRefused.
  if (!m_type->isScalar() && !m_type->isAssignableFrom(valueType)) {
    // Equal names that are still not assignable mean two distinct types, so the message names both
    // loading units instead of printing the same name twice.
    if (valueType.name() == m_type->name()) {
      throw TypeMismatch("ClassLoader mismatch: the value loaded with ClassLoader \"" + valueType.loadingUnit() +
                         "\" cannot be assigned to the plugin loaded with ClassLoader \"" + m_type->loadingUnit() + "\"");
    }
    throw TypeMismatch(valueType.name() + " is not assignable to " + m_type->name());
  }
  const Caller caller{"ploven::engine::PropertyParameter", "setInternalValue"};
  try {
    const Value arguments[] = {value};
    m_setter->invoke(m_plugin.get(), arguments);
  } catch (const common::reflect::ArgumentRefused&) {
    // For a scalar this is the type check put off above. The new exception leaves the whole try
    // statement, so the catch-all below does not log it and the caller receives it.
    if (m_type->isScalar()) {
      throw TypeMismatch(valueType.name() + " is not assignable to " + m_type->name());
    }
    Debug::error(caller, std::current_exception());
  } catch (...) {
    // The plugin keeps whatever its setter did before it failed.
    Debug::error(caller, std::current_exception());
  }
}

}  // namespace ploven::engine
