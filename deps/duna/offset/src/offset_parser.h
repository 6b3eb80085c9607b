// Lens offset strings read into per-lens camera parameters and written back.
#pragma once

#include <string>

#include "zorvalen_lens.h"

namespace ZorvalenLens {

class OffsetParser {
 public:
  // 0 parsed; -1 empty string, unknown trailer or a field count that fits no
  // layout; 1 lens count 0; 3 a one- or two-lens legacy string of the wrong
  // length. params changes only when the field count fits the layout.
  static int Parse(const std::string& offset, CameraParamsVec& params);

  // 0 written; -1 (out untouched) for no lenses or a lens 0 model that has
  // no offset layout. The layout follows lens 0's model and the lens table.
  static int ParamsToOffset(const CameraParamsVec& params, std::string& out);
};

}  // namespace ZorvalenLens
