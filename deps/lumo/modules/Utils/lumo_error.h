// Result value of every vision library call.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace lumo {

struct aError {
  int32_t code = 0;
  std::string message;
  std::string module = "lumo";

  aError() = default;
  aError(int32_t c, std::string msg, std::string mod = "lumo")
      : code(c), message(std::move(msg)), module(std::move(mod)) {}

  bool ok() const { return code == 0; }
  // "<code>:<name> <message>"; the module is not printed.
  std::string toString() const;
};

// Name of a result code ("unknown" for codes without one).
const char* ErrorCodeName(int32_t code);

std::ostream& operator<<(std::ostream& os, aError err);

}  // namespace lumo
