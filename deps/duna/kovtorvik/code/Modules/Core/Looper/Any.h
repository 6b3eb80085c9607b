// A value of any copyable type with its type identity.
#pragma once

#include <typeinfo>
#include <utility>

#include "Core/Assertion.h"

namespace Torvik {

class Any {
 public:
  class Base {
   public:
    virtual ~Base() = default;
    virtual Base* clone() const = 0;
  };
  template <class T>
  class Derived : public Base {
   public:
    explicit Derived(const T& v) : value(v) {}
    Base* clone() const override { return new Derived<T>(this->value); }
    T value;
  };

  Any() = default;
  template <class T>
  explicit Any(const T& value) : holder(new Derived<T>(value)), type(&typeid(T)) {}
  Any(const Any& rhs) : holder(rhs.holder ? rhs.holder->clone() : nullptr), type(rhs.type) {}
  Any(Any&& rhs) noexcept : holder(rhs.holder), type(rhs.type) {
    rhs.holder = nullptr;
    rhs.type = nullptr;
  }
  Any& operator=(Any rhs) noexcept {
    std::swap(this->holder, rhs.holder);
    std::swap(this->type, rhs.type);
    return *this;
  }
  ~Any() { delete this->holder; }

  bool Empty() const { return this->holder == nullptr; }
  template <class U>
  bool Is() const {
    return this->type && *this->type == typeid(U);
  }
  // The held value; the type must match.
  template <class U>
  const U& Get() const {
    torvik_assert(Is<U>());
    return static_cast<const Derived<U>*>(this->holder)->value;
  }

 private:
  Base* holder = nullptr;
  const std::type_info* type = nullptr;
};

}  // namespace Torvik
