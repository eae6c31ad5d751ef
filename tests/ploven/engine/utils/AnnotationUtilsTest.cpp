/*
 * Checks how records attached to a class in code combine with records written as text in a
 * property table. A lookup takes the code's record first and otherwise builds one from table keys
 * that start with the record's name or a longer prefix. Members of such a record are converted
 * from text by their declared type, and a member without an entry uses its default or fails when
 * read. The later tests call the text conversion directly, covering scalars, enums, types and
 * lists.
 */
#include "ploven/engine/utils/AnnotationUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/utils/DynamicAnnotationHandler.h"
#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/plugin/opt/doc/Category.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/opt/spec/Channels.h"
#include "ploven/plugin/param/Order.h"
#include "ploven/plugin/param/Range.h"
#include "ploven/plugin/param/Scale.h"

namespace annotated {

using ploven::common::reflect::ClassBuilder;
using ploven::common::reflect::ClassDecl;

// Carries no records, so whatever a lookup finds for it must come from the table.
class Plain {
 public:
  static const ClassDecl& declaration() {
    static const ClassDecl decl(ClassBuilder<Plain>("annotated::Plain"));
    return decl;
  }
};

// Carries a Name record in code, to show which side wins when the table has one too.
class Named {
 public:
  static const ClassDecl& declaration() {
    static const ClassDecl decl(
        ClassBuilder<Named>("annotated::Named").records(ploven::plugin::opt::doc::Name{"In Code"}));
    return decl;
  }
};

}  // namespace annotated

namespace ploven::engine::utils {
namespace {

using common::reflect::Type;
using common::reflect::Value;
using plugin::opt::doc::Category;
using plugin::opt::doc::Name;
using plugin::param::Order;
using plugin::param::Range;

// Builds the property table from key and value pairs. It is shared because the lookups take the
// table as a shared pointer.
std::shared_ptr<Properties> table(std::initializer_list<std::pair<const char*, const char*>> entries) {
  auto p = std::make_shared<Properties>();
  for (const auto& [k, v] : entries) {
    p->set(k, v);
  }
  return p;
}

TEST(AnnotationUtilsTest, EmptyTableGivesTheCodeRecordOrNone) {
  auto empty = table({});
  EXPECT_FALSE(AnnotationUtils::isAnnoPropertyPresent(Name::recordKind(), *empty));
  EXPECT_EQ(AnnotationUtils::getAnnotation(annotated::Plain::declaration(), Name::recordKind(), empty), nullptr);
  EXPECT_EQ(AnnotationUtils::getRecord<Name>(annotated::Named::declaration(), empty)->value, "In Code");
}

TEST(AnnotationUtilsTest, TableSuppliesOnlyKindsThatCodeLacks) {
  // Both key forms appear here: the bare kind name gives the record's value, and a dotted key
  // names one member.
  auto t = table({{"Name", "Slow Stretch"}, {"Category.value", "Tempo"}, {"Channels.count", "2"}});
  EXPECT_EQ(AnnotationUtils::getRecord<Name>(annotated::Plain::declaration(), t)->value, "Slow Stretch");
  // A record in code wins whole.
  EXPECT_EQ(AnnotationUtils::getRecord<Name>(annotated::Named::declaration(), t)->value, "In Code");
  const Category category = *AnnotationUtils::getRecord<Category>(annotated::Plain::declaration(), t);
  EXPECT_EQ(category.value, "Tempo");
  // The table has no entry for the alternatives, so the member takes its default, an empty list,
  // and the lookup does not fail.
  EXPECT_TRUE(category.alternatives.empty());
  EXPECT_NE(AnnotationUtils::getAnnotation(annotated::Plain::declaration(), plugin::opt::spec::Channels::recordKind(), t),
            nullptr);
  // The key under the prefix itself wins over prefix.value.
  auto both = table({{"Name", "direct"}, {"Name.value", "dotted"}});
  EXPECT_EQ(AnnotationUtils::getRecord<Name>(annotated::Plain::declaration(), both)->value, "direct");
  // NameX is another key, not a Name entry.
  EXPECT_EQ(AnnotationUtils::getAnnotation(annotated::Plain::declaration(), Name::recordKind(), table({{"NameX", "x"}})),
            nullptr);
}

TEST(AnnotationUtilsTest, MembersFallBackToDeclaredDefaultsAndFailWithoutOne) {
  // Each prefix covers one situation: ratio sets one member of several, quality has an entry that
  // names no member the record needs, and steps gives its value through the bare key.
  auto t = table({{"ratio.Range.maxValue", "2.0"}, {"quality.Order.x", "1"}, {"steps.Order", "7"}});
  const Range range = Range::from(*AnnotationUtils::overrideUnder(Range::recordKind(), t, "ratio.Range"));
  EXPECT_EQ(range.minValue, 0.0);
  EXPECT_EQ(range.maxValue, 2.0);
  // The default of this member is NaN, which compares unequal to itself, so an equality check
  // could not be used.
  EXPECT_TRUE(std::isnan(range.defaultValue));
  EXPECT_EQ(Order::from(*AnnotationUtils::overrideUnder(Order::recordKind(), t, "steps.Order")).value, 7);

  auto order = AnnotationUtils::overrideUnder(Order::recordKind(), t, "quality.Order");
  // Any key below the prefix is enough for an override to exist, here quality.Order.x. The missing
  // value shows up only when that member is read.
  ASSERT_NE(order, nullptr);
  try {
    order->get("value");
    FAIL() << "no failure";
  } catch (const common::utils::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Missing of null property: quality.Order.value");
  }
  // The kind is answered without looking at the table.
  EXPECT_EQ(order->get("annotationType"), Value::ofType(Order::recordKind().type()));
  // The entry is found, but "2.5" is not an int32, so the failure comes from converting the text
  // while the record is filled in.
  EXPECT_THROW(Order::from(*AnnotationUtils::overrideUnder(Order::recordKind(), table({{"q.Order", "2.5"}}), "q.Order")),
               common::utils::NumberFormat);
}

TEST(AnnotationUtilsTest, TextConvertsByMemberType) {
  using H = DynamicAnnotationHandler;
  // Spaces around a double are ignored, whereas the integer conversion below refuses " 4" and "4
  // ".
  EXPECT_EQ(H::getValue(" 2.5 ", Type::doubleType()), Value::ofDouble(2.5));
  EXPECT_EQ(H::getValue("-1e3", Type::doubleType()), Value::ofDouble(-1000.0));
  EXPECT_EQ(H::getValue("Infinity", Type::doubleType()), Value::ofDouble(std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(std::isnan(H::getValue("NaN", Type::doubleType()).asDouble()));
  EXPECT_EQ(H::getValue("+42", Type::int32Type()), Value::ofInt32(42));
  // Written as a subtraction because 2147483648 is not an int literal, so negating it would give a
  // wider type.
  EXPECT_EQ(H::getValue("-2147483648", Type::int32Type()), Value::ofInt32(-2147483647 - 1));
  EXPECT_EQ(H::getValue("9223372036854775807", Type::int64Type()), Value::ofInt64(9223372036854775807));
  EXPECT_EQ(H::getValue("TRUE", Type::flagType()), Value::ofFlag(true));
  // Text other than "true", in whatever case, is not an error for a flag: "yes" simply reads as
  // false.
  EXPECT_EQ(H::getValue("yes", Type::flagType()), Value::ofFlag(false));
  // Enum constants are matched by their exact name and stored by index. "CUBE" gives 2, while
  // "Cube" is refused further down.
  EXPECT_EQ(H::getValue("CUBE", plugin::param::ScaleTypes::type()), Value::ofEnum(plugin::param::ScaleTypes::type(), 2));
  // A name finds a registered type only; the record kind registers Order, so it comes first.
  const Type& order = Order::recordKind().type();
  EXPECT_EQ(H::getValue("ploven::plugin::param::Order", Type::typeType()), Value::ofType(order));

  // An int32 takes an optional sign and decimal digits, nothing else. A lone sign, empty text, a
  // fraction (even 4.0), hex, and 2147483648, one past the maximum, all fail.
  for (const char* bad : {"2.5", " 4", "4 ", "", "+", "2147483648", "0x10", "4.0"}) {
    EXPECT_THROW(H::getValue(bad, Type::int32Type()), common::utils::NumberFormat) << bad;
  }
  // "Infinity" is accepted above but the short form "inf" is not, and neither are hex floats,
  // which strtod would take. Swapping in a standard library parser would therefore change the
  // results.
  for (const char* bad : {"abc", "1e", ".", "inf", "0x1p3", "1.5.2"}) {
    EXPECT_THROW(H::getValue(bad, Type::doubleType()), common::utils::NumberFormat) << bad;
  }
  EXPECT_THROW(H::getValue("Cube", plugin::param::ScaleTypes::type()), common::utils::InvalidArgument);
  EXPECT_THROW(H::getValue("no::Such", Type::typeType()), common::utils::TypeNotFound);
  // "1" would fit each of these types, so the failure comes from the type having no conversion,
  // not from the text.
  for (const Type* unhandled : {&Type::floatType(), &Type::int16Type(), &Type::int8Type()}) {
    try {
      H::getValue("1", *unhandled);
      FAIL() << unhandled->name();
    } catch (const common::utils::Unsupported& e) {
      EXPECT_EQ(std::string(e.what()), "Unhandled type: " + unhandled->name());
    }
  }
}

TEST(AnnotationUtilsTest, ListsSplitAtCommasWithoutTrimmingParts) {
  const Type& texts = Type::newList(Type::textType());
  // Converts the text to a list of texts and unpacks it into plain strings, so the checks below
  // can compare whole vectors.
  auto parts = [&](const char* text) {
    std::vector<std::string> out;
    const Value list = DynamicAnnotationHandler::getValue(text, texts);
    for (const Value& v : list.asList()) {
      out.push_back(v.asText());
    }
    return out;
  };
  // The empty part after the last comma is dropped, but an empty part between two commas is kept,
  // as the next line shows.
  EXPECT_EQ(parts("A,B,"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(parts("a,,b,"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(parts("A, B"), (std::vector<std::string>{"A", " B"}));
  // Blank or empty text gives a list with no elements, not a list holding one empty text.
  EXPECT_EQ(parts("   "), std::vector<std::string>{});
  EXPECT_EQ(parts(""), std::vector<std::string>{});
  // Only lists of text can be written in a table; the element type is refused even though both
  // parts are valid integers.
  EXPECT_THROW(DynamicAnnotationHandler::getValue("1,2", Type::newList(Type::int32Type())), common::utils::TypeMismatch);

  // The bare key and a dotted key work together in one record: the first fills the value, the
  // second the alternatives, which go through the same comma splitting.
  auto t = table({{"Category", "Tempo"}, {"Category.alternatives", "A,B,"}});
  EXPECT_EQ(AnnotationUtils::getRecord<Category>(annotated::Plain::declaration(), t)->alternatives,
            (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace ploven::engine::utils
