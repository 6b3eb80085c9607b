#include "MError.h"

namespace brenk {

namespace {
const char* CodeName(int code) {
  switch (code) {
    case kMErrorNone:
      return "none";
    case kMErrorInvalidArg:
      return "InvalidArg";
    case kMErrorSyscall:
      return "Syscall";
    default:
      return "unknown";
  }
}
}  // namespace

std::string MError::ToString() const {
  std::string out;
  if (!place.empty()) out += "[" + place + "]: ";
  out += CodeName(code);
  if (!description.empty()) out += " desc:" + description;
  return out;
}

}  // namespace brenk
