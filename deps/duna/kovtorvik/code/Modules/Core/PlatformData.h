// The platform data an engine context holds by reference.
#pragma once

#include "Core/private/qt/glQtPlatformData.h"

namespace Torvik {

class PlatformData : public _priv::glQtPlatformData {};

}  // namespace Torvik
