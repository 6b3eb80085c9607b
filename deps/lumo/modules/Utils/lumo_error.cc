/*
 * Turns result codes into text for log lines: streaming an aError goes through toString, which
 * finds the code's name by a linear search.
 */
#include "lumo_error.h"

namespace lumo {

namespace {
struct CodeName {
  int32_t code;
  const char* name;
};
constexpr CodeName kCodeNames[] = {
    {0, "ok"},           {-2, "not implement"}, {-3, "unspport"},      {-4, "exception"},
    {-5, "canceled"},    {-10, "invalid param"}, {-11, "uninited"},     {-20, "eagain"},
    {-21, "eof"},        {-30, "metal error"},   {-40, "opencl2 error"}, {-50, "opengl error"},
    {-60, "vulkan error"}, {-80, "opencv error"},
};
}  // namespace

const char* ErrorCodeName(int32_t code) {
  for (const CodeName& c : kCodeNames)
    if (c.code == code) return c.name;
  return "unknown";
}

// Code -10 with message "x" gives "-10:invalid param x"; an empty message leaves a trailing space.
std::string aError::toString() const {
  return std::to_string(code) + ":" + ErrorCodeName(code) + " " + message;
}

std::ostream& operator<<(std::ostream& os, aError err) { return os << err.toString(); }

}  // namespace lumo
