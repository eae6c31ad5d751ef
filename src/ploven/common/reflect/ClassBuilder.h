#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ploven/common/reflect/ArgumentRefused.h"
#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/common/reflect/OperationDecl.h"
#include "ploven/common/reflect/Record.h"
#include "ploven/common/reflect/ValueTraits.h"

namespace ploven::common::reflect {

// Writes the declaration table of class T, next to the class:
//
//   const ClassDecl& Delay::declaration() {
//     static const ClassDecl decl(ClassBuilder<Delay>("demo::Delay")
//         .implements<IMultiChanPullEffect, IStartStop, ILatency>()
//         .records(Name{"Delay Line"}, Category{"Delay"})
//         .operation("getDelay", &Delay::getDelay, Order{1}, Range{0.0, 100.0, 10.5})
//         .operation("setDelay", &Delay::setDelay));
//     return decl;
//   }
//
// Interfaces must be declared with PLOVEN_INTERFACE; a base class with extends<Base>() (its own
// table then supplies the inherited operations and interfaces). A class that can be made
// without arguments gets a factory.
template <typename T>
class ClassBuilder final {
 public:
  explicit ClassBuilder(std::string qualifiedName) {
    m_spec.qualifiedName = std::move(qualifiedName);
    m_spec.destroy = &destroy;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      m_spec.create = &create;
    }
  }

  // Interfaces that T declares itself, in declaration order.
  template <typename... I>
  ClassBuilder& implements() {
    (addInterface<I>(), ...);
    return *this;
  }

  template <typename B>
  ClassBuilder& extends() {
    static_assert(std::is_base_of_v<B, T>);
    m_spec.base = &B::declaration();
    m_spec.toBase = &castTo<B>;
    return *this;
  }

  // Class-level metadata records (Name, Description, Category, Channels, MultiThreading...).
  template <typename... R>
  ClassBuilder& records(R... records) {
    (m_spec.records.push_back(std::make_shared<CodeRecord<R>>(std::move(records))), ...);
    return *this;
  }

  // A public operation with the metadata records attached to it.
  template <typename Ret, typename... A, typename... R>
  ClassBuilder& operation(std::string name, Ret (T::*fn)(A...), R... records) {
    return add<Ret, A...>(std::move(name), false, memberInvoker<Ret, A...>(fn), std::move(records)...);
  }
  template <typename Ret, typename... A, typename... R>
  ClassBuilder& operation(std::string name, Ret (T::*fn)(A...) const, R... records) {
    return add<Ret, A...>(std::move(name), false, memberInvoker<Ret, A...>(fn), std::move(records)...);
  }
  // A class-level operation (one that needs no instance).
  template <typename Ret, typename... A, typename... R>
  ClassBuilder& operation(std::string name, Ret (*fn)(A...), R... records) {
    return add<Ret, A...>(std::move(name), true,
                          [fn](void*, std::span<const Value> args) {
                            return call<Ret, A...>([&](auto&&... a) { return fn(a...); }, args);
                          },
                          std::move(records)...);
  }

  operator ClassSpec() { return std::move(m_spec); }

 private:
  template <typename I>
  static void* castTo(void* self) {
    return static_cast<I*>(static_cast<T*>(self));
  }
  static void* create() { return new T(); }
  static void destroy(void* self) { delete static_cast<T*>(self); }

  template <typename I>
  void addInterface() {
    static_assert(std::is_base_of_v<I, T>, "a class can only declare interfaces it implements");
    m_spec.declaredInterfaces.push_back(&interfaceOf<I>());
    addCast<I>();
  }
  // The declared interface and everything it extends, so that instances can be seen as any of
  // them.
  template <typename I>
  void addCast() {
    for (const InterfaceCast& c : m_spec.casts) {
      if (c.interface == &interfaceOf<I>()) {
        return;
      }
    }
    m_spec.casts.push_back(InterfaceCast{&interfaceOf<I>(), &castTo<I>});
    addBaseCasts(typename InterfaceTraits<I>::Bases{});
  }
  template <typename... B>
  void addBaseCasts(BaseList<B...>) {
    (addCast<B>(), ...);
  }

  template <typename Ret, typename... A, typename Fn>
  static OperationDecl::Invoker memberInvoker(Fn fn) {
    return [fn](void* self, std::span<const Value> args) {
      return call<Ret, A...>([&](auto&&... a) { return (static_cast<T*>(self)->*fn)(a...); }, args);
    };
  }

  template <typename Ret, typename... A, typename F>
  static Value call(F&& f, std::span<const Value> args) {
    if (args.size() != sizeof...(A)) {
      throw ArgumentRefused("wrong number of arguments");
    }
    return callWith<Ret, A...>(std::forward<F>(f), args, std::index_sequence_for<A...>{});
  }
  template <typename Ret, typename... A, typename F, std::size_t... N>
  static Value callWith(F&& f, [[maybe_unused]] std::span<const Value> args, std::index_sequence<N...>) {
    // Every argument is unwrapped before the operation runs.
    std::tuple<std::decay_t<A>...> unwrapped{ValueTraits<std::decay_t<A>>::from(args[N])...};
    if constexpr (std::is_void_v<Ret>) {
      f(std::get<N>(unwrapped)...);
      return Value();
    } else {
      return ValueTraits<std::decay_t<Ret>>::to(f(std::get<N>(unwrapped)...));
    }
  }

  template <typename Ret, typename... A, typename... R>
  ClassBuilder& add(std::string name, bool classLevel, OperationDecl::Invoker invoker, R... records) {
    OperationDecl op;
    op.name = std::move(name);
    op.argumentTypes = {&ValueTraits<std::decay_t<A>>::type()...};
    if constexpr (!std::is_void_v<Ret>) {
      op.resultType = &ValueTraits<std::decay_t<Ret>>::type();
    }
    op.classLevel = classLevel;
    (op.records.push_back(std::make_shared<CodeRecord<R>>(std::move(records))), ...);
    op.invoker = std::move(invoker);
    m_spec.operations.push_back(std::move(op));
    return *this;
  }

  ClassSpec m_spec;
};

}  // namespace ploven::common::reflect
