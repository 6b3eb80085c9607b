#include "exporter2.h"

namespace wrex {

bool Exporter2::supportColorSpace709_ = true;

}  // namespace wrex
