/*
 * Completes a class's declaration table from the collected spec and answers queries by walking up
 * the base chain. Inherited operations are flattened into the class's own list at construction,
 * whereas interface casts stay with the class that declared them. Lookups therefore climb one base
 * at a time, converting the object pointer at each step.
 */
#include "ploven/common/reflect/ClassDecl.h"

#include "ploven/common/reflect/Instance.h"
#include "ploven/common/reflect/ResourceRegistry.h"
#include "ploven/common/utils/Exceptions.h"

namespace ploven::common::reflect {

ClassDecl::ClassDecl(ClassSpec spec) : m_spec(std::move(spec)) {
  const std::size_t sep = m_spec.qualifiedName.rfind("::");
  m_simpleName = sep == std::string::npos ? m_spec.qualifiedName : m_spec.qualifiedName.substr(sep + 2);
  m_namespace = sep == std::string::npos ? std::string() : m_spec.qualifiedName.substr(0, sep);
  // Inherited operations follow the own ones, unless redeclared here; they are called on the
  // base sub-object.
  if (m_spec.base != nullptr) {
    // Fixed before the loop appends, so inherited operations are compared only with those declared
    // here.
    const std::size_t own = m_spec.operations.size();
    for (const OperationDecl& inherited : m_spec.base->operations()) {
      bool redeclared = false;
      for (std::size_t i = 0; i < own; ++i) {
        redeclared = redeclared || m_spec.operations[i].sameSignature(inherited);
      }
      if (redeclared) {
        continue;
      }
      OperationDecl op = inherited;
      // The inner invoker expects the base sub-object, which may lie at a different address. A
      // null self is passed on unconverted.
      op.invoker = [toBase = m_spec.toBase, inner = inherited.invoker](void* self, std::span<const Value> args) {
        return inner(self == nullptr ? nullptr : toBase(self), args);
      };
      m_spec.operations.push_back(std::move(op));
    }
  }
  m_type = &Type::newObject(m_spec.qualifiedName, m_spec.base == nullptr ? nullptr : &m_spec.base->type(), this);
}

bool ClassDecl::implements(const InterfaceDecl& interface) const {
  for (const ClassDecl* c = this; c != nullptr; c = c->m_spec.base) {
    for (const InterfaceCast& ic : c->m_spec.casts) {
      if (ic.interface == &interface) {
        return true;
      }
    }
  }
  return false;
}

void* ClassDecl::castTo(void* self, const InterfaceDecl& interface) const {
  for (const InterfaceCast& ic : m_spec.casts) {
    if (ic.interface == &interface) {
      return ic.cast(self);
    }
  }
  // The base's casts start from a base pointer, so self is converted before the search moves up.
  return m_spec.base == nullptr ? nullptr : m_spec.base->castTo(m_spec.toBase(self), interface);
}

void* ClassDecl::upcastTo(void* self, const ClassDecl& target) const {
  if (&target == this) {
    return self;
  }
  return m_spec.base == nullptr ? nullptr : m_spec.base->upcastTo(m_spec.toBase(self), target);
}

Instance ClassDecl::newInstance() const {
  if (m_spec.create == nullptr) {
    throw utils::InstantiationFailure(name());
  }
  // The Instance keeps this declaration in order to destroy the object through it later.
  return Instance(m_spec.create(), this);
}

std::unique_ptr<IByteInput> ClassDecl::getResource(const std::string& relativeName) const {
  std::string path;
  for (std::size_t i = 0; i < m_namespace.size(); ++i) {
    // Namespace a::b and resource x.txt give a/b/x.txt; the extra increment skips the second
    // colon.
    if (m_namespace.compare(i, 2, "::") == 0) {
      path.push_back('/');
      ++i;
    } else {
      path.push_back(m_namespace[i]);
    }
  }
  return ResourceRegistry::open(path.empty() ? relativeName : path + "/" + relativeName);
}

}  // namespace ploven::common::reflect
