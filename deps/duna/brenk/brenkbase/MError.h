// Error record of the base library: {code, description, place}.
#pragma once

#include <string>

namespace brenk {

enum MErrorCode {
  kMErrorNone = 0,
  kMErrorUnknown = -1001,     // missing file or failed file step
  kMErrorInvalidArg = -1002,  // bad argument, range or size mismatch
  kMErrorSyscall = -1020,     // failed system call
};

struct MError {
  int code = kMErrorNone;
  std::string description;
  std::string place;

  MError() = default;
  explicit MError(int c, std::string desc = std::string(), std::string where = std::string())
      : code(c), description(std::move(desc)), place(std::move(where)) {}

  bool ok() const { return code == kMErrorNone; }
  std::string ToString() const;
};

}  // namespace brenk
