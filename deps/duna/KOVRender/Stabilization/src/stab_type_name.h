// Printed names of the stabilisation types.
#pragma once

#include <string>

#include "gyro_types.h"

namespace kovrender {

// "Not named(<value>)" for a value without a name.
std::string StabTypeName(zor::Stabilizer::STABTYPE type);

}  // namespace kovrender
