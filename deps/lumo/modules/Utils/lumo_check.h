// Precondition checks of the vision library: one error line
// "lumo: <function>: <condition>" and the condition text as the result's message.
#pragma once

#include "llog.h"
#include "lumo_error.h"

namespace lumo {

inline aError FailedCheck(int32_t code, const char* function, const char* condition) {
  LOG(3) << "lumo: " << function << ": " << condition;
  return aError(code, condition);
}

}  // namespace lumo

// Returns from the calling function when cond holds.
#define LUMO_FAIL_IF(cond, code)                                 \
  do {                                                           \
    if (cond) return ::lumo::FailedCheck((code), __func__, #cond); \
  } while (0)

// Returns a failed call's result from the calling function after the line "lumo: <its text>".
#define LUMO_RETURN_IF_FAILED(expr)           \
  do {                                        \
    ::lumo::aError lumo_result_ = (expr);     \
    if (!lumo_result_.ok()) {                 \
      LOG(3) << "lumo: " << lumo_result_;     \
      return lumo_result_;                    \
    }                                         \
  } while (0)

// As LUMO_FAIL_IF, with the condition's text given (for conditions written with casts).
#define LUMO_FAIL_IF_AS(cond, code, text)                         \
  do {                                                            \
    if (cond) return ::lumo::FailedCheck((code), __func__, text); \
  } while (0)
