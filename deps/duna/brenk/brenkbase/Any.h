// Type-erased value holder. AnyCast<U>() ends the process when the held
// type is not U.
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "llog.h"

namespace brenk {

// Holds a heap copy of the value behind Base, with its type_info beside it. content_ and type_
// must change together: an empty holder has null content and typeid(void).
class Any {
 public:
  class Base {
   public:
    virtual ~Base() = default;
    virtual std::unique_ptr<Base> Clone() const = 0;
  };

  template <typename T>
  class Derived : public Base {
   public:
    explicit Derived(T v) : value(std::move(v)) {}
    std::unique_ptr<Base> Clone() const override { return std::make_unique<Derived<T>>(value); }
    T value;
  };

  Any() = default;
  // Without the condition, a non-const Any would match this template better than the copy
  // constructor and be wrapped inside another Any.
  template <typename T, typename = std::enable_if_t<!std::is_same<std::decay_t<T>, Any>::value>>
  Any(T&& value)  // NOLINT: implicit by design
      : content_(std::make_unique<Derived<std::decay_t<T>>>(std::forward<T>(value))),
        type_(&typeid(std::decay_t<T>)) {}
  Any(const Any& other) : content_(other.content_ ? other.content_->Clone() : nullptr), type_(other.type_) {}
  // Moving a pointer does not clear type_, so the source is set back to void by hand.
  Any(Any&& other) noexcept : content_(std::move(other.content_)), type_(other.type_) { other.type_ = &typeid(void); }
  // Taking the argument by value serves copy and move alike, and makes self-assignment harmless.
  Any& operator=(Any other) noexcept {
    std::swap(content_, other.content_);
    std::swap(type_, other.type_);
    return *this;
  }

  bool IsEmpty() const { return !content_; }
  // typeid(void) when empty.
  const std::type_info& Type() const { return *type_; }

  template <typename U>
  bool Is() const {
    return content_ && *type_ == typeid(std::decay_t<U>);
  }

  template <typename U>
  std::decay_t<U> AnyCast() const {
    // The static_cast below is valid only for exactly this type, as Is() compares without regard
    // to base classes.
    CHECK(Is<U>());
    return static_cast<const Derived<std::decay_t<U>>*>(content_.get())->value;
  }

 private:
  std::unique_ptr<Base> content_;
  const std::type_info* type_ = &typeid(void);
};

template <typename U>
std::decay_t<U> AnyCast(const Any& any) {
  return any.AnyCast<U>();
}

}  // namespace brenk
