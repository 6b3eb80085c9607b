/*
 * Pins the text of MError::ToString: an optional bracketed prefix, the name of the code, then the
 * description if there is one.
 */
#include "brenkbase/MError.h"

#include <gtest/gtest.h>

namespace brenk {
namespace {

TEST(MErrorTest, ToStringTable) {
  struct Case {
    MError error;
    const char* text;
  } cases[] = {
      {MError(), "none"},
      {MError(5), "unknown"},
      {MError(kMErrorUnknown), "unknown"},
      {MError(kMErrorInvalidArg, "bad size"), "InvalidArg desc:bad size"},
      {MError(kMErrorSyscall, "No such device", "map"), "[map]: Syscall desc:No such device"},
      {MError(kMErrorNone, "", "open"), "[open]: none"},
  };
  // A code without a name, such as 5, reads "unknown".
  for (const auto& c : cases) EXPECT_EQ(c.error.ToString(), c.text);
}

}  // namespace
}  // namespace brenk
