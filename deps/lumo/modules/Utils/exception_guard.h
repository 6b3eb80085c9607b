// Runs a call of an algorithm and turns what it throws into a -4 result with
// one error line "lumo: exception:<text>".
#pragma once

#include <exception>

#include "llog.h"
#include "lumo_error.h"

namespace lumo {

template <typename Call>
aError CatchExceptions(Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    LOG(3) << "lumo: exception:" << e.what();
    return aError(-4, e.what());
  } catch (...) {
    LOG(3) << "lumo: exception:unknown";
    return aError(-4, "unknown");
  }
}

}  // namespace lumo
