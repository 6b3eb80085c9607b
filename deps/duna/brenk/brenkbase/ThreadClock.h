#pragma once

#include <cstdint>

namespace brenk {

// The processor time the calling thread has used so far, in nanoseconds.
int64_t CurrentThreadNanoseconds();

}  // namespace brenk
