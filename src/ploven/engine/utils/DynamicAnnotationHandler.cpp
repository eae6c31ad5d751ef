/*
 * Turns text into typed member values at the moment a record's member is read. newAnnotation wraps
 * a handler in a HandledRecord, whose get passes each member name to invoke. invoke asks the
 * subclass for text through getValueAsString and converts it with getValue; without a usable value
 * it takes the declared default, and last it calls handleNullValue. getValue switches on the
 * declared type and calls itself for list elements. As the text is fetched again on each read, a
 * conversion error shows up at the read and not when the record is made.
 */
#include "ploven/engine/utils/DynamicAnnotationHandler.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/utils/IntegerText.h"

namespace ploven::engine::utils {

using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::TypeKind;
using common::reflect::Value;
using common::utils::NumberFormat;

namespace {

// A record that forwards every member read to its handler.
class HandledRecord final : public Record {
 public:
  // The record shares ownership of the handler but only refers to the kind, so the kind must
  // outlive the record.
  HandledRecord(const RecordKind& kind, std::shared_ptr<const DynamicAnnotationHandler> handler)
      : m_kind(kind), m_handler(std::move(handler)) {}
  const RecordKind& kind() const override { return m_kind; }
  Value get(const std::string& member) const override { return m_handler->invoke(member); }

 private:
  const RecordKind& m_kind;
  std::shared_ptr<const DynamicAnnotationHandler> m_handler;
};

[[noreturn]] void badNumber(const std::string& text) {
  throw NumberFormat("For input string: \"" + text + "\"");
}

// Control characters count as space too. The unsigned cast keeps bytes from 0x80 up, as found in
// UTF-8 text, from turning negative where char is signed and passing as space.
bool isSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Decimal floating-point text: white space around it ignored; a sign; digits with an optional
// point and exponent; an optional type suffix f, F, d or D; or NaN / Infinity with a sign.
double parseDouble(const std::string& raw) {
  std::size_t b = 0;
  std::size_t e = raw.size();
  while (b < e && isSpace(raw[b])) {
    ++b;
  }
  while (e > b && isSpace(raw[e - 1])) {
    --e;
  }
  std::string text = raw.substr(b, e - b);
  std::size_t i = 0;
  bool negative = false;
  // The sign is taken off here and applied at the end, because from_chars does not accept a
  // leading plus. A second sign, as in "+-5", stays in the body and fails for want of digits.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  const std::string body = text.substr(i);
  if (body == "NaN") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (body == "Infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  std::string number = body;
  // At most one suffix letter is removed: "1.5f" is read as 1.5, while "1ff" leaves "1f" and is
  // refused below.
  if (!number.empty() && (number.back() == 'f' || number.back() == 'F' || number.back() == 'd' || number.back() == 'D')) {
    number.pop_back();
  }
  // Validate the grammar first: from_chars would also take "inf", "nan" and hex forms.
  std::size_t k = 0;
  // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." alone
  // fails.
  std::size_t digits = 0;
  while (k < number.size() && number[k] >= '0' && number[k] <= '9') {
    ++k, ++digits;
  }
  if (k < number.size() && number[k] == '.') {
    ++k;
    while (k < number.size() && number[k] >= '0' && number[k] <= '9') {
      ++k, ++digits;
    }
  }
  if (digits == 0) {
    badNumber(raw);
  }
  if (k < number.size() && (number[k] == 'e' || number[k] == 'E')) {
    ++k;
    if (k < number.size() && (number[k] == '+' || number[k] == '-')) {
      ++k;
    }
    // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" are
    // refused.
    std::size_t expDigits = 0;
    while (k < number.size() && number[k] >= '0' && number[k] <= '9') {
      ++k, ++expDigits;
    }
    if (expDigits == 0) {
      badNumber(raw);
    }
  }
  if (k != number.size()) {
    badNumber(raw);
  }
  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars leaves value untouched in this case, so the result has to come from elsewhere.
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range: overflow goes to infinity, underflow to zero, as decimal parsing rounds.
    value = std::strtod(number.c_str(), nullptr);
  } else if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {
    badNumber(raw);
  }
  // Negating at the end also keeps the sign of zero: "-0" gives -0.0.
  return negative ? -value : value;
}

// The element kinds that the LIST case of getValue lets through; numbers and flags are turned away
// there before the text is split.
bool isReferenceType(const Type& type) {
  const TypeKind k = type.kind();
  return k == TypeKind::TEXT || k == TypeKind::TYPE || k == TypeKind::ENUMERATION || k == TypeKind::OBJECT ||
         k == TypeKind::RECORD || k == TypeKind::LIST;
}

}  // namespace

std::shared_ptr<const Record> DynamicAnnotationHandler::newAnnotation(
    const RecordKind& kind, std::shared_ptr<const DynamicAnnotationHandler> handler) {
  return std::make_shared<HandledRecord>(kind, std::move(handler));
}

Value DynamicAnnotationHandler::invoke(const std::string& member) const {
  // Answered before the lookup, so neither the subclass nor a declared member of this name is
  // consulted.
  if (member == "annotationType") {
    return Value::ofType(m_kind.type());
  }
  const common::reflect::MemberDecl* decl = m_kind.findMember(member);
  if (decl == nullptr) {
    throw common::utils::InvalidArgument("No member " + member + " in " + m_kind.qualifiedName());
  }
  // The default stands in only for missing text or an absent converted value. Text that fails to
  // convert throws from here and does not fall back to the default.
  if (const std::optional<std::string> text = getValueAsString(member)) {
    Value value = getValue(*text, *decl->type);
    if (!value.isAbsent()) {
      return value;
    }
  }
  if (decl->defaultValue) {
    return *decl->defaultValue;
  }
  handleNullValue(member, *decl->type);
  // A handler that returns from handleNullValue still has no value to give.
  throw common::utils::RuntimeFailure("Missing member " + member);
}

Value DynamicAnnotationHandler::getValue(const std::string& text, const Type& type) {
  switch (type.kind()) {
    case TypeKind::TEXT:
      return Value::ofText(text);
    case TypeKind::TYPE:
      return Value::ofType(Type::forName(text));
    case TypeKind::DOUBLE:
      return Value::ofDouble(parseDouble(text));
    case TypeKind::INT64:
      // The int64 and int32 cases trim nothing, unlike the double case: " 5" is a valid double but
      // fails as an integer.
      return Value::ofInt64(IntegerText::parse(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    case TypeKind::INT32:
      return Value::ofInt32(static_cast<int32_t>(
          IntegerText::parse(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    case TypeKind::FLAG: {
      std::string lower;
      // Lowers ASCII letters only. Any text other than "true" in some mix of case gives false
      // without an error, including " true" with its space.
      for (char c : text) {
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      }
      return Value::ofFlag(lower == "true");
    }
    case TypeKind::ENUMERATION: {
      // The position in the constant list serves as the ordinal, and the name must match exactly,
      // case included.
      const auto constants = type.constants();
      for (std::size_t i = 0; i < constants.size(); ++i) {
        if (constants[i] == text) {
          return Value::ofEnum(type, static_cast<int32_t>(i));
        }
      }
      throw common::utils::InvalidArgument("No enum constant " + type.name() + "." + text);
    }
    case TypeKind::LIST: {
      const Type& element = *type.elementType();
      if (!isReferenceType(element)) {
        throw common::utils::TypeMismatch("list of " + element.name());
      }
      std::vector<std::string> parts;
      // The trimmed range only decides whether the text is blank, which gives an empty list. The
      // split works on the untrimmed text, so "a, b" yields "a" and " b".
      std::size_t b = 0;
      std::size_t e = text.size();
      while (b < e && isSpace(text[b])) {
        ++b;
      }
      while (e > b && isSpace(text[e - 1])) {
        --e;
      }
      if (b < e) {
        std::size_t start = 0;
        // Cuts at each comma and takes the rest as the last part. "a,,b,," gives "a", "", "b", "",
        // "", of which the first three remain after the loop below.
        for (;;) {
          const std::size_t comma = text.find(',', start);
          parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (comma == std::string::npos) {
            break;
          }
          start = comma + 1;
        }
        // Empty parts at the end are dropped; inner ones stay.
        while (!parts.empty() && parts.back().empty()) {
          parts.pop_back();
        }
      }
      std::vector<Value> elements;
      // Each part is converted by the rules of the element type, so one bad part fails the whole
      // list.
      for (const std::string& part : parts) {
        elements.push_back(getValue(part, element));
      }
      return Value::ofList(type, std::move(elements));
    }
    default:
      throw common::utils::Unsupported("Unhandled type: " + type.name());
  }
}

}  // namespace ploven::engine::utils
