#include "veltra/callback/BoundaryGuard.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace veltra::callback {

namespace {

std::string demangle(const std::type_info* type) {
  if (type == nullptr) {
    return "unknown failure";
  }
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

// One line per failure, then one per cause of a nested failure, outermost first.
void printChain(std::FILE* out, const std::exception_ptr& failure, bool cause) {
  const char* prefix = cause ? "Caused by: " : "";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const std::string type = demangle(&typeid(e));
    const char* message = e.what();
    if (message != nullptr && message[0] != '\0') {
      std::fprintf(out, "%s%s: %s\n", prefix, type.c_str(), message);
    } else {
      std::fprintf(out, "%s%s\n", prefix, type.c_str());
    }
    try {
      std::rethrow_if_nested(e);
    } catch (...) {
      printChain(out, std::current_exception(), true);
    }
  } catch (...) {
    std::fprintf(out, "%s%s\n", prefix, demangle(abi::__cxa_current_exception_type()).c_str());
  }
}

}  // namespace

void BoundaryGuard::report(const char* function, const char* operation, const std::exception_ptr& failure) noexcept {
  try {
    std::FILE* out = stderr;
    std::fprintf(out, "%s failed: ", function);
    printChain(out, failure, false);
    std::fprintf(out, "\tat %s\n", operation);
    std::fflush(out);
  } catch (...) {
    // Nothing is left to tell the host with; the failure value still reaches it.
  }
}

}  // namespace veltra::callback
