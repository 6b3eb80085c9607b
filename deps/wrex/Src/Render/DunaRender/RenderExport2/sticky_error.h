// A renderer's sticky error: the first error set is kept and every later
// read returns it; read and set from any thread.
#pragma once

#include <mutex>

#include "wrex_error.h"

namespace wrex::frender {

class StickyError {
 public:
  // Keeps the first error; later ones are dropped.
  StickyError& operator=(const FErrorPtr& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = error;
    return *this;
  }
  operator FErrorPtr() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  explicit operator bool() const { return FErrorPtr(*this) != nullptr; }

 private:
  mutable std::mutex mutex_;
  FErrorPtr error_;
};

}  // namespace wrex::frender
