/*
 * Checks the path from a plugin's accessor methods to values set by a host. Getters and setters
 * are first paired into properties, then a parameter is built on each property and bound to a live
 * plugin instance, and a value set on it passes the range and type checks before the setter is
 * called. Most tests confirm the result by reading the plugin's fields, so a refused value shows
 * up as an unchanged field. The last tests cover the conversion between doubles and typed values,
 * where each target type has its own rules.
 */
#include "ploven/engine/PropertyParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TestPlugins.h"
#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/IdentityTransform.h"
#include "ploven/engine/utils/DoubleConverter.h"
#include "ploven/engine/utils/bean/ClassInfo.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/param/Transform.h"
#include "support/LogCapture.h"

namespace paramtest {

using ploven::common::reflect::ClassBuilder;
using ploven::common::reflect::ClassDecl;
using ploven::common::utils::InvalidState;

// An object type without operations, used to pass shared pointers through a parameter.
struct Thing {
  static const ClassDecl& declaration() {
    static const ClassDecl decl(ClassBuilder<Thing>("paramtest::Thing"));
    return decl;
  }
};

// Accessor pairs that do and do not make properties.
class Accessors {
 public:
  bool isEnabled() const { return enabled; }
  void setEnabled(bool e) { enabled = e; }
  // The getter gives a double and the setter takes an int32_t. The types must match exactly, so no
  // property results.
  double getMismatch() const { return 0.0; }
  void setMismatch(int32_t) {}
  int32_t getReturning() const { return 0; }
  // A method that returns a value does not count as a setter, which leaves getReturning without a
  // partner.
  int32_t setReturning(int32_t v) { return v; }
  int32_t getOrphan() const { return 0; }
  // Static accessors are declared like the others but make no property.
  static int32_t getStatic() { return 0; }
  static void setStatic(int32_t) {}
  // A getter has to take no arguments, so this pair is ignored too.
  int32_t getTakesArg(int32_t v) const { return v; }
  void setTakesArg(int32_t) {}
  std::string getLabel() const { return label; }
  void setLabel(std::string l) { label = std::move(l); }
  int32_t getURL() const { return url; }
  void setURL(int32_t u) { url = u; }
  // Two getters compete for the property "flag". Both fit the setter, and the one declared later
  // is used.
  bool getFlag() const { return flag; }
  bool isFlag() const { return flag; }
  void setFlag(bool f) { flag = f; }
  int32_t getFragile() const { return fragile; }
  // Stores the value before throwing, so a test can tell that the setter was really called even
  // though it failed.
  void setFragile(int32_t f) {
    fragile = f;
    throw InvalidState("refused by the plugin");
  }
  std::shared_ptr<const Thing> getThing() const { return thing; }
  void setThing(std::shared_ptr<const Thing> t) { thing = std::move(t); }

  static const ClassDecl& declaration() {
    // The order of these calls matters: properties are listed in the order in which their getters
    // are declared.
    static const ClassDecl decl(ClassBuilder<Accessors>("paramtest::Accessors")
                                    .operation("isEnabled", &Accessors::isEnabled)
                                    .operation("setEnabled", &Accessors::setEnabled)
                                    .operation("getMismatch", &Accessors::getMismatch)
                                    .operation("setMismatch", &Accessors::setMismatch)
                                    .operation("getReturning", &Accessors::getReturning)
                                    .operation("setReturning", &Accessors::setReturning)
                                    .operation("getOrphan", &Accessors::getOrphan)
                                    .operation("getStatic", &Accessors::getStatic)
                                    .operation("setStatic", &Accessors::setStatic)
                                    .operation("getTakesArg", &Accessors::getTakesArg)
                                    .operation("setTakesArg", &Accessors::setTakesArg)
                                    .operation("getLabel", &Accessors::getLabel)
                                    .operation("setLabel", &Accessors::setLabel)
                                    .operation("getURL", &Accessors::getURL)
                                    .operation("setURL", &Accessors::setURL)
                                    .operation("getFlag", &Accessors::getFlag)
                                    .operation("isFlag", &Accessors::isFlag)
                                    .operation("setFlag", &Accessors::setFlag)
                                    .operation("getFragile", &Accessors::getFragile)
                                    .operation("setFragile", &Accessors::setFragile)
                                    .operation("getThing", &Accessors::getThing)
                                    .operation("setThing", &Accessors::setThing));
    return decl;
  }

  bool enabled = false;
  std::string label;
  int32_t url = 0;
  bool flag = false;
  int32_t fragile = 0;
  std::shared_ptr<const Thing> thing;
};

class Nameless {
 public:
  // Without anything after "get" there is no property name whose first character could be lowered,
  // and discovery fails instead of skipping the pair.
  int32_t get() const { return 0; }
  void set(int32_t) {}
  static const ClassDecl& declaration() {
    static const ClassDecl decl(
        ClassBuilder<Nameless>("paramtest::Nameless").operation("get", &Nameless::get).operation("set", &Nameless::set));
    return decl;
  }
};

}  // namespace paramtest

namespace ploven::engine {
namespace {

using common::reflect::Instance;
using common::reflect::Type;
using common::reflect::Value;
using testplugins::StretchLike;
using utils::DoubleConverter;
using utils::bean::ClassInfo;

std::vector<std::string> keys(const ClassInfo& info) {
  std::vector<std::string> out;
  for (const auto& m : info.getMembers()) {
    out.push_back(m.getName());
  }
  return out;
}

TEST(PropertyParameterTest, DiscoveryPairsGettersWithExactlyTypedSetters) {
  EXPECT_EQ(keys(ClassInfo(StretchLike::declaration())),
            (std::vector<std::string>{"ratio", "quality", "transientSensivity"}));
  // enabled (flag getter isX), label, uRL (only the first character is lowered); flag met twice
  // keeps its first position, with the later getter.
  const ClassInfo info(paramtest::Accessors::declaration());
  EXPECT_EQ(keys(info), (std::vector<std::string>{"enabled", "label", "uRL", "flag", "fragile", "thing"}));
  EXPECT_EQ(info.getMembers()[3].getGetter().name, "isFlag");
  EXPECT_EQ(&info.getMembers()[1].getType(), &Type::textType());
  // One such accessor pair makes the discovery for the whole class fail.
  EXPECT_THROW(ClassInfo{paramtest::Nameless::declaration()}, common::utils::OutOfRange);
}

class StretchParameters : public ::testing::Test {
 protected:
  StretchParameters() : m_plugin(StretchLike::declaration().newInstance()) {
    const ClassInfo info(StretchLike::declaration());
    for (const auto& m : info.getMembers()) {
      m_parameters.push_back(std::make_unique<PropertyParameter>(m_plugin.ref(), m, m_properties, m.getName()));
    }
  }
  // The index is the discovery order: 0 is ratio, 1 is quality, 2 is transientSensivity.
  PropertyParameter& param(std::size_t i) { return *m_parameters[i]; }
  StretchLike& plugin() { return *static_cast<StretchLike*>(m_plugin.get()); }
  // Returns the refusal message, or "accepted" if the value went through, so that one comparison
  // covers both outcome and wording.
  std::string failure(PropertyParameter& p, const Value& v) {
    try {
      p.setInternalValue(v);
    } catch (const common::utils::InvalidArgument& e) {
      return e.what();
    }
    return "accepted";
  }

  // Members are destroyed in reverse order, so the parameters go before the plugin they refer to.
  // Keep the plugin declared first.
  Instance m_plugin;
  std::shared_ptr<utils::Properties> m_properties = std::make_shared<utils::Properties>();
  std::vector<std::unique_ptr<PropertyParameter>> m_parameters;
};

TEST_F(StretchParameters, NamesOrdersAndText) {
  // Display names come from the property names, with the first letter raised and a space put
  // before an inner capital.
  EXPECT_EQ(param(0).getDisplayName(), "Ratio");
  EXPECT_EQ(param(1).getDisplayName(), "Quality");
  EXPECT_EQ(param(2).getDisplayName(), "Transient Sensivity");
  EXPECT_EQ(param(0).getOrder(), 1);
  EXPECT_EQ(param(2).getOrder(), 3);
  EXPECT_EQ(param(0).toString(), "StretchLike#ratio");
  EXPECT_EQ(&param(1).getType(), &Type::int32Type());
  // The range keeps its bounds as doubles even though the parameter is an int32_t.
  EXPECT_EQ(param(1).getRange()->maxValue, 5.0);
}

TEST_F(StretchParameters, OutOfRangeMessagesPrintBoundsAsValuesOfTheParameterType) {
  // The double bound 5.0 is converted to the parameter's type before printing and appears as 5; a
  // double parameter prints 4.0.
  EXPECT_EQ(failure(param(1), Value::ofInt32(7)), "Value out of range for parameter \"Quality\": 7; range: [1 - 5]");
  EXPECT_EQ(failure(param(0), Value::ofDouble(5.0)),
            "Value out of range for parameter \"Ratio\": 5.0; range: [0.25 - 4.0]");
  EXPECT_EQ(failure(param(2), Value::ofFloat(2.0f)),
            "Value out of range for parameter \"Transient Sensivity\": 2.0; range: [0.0 - 1.0]");
  // Just far enough outside to be refused: floats directly above 4 are about 0.0000005 apart, so
  // 4.000001 does not round to 4.0 as a float.
  EXPECT_EQ(failure(param(0), Value::ofDouble(4.000001)),
            "Value out of range for parameter \"Ratio\": 4.000001; range: [0.25 - 4.0]");
  EXPECT_EQ(failure(param(0), Value::ofDouble(-1.0e7)),
            "Value out of range for parameter \"Ratio\": -1.0E7; range: [0.25 - 4.0]");
  // Refused values never reach the plugin.
  EXPECT_EQ(plugin().ratio, 0.0);
  // Both fields still have their initial zero. The fixture makes the plugin without loading it, so
  // the defaults have not been applied either.
  EXPECT_EQ(plugin().quality, 0);
}

TEST_F(StretchParameters, ValuesWithinFloatRoundingOfABoundAndNaNPassUnchanged) {
  // As a float, 4.0000001 rounds to 4.0 and so counts as within the range. The setter still
  // receives the original double, neither rounded nor clamped.
  param(0).setInternalValue(Value::ofDouble(4.0000001));
  EXPECT_EQ(plugin().ratio, 4.0000001);
  param(0).setInternalValue(Value::ofDouble(0.25 - 1e-9));
  EXPECT_EQ(plugin().ratio, 0.25 - 1e-9);
  // A NaN is neither below the minimum nor above the maximum, as its comparisons are false, so the
  // range check lets it pass.
  param(0).setInternalValue(Value::ofDouble(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(plugin().ratio));
  param(1).setInternalValue(Value::ofInt32(5));
  EXPECT_EQ(plugin().quality, 5);
  param(2).setValue(Value::ofFloat(0.75f), nullptr);
  EXPECT_EQ(plugin().transientSensivity, 0.75f);
}

TEST_F(StretchParameters, ValuesOfAnotherTagAreTypeMismatches) {
  // 3.0 lies within the range, but the value is a double and the parameter an int32_t. The tag is
  // checked and not converted, and an empty value fails with an error of its own.
  EXPECT_THROW(param(1).setInternalValue(Value::ofDouble(3.0)), common::utils::TypeMismatch);
  EXPECT_THROW(param(1).setInternalValue(Value()), common::utils::NullReference);
  EXPECT_EQ(plugin().quality, 0);
}

TEST_F(StretchParameters, OverridesSupplyRecordsTheGetterLacks) {
  m_properties->set("ratio.Range.maxValue", "2.0");   // the getter has a Range: ignored
  m_properties->set("ratio.Name", "Stretch factor");  // no Name in code: used
  m_properties->set("quality.Order", "-4");           // Order in code wins
  // Built after the table was filled. The last argument is the prefix under which its entries are
  // found, as in "ratio.Name".
  const PropertyParameter ratio(m_plugin.ref(), ClassInfo(StretchLike::declaration()).getMembers()[0], m_properties, "ratio");
  EXPECT_EQ(ratio.getDisplayName(), "Stretch factor");
  EXPECT_EQ(ratio.getRange()->maxValue, 4.0);
  EXPECT_TRUE(ratio.isAnnoPropertyPresent(plugin::param::Range::recordKind()));
  // The answer follows the table, which has a ratio.Range entry but no ratio.Order entry; that
  // ratio has an order in code does not count here.
  EXPECT_FALSE(ratio.isAnnoPropertyPresent(plugin::param::Order::recordKind()));
  // Without a transform record the parameter uses the one shared identity object, hence the
  // comparison of addresses.
  EXPECT_EQ(ratio.getTransform().get(), IdentityTransform::instance().get());
}

class AccessorParameters : public ::testing::Test {
 protected:
  AccessorParameters() : m_plugin(paramtest::Accessors::declaration().newInstance()) {}
  // Builds a new parameter for each call, bound to the fixture's plugin. An unknown name throws,
  // so a misspelt property fails the test instead of passing unnoticed.
  PropertyParameter param(const std::string& name) {
    const ClassInfo info(paramtest::Accessors::declaration());
    for (const auto& m : info.getMembers()) {
      if (m.getName() == name) {
        return PropertyParameter(m_plugin.ref(), m, m_properties, name);
      }
    }
    throw std::runtime_error(name);
  }
  paramtest::Accessors& plugin() { return *static_cast<paramtest::Accessors*>(m_plugin.get()); }

  Instance m_plugin;
  std::shared_ptr<utils::Properties> m_properties = std::make_shared<utils::Properties>();
};

TEST_F(AccessorParameters, UnrangedValuesReachTheSetterAndFailingSettersAreLogged) {
  // This parameter has no range, so the value goes straight to the setter call, which widens an
  // int16 to int32.
  param("uRL").setInternalValue(Value::ofInt16(12));
  EXPECT_EQ(plugin().url, 12);
  // The setter refuses a narrowing: a type mismatch for a scalar parameter.
  try {
    // The number 1 would fit, but the decision is made by type: int64 to int32 is a narrowing
    // whatever the value.
    param("uRL").setInternalValue(Value::ofInt64(1));
    FAIL();
  } catch (const common::utils::TypeMismatch& e) {
    EXPECT_STREQ(e.what(), "int64 is not assignable to int32");
  }
  EXPECT_EQ(plugin().url, 12);

  testing_support::LogCapture capture;
  // An exception from the plugin's setter does not reach the caller. It is logged with the message
  // and the exception, and the call returns normally.
  param("fragile").setInternalValue(Value::ofInt32(9));
  EXPECT_EQ(plugin().fragile, 9);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, common::utils::LogLevel::SEVERE);
  EXPECT_EQ(records[0].sourceClass, "ploven::engine::PropertyParameter");
  EXPECT_EQ(records[0].message, "refused by the plugin");
  EXPECT_TRUE(records[0].thrown);
}

TEST_F(AccessorParameters, OtherTypesNeedAssignableValues) {
  param("label").setInternalValue(Value::ofText("x"));
  EXPECT_EQ(plugin().label, "x");
  try {
    param("label").setInternalValue(Value::ofInt32(3));
    FAIL();
  } catch (const common::utils::TypeMismatch& e) {
    EXPECT_STREQ(e.what(), "int32 is not assignable to std::string");
  }
  auto thing = std::make_shared<const paramtest::Thing>();
  // The shared pointer is handed over as it is: the plugin ends up with the same object, not a
  // copy.
  param("thing").setInternalValue(Value::ofObject(paramtest::Thing::declaration().type(), thing));
  EXPECT_EQ(plugin().thing, thing);
  // The same name provided by another unit.
  const Type& foreign = Type::newObject("paramtest::Thing", nullptr, nullptr, "plugins-2");
  try {
    // The object is the same one accepted above; only its type differs, by the unit that provides
    // it. Equal names are not enough, and the message names both units.
    param("thing").setInternalValue(Value::ofObject(foreign, thing));
    FAIL();
  } catch (const common::utils::TypeMismatch& e) {
    EXPECT_STREQ(e.what(),
                 "ClassLoader mismatch: the value loaded with ClassLoader \"plugins-2\" cannot be assigned to the "
                 "plugin loaded with ClassLoader \"main\"");
  }
  // Making the second type did not replace the first: a lookup by name still finds the one
  // declared in this program.
  EXPECT_EQ(&Type::forName("paramtest::Thing"), &paramtest::Thing::declaration().type());
  param("enabled").setInternalValue(Value::ofFlag(true));
  EXPECT_TRUE(plugin().enabled);
}

TEST(DoubleConverterTest, FromDoublePerType) {
  struct Case {
    double d;
    const Type* type;
    Value expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Integers truncate toward zero and stop at the limits of the type, and NaN becomes 0. The
  // narrow types go through int32 and keep the low bits: 40000 - 65536 = -25536, 200 - 256 = -56,
  // and 1e12 stops at 2147483647, whose low 16 bits are all ones, giving -1. A flag is true only
  // above zero, so -0.5 and NaN are false. For an enum the truncated number is the ordinal.
  const Case cases[] = {
      {2.9, &Type::int32Type(), Value::ofInt32(2)},
      {-2.9, &Type::int32Type(), Value::ofInt32(-2)},
      {nan, &Type::int32Type(), Value::ofInt32(0)},
      {1e12, &Type::int32Type(), Value::ofInt32(2147483647)},
      {-1e300, &Type::int64Type(), Value::ofInt64(INT64_MIN)},
      {40000.0, &Type::int16Type(), Value::ofInt16(-25536)},
      {1e12, &Type::int16Type(), Value::ofInt16(-1)},
      {200.0, &Type::int8Type(), Value::ofInt8(-56)},
      {-0.5, &Type::flagType(), Value::ofFlag(false)},
      {nan, &Type::flagType(), Value::ofFlag(false)},
      {0.1, &Type::flagType(), Value::ofFlag(true)},
      {0.1, &Type::floatType(), Value::ofFloat(0.1f)},
      {2.7, &plugin::param::ScaleTypes::type(), Value::ofEnum(plugin::param::ScaleTypes::type(), 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleConverter::fromDouble(c.d, *c.type), c.expected) << c.d << " " << c.type->name();
  }
  // Enums do not stop at their limits as integers do: an ordinal past the last constant is an
  // error.
  EXPECT_THROW(DoubleConverter::fromDouble(6.0, plugin::param::ScaleTypes::type()), common::utils::OutOfRange);
  try {
    DoubleConverter::fromDouble(1.5, Type::textType());
    FAIL();
  } catch (const common::utils::InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Cannot convert double to std::string");
  }
}

TEST(DoubleConverterTest, ToDoubleNeedsTheTypesTagExceptForFlags) {
  // The float is widened exactly, so the result is the double nearest to 0.1f's own value, which
  // differs from the double 0.1.
  EXPECT_EQ(DoubleConverter::toDouble(Value::ofFloat(0.1f), Type::floatType()), static_cast<double>(0.1f));
  EXPECT_EQ(DoubleConverter::toDouble(Value::ofInt8(-3), Type::int8Type()), -3.0);
  EXPECT_EQ(DoubleConverter::toDouble(Value::ofFlag(true), Type::flagType()), 1.0);
  // For flags, a value of another type and an empty value both read as false. The other types
  // below throw in these two cases.
  EXPECT_EQ(DoubleConverter::toDouble(Value::ofInt32(1), Type::flagType()), 0.0);
  EXPECT_EQ(DoubleConverter::toDouble(Value(), Type::flagType()), 0.0);
  EXPECT_EQ(DoubleConverter::toDouble(Value::ofEnum(plugin::param::ScaleTypes::type(), 4), plugin::param::ScaleTypes::type()),
            4.0);
  EXPECT_THROW(DoubleConverter::toDouble(Value::ofInt32(1), Type::doubleType()), common::utils::TypeMismatch);
  EXPECT_THROW(DoubleConverter::toDouble(Value(), Type::int64Type()), common::utils::NullReference);
  // Text has no numeric form in either direction, so even "1" is refused and not parsed.
  EXPECT_THROW(DoubleConverter::toDouble(Value::ofText("1"), Type::textType()), common::utils::InvalidArgument);
}

}  // namespace
}  // namespace ploven::engine
