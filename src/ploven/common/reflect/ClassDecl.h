#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ploven/common/reflect/IByteInput.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/common/reflect/OperationDecl.h"
#include "ploven/common/reflect/Record.h"
#include "ploven/common/reflect/Type.h"

namespace ploven::common::reflect {

class Instance;

// A way from a pointer to a class to a pointer to one of its interfaces or bases.
using Cast = void* (*)(void*);

struct InterfaceCast {
  const InterfaceDecl* interface;
  Cast cast;
};

// What a ClassBuilder collects; see ClassDecl.
struct ClassSpec {
  std::string qualifiedName;
  const class ClassDecl* base = nullptr;
  Cast toBase = nullptr;
  std::vector<const InterfaceDecl*> declaredInterfaces;
  std::vector<InterfaceCast> casts;
  std::vector<OperationDecl> operations;
  std::vector<std::shared_ptr<const Record>> records;
  void* (*create)() = nullptr;
  void (*destroy)(void*) = nullptr;
};

// The declaration table of a class, the framework's stand-in for reflection: its name, its base
// class, the interfaces it declares itself (with their direct bases), its public operations (own
// ones first, then the inherited ones it does not redeclare), its class-level metadata records
// and a factory without arguments. Made once per class, by the class, with ClassBuilder.
class ClassDecl final {
 public:
  explicit ClassDecl(ClassSpec spec);
  ClassDecl(const ClassDecl&) = delete;
  ClassDecl& operator=(const ClassDecl&) = delete;

  const std::string& name() const { return m_spec.qualifiedName; }
  const std::string& toString() const { return m_spec.qualifiedName; }
  const std::string& simpleName() const { return m_simpleName; }
  // The namespace part of the name, "" at global scope.
  const std::string& namespaceName() const { return m_namespace; }
  const Type& type() const { return *m_type; }
  const ClassDecl* baseClass() const { return m_spec.base; }
  // The interfaces this class itself declares, in declaration order.
  const std::vector<const InterfaceDecl*>& declaredInterfaces() const { return m_spec.declaredInterfaces; }
  const std::vector<OperationDecl>& operations() const { return m_spec.operations; }
  const std::vector<std::shared_ptr<const Record>>& records() const { return m_spec.records; }

  // Whether instances implement the interface, through this class or a base class.
  bool implements(const InterfaceDecl& interface) const;
  // `self` (an instance of this class) seen as the interface, or null when it does not
  // implement it. The result points to the interface sub-object.
  void* castTo(void* self, const InterfaceDecl& interface) const;
  // `self` seen as the class `target` (this class or a base class), or null.
  void* upcastTo(void* self, const ClassDecl& target) const;

  // The class-level record of that kind attached in code, or null.
  std::shared_ptr<const Record> findRecord(const RecordKind& kind) const { return findRecordIn(m_spec.records, kind); }
  template <typename R>
  std::optional<R> record() const {
    auto r = findRecord(R::recordKind());
    return r ? std::optional<R>(R::from(*r)) : std::nullopt;
  }

  bool canInstantiate() const { return m_spec.create != nullptr; }
  // A new instance made without arguments; InstantiationFailure for a class without a factory.
  Instance newInstance() const;
  void destroy(void* self) const { m_spec.destroy(self); }

  // A resource next to the class: "Name.properties" of vrex::VeltraTimeStretch is looked up as
  // "vrex/Name.properties". Null when there is none.
  std::unique_ptr<IByteInput> getResource(const std::string& relativeName) const;

 private:
  ClassSpec m_spec;
  std::string m_simpleName;
  std::string m_namespace;
  const Type* m_type;
};

}  // namespace ploven::common::reflect
