#pragma once

#include <memory>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/common/utils/Exceptions.h"

namespace ploven::common::reflect {

// A non-owning reference to an object of a declared class.
class ObjectRef final {
 public:
  ObjectRef() = default;
  ObjectRef(void* object, const ClassDecl* decl) : m_object(object), m_class(decl) {}

  void* get() const { return m_object; }
  const ClassDecl& classDecl() const { return *m_class; }
  explicit operator bool() const { return m_object != nullptr; }

  // The object as interface I (looked up in its declaration), or null.
  template <typename I>
  I* as() const {
    return m_object == nullptr ? nullptr : static_cast<I*>(m_class->castTo(m_object, interfaceOf<I>()));
  }

 private:
  void* m_object = nullptr;
  const ClassDecl* m_class = nullptr;
};

// An object of a declared class that this holder owns and destroys.
class Instance final {
 public:
  Instance() = default;
  Instance(void* object, const ClassDecl* decl) : m_ref(object, decl) {}
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  Instance(Instance&& other) noexcept : m_ref(other.m_ref) { other.m_ref = ObjectRef(); }
  Instance& operator=(Instance&& other) noexcept {
    if (this != &other) {
      reset();
      m_ref = other.m_ref;
      other.m_ref = ObjectRef();
    }
    return *this;
  }
  ~Instance() { reset(); }

  const ObjectRef& ref() const { return m_ref; }
  void* get() const { return m_ref.get(); }
  const ClassDecl& classDecl() const { return m_ref.classDecl(); }
  explicit operator bool() const { return static_cast<bool>(m_ref); }
  template <typename I>
  I* as() const {
    return m_ref.as<I>();
  }

  // Hands the object over as interface I, which must have a virtual destructor. TypeMismatch
  // (and the object stays here) when the class does not implement I.
  template <typename I>
  std::unique_ptr<I> releaseAs() {
    I* object = as<I>();
    if (object == nullptr) {
      throw utils::TypeMismatch(m_ref ? classDecl().name() + " is not a " + interfaceOf<I>().name() : "null");
    }
    m_ref = ObjectRef();
    return std::unique_ptr<I>(object);
  }

 private:
  void reset() {
    if (m_ref) {
      m_ref.classDecl().destroy(m_ref.get());
      m_ref = ObjectRef();
    }
  }
  ObjectRef m_ref;
};

}  // namespace ploven::common::reflect
