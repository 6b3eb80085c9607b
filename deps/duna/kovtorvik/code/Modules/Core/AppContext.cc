/*
 * Stores the shared platform data pointer, replacing the one held before.
 */
#include "Core/AppContext.h"

namespace Torvik {

void AppContext::AssignPlatformData(const Ptr<Torvik::PlatformData>& data) { this->platformData = data; }

}  // namespace Torvik
