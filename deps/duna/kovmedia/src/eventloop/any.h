// Type-erased value holder. any_cast<T> compares type names and throws
// std::bad_cast on a mismatch.
#pragma once

#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "llog.h"

namespace zor {

// Owns one heap holder, or none when empty. Copies clone the holder, so no two objects share one
// and each destructor deletes its own.
class any {
 public:
  class placeholder {
   public:
    virtual ~placeholder() = default;
    virtual placeholder* clone() const = 0;
    virtual const std::type_info& type() const = 0;
  };

  template <typename T>
  class holder : public placeholder {
   public:
    explicit holder(const T& value) : held(value) {}
    placeholder* clone() const override { return new holder(held); }
    const std::type_info& type() const override { return typeid(T); }
    T held;
  };

  any() = default;
  template <typename T, typename = std::enable_if_t<!std::is_same<std::decay_t<T>, any>::value>>
  any(const T& value)  // NOLINT: implicit by design
      : content(new holder<std::decay_t<T>>(value)) {}
  any(const any& other) : content(other.content ? other.content->clone() : nullptr) {}
  any(any&& other) noexcept : content(other.content) { other.content = nullptr; }
  ~any() { delete content; }
  // Taking the operand by value makes any copy before the swap, so a clone that throws leaves this
  // object unchanged. The old holder is deleted with the parameter.
  any& operator=(any other) noexcept {
    std::swap(content, other.content);
    return *this;
  }

  bool empty() const { return content == nullptr; }
  // typeid(void) when empty.
  const std::type_info& type() const { return content ? content->type() : typeid(void); }

  template <typename T>
  friend T any_cast(const any& operand);

 private:
  placeholder* content = nullptr;
};

template <typename T>
T any_cast(const any& operand) {
  using Held = std::decay_t<T>;
  const char* wanted = typeid(Held).name();
  // An empty operand reports void, which no held type can match, so it takes the throwing path.
  const char* held = operand.type().name();
  if (strcmp(wanted, held) != 0) {
    LOG(3) << "any_cast badcast. name: " << wanted << ", " << held;
    throw std::bad_cast();
  }
  // The cast itself checks nothing; it relies on the name comparison above.
  return static_cast<any::holder<Held>*>(operand.content)->held;
}

}  // namespace zor
