// Process-wide hook through which library code hands an error report to the application.
#pragma once

#include <functional>
#include <string>

namespace lumo {

struct GlobalConfig {
  // Empty unless the application assigns it; callers take a copy and skip it when empty.
  static std::function<void(const std::string&)> error_msg_retrive_func_;
};

}  // namespace lumo
