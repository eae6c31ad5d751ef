/*
 * Converts between Category and the generic records of the reflection layer. recordKind() declares
 * the members, from() builds the struct out of a record, and member() goes the other way, one
 * member per call. The three match members by name, so a rename has to be made in all of them.
 */
#include "ploven/plugin/opt/doc/Category.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::opt::doc {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

namespace {

const Type& textListType() {
  // Built on the first call and then shared, so recordKind() and member() use the same Type
  // object.
  static const Type& t = Type::newList(Type::textType());
  return t;
}

}  // namespace

const RecordKind& Category::recordKind() {
  // value is declared without a default; alternatives defaults to an empty list.
  static const RecordKind kind("ploven::plugin::opt::doc::Category", {
      MemberDecl{"value", &Type::textType(), std::nullopt},
      MemberDecl{"alternatives", &textListType(), Value::ofList(textListType(), {})}});
  return kind;
}

Category Category::from(const Record& record) {
  Category result{record.get("value").asText()};
  // The local keeps the Value alive for the whole loop.
  const Value alternatives = record.get("alternatives");
  for (const Value& v : alternatives.asList()) {
    result.alternatives.push_back(v.asText());
  }
  return result;
}

Value Category::member(const std::string& memberName) const {
  if (memberName == "value") {
    return Value::ofText(value);
  }
  if (memberName == "alternatives") {
    std::vector<Value> list;
    for (const std::string& a : alternatives) {
      list.push_back(Value::ofText(a));
    }
    return Value::ofList(textListType(), std::move(list));
  }
  throw common::utils::InvalidArgument("No member " + memberName + " in Category");
}

}  // namespace ploven::plugin::opt::doc
