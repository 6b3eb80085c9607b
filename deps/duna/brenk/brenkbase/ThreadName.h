#pragma once

#include <string>

namespace brenk {

// Names the calling thread; Linux keeps at most 15 characters, so longer
// names are cut. Failures leave the thread unnamed.
void SetCurrentThreadName(const std::string& name);

}  // namespace brenk
