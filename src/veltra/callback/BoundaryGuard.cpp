#include "veltra/callback/BoundaryGuard.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "ploven/common/utils/Exceptions.h"

namespace veltra::callback {

namespace {

namespace utils = ploven::common::utils;

std::string demangle(const std::type_info* type) {
  if (type == nullptr) {
    return "unknown failure";
  }
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

template <typename Kind>
bool is(const std::exception& e) {
  return dynamic_cast<const Kind*>(&e) != nullptr;
}

// What went wrong, in words, for failures that carry no message of their own; the first kind
// that matches wins, so more derived kinds come first.
struct KindInWords {
  bool (*matches)(const std::exception&);
  const char* words;
};
constexpr KindInWords kinds[] = {
    {is<utils::NumberFormat>, "text that is not a number of the required form"},
    {is<std::invalid_argument>, "an argument that the operation refuses"},
    {is<utils::InvalidState>, "an operation called in a state that does not allow it"},
    {is<std::out_of_range>, "an index or a count outside its array or buffer"},
    {is<utils::ArithmeticError>, "integer arithmetic without a result"},
    {is<utils::NullReference>, "a required object is absent"},
    {is<utils::Unsupported>, "an operation that is not supported"},
    {is<std::bad_alloc>, "out of memory"},
};

const char* kindOf(const std::exception& e) {
  for (const KindInWords& kind : kinds) {
    if (kind.matches(e)) {
      return kind.words;
    }
  }
  return "a failure without a message";
}

// The source path from the library's own folder on, so reports do not carry the build
// machine's directories.
std::string_view shortPath(std::string_view file) {
  const std::size_t src = file.rfind("/src/");
  return src == std::string_view::npos ? file : file.substr(src + 5);
}

// One line per failure, then one per cause of a nested failure, outermost first.
void printChain(std::FILE* out, const std::exception_ptr& failure, bool cause) {
  if (cause) {
    std::fputs("Caused by: ", out);
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(out, "%s\n", BoundaryGuard::describe(e).c_str());
    try {
      std::rethrow_if_nested(e);
    } catch (...) {
      printChain(out, std::current_exception(), true);
    }
  } catch (...) {
    std::fprintf(out, "a failure of type %s\n", demangle(abi::__cxa_current_exception_type()).c_str());
  }
}

}  // namespace

std::string BoundaryGuard::describe(const std::exception& failure) {
  const char* message = failure.what();
  std::string text = message != nullptr && message[0] != '\0' ? std::string(message) : std::string(kindOf(failure));
  text += " (";
  if (const auto* raised = dynamic_cast<const utils::RaisedAt*>(&failure)) {
    const std::source_location& where = raised->where();
    text += "raised in ";
    text += where.function_name();
    text += " at ";
    text += shortPath(where.file_name());
    text += ':';
    text += std::to_string(where.line());
    text += ", ";
  }
  text += demangle(&typeid(failure));
  text += ')';
  return text;
}

void BoundaryGuard::report(const char* function, const char* operation, const std::string& subject,
                           const std::exception_ptr& failure) noexcept {
  try {
    std::FILE* out = stderr;
    if (subject.empty()) {
      std::fprintf(out, "%s failed: ", function);
    } else {
      std::fprintf(out, "%s failed on %s: ", function, subject.c_str());
    }
    printChain(out, failure, false);
    std::fprintf(out, "\tat %s\n", operation);
    std::fflush(out);
  } catch (...) {
    // Nothing is left to tell the host with; the failure value still reaches it.
  }
}

}  // namespace veltra::callback
