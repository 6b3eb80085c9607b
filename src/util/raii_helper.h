// Scope guard: onCreate runs at once, onDestroy when the scope ends.
#pragma once

#include <functional>
#include <utility>

namespace repair {

class RAIIHelper {
 public:
  RAIIHelper(std::function<void()> onDestroy, std::function<void()> onCreate)
      : onDestroy_(std::move(onDestroy)) {
    if (onCreate) onCreate();
  }
  ~RAIIHelper() {
    if (onDestroy_) onDestroy_();
  }
  RAIIHelper(const RAIIHelper&) = delete;
  RAIIHelper& operator=(const RAIIHelper&) = delete;

 private:
  std::function<void()> onDestroy_;
};

}  // namespace repair
