// Live engine assertions: a failed condition is reported through the engine
// log, then the process ends.
#pragma once

#include <cstdlib>

#include "Core/Log.h"

#define torvik_assert_msg(cond, msg)                                                 \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      ::Torvik::Log::AssertMsg(#cond, msg, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
      ::abort();                                                                     \
    }                                                                                \
  } while (0)

#define torvik_assert(cond) torvik_assert_msg(cond, nullptr)
