/*
 * Describes a held exception by rethrowing it and catching it again, since an exception_ptr gives
 * no direct access to its object. An empty pointer gives "null".
 */
#include "ploven/engine/utils/ExceptionText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ploven::engine::utils {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc buffer, hence std::free as the deleter. If it fails, the raw
  // name is used.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

}  // namespace

std::string ExceptionText::of(const std::exception_ptr& failure) {
  if (!failure) {
    return "null";
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const std::string type = demangle(typeid(e).name());
    const std::string message = e.what();
    return message.empty() ? type : type + ": " + message;
  } catch (...) {
    // This reaches the type of an exception not derived from std::exception, and works only inside
    // the handler.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type == nullptr ? std::string("unknown") : demangle(type->name());
  }
}

}  // namespace ploven::engine::utils
