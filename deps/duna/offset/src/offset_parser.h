// Lens offset strings read into per-lens camera parameters and written back.
#pragma once

#include <string>

#include "zorvalen_lens.h"

namespace ZorvalenLens {

class OffsetParser {
 public:
  // 0 parsed; -1 empty string, unknown trailer, a field count that fits no
  // layout, more than eight lenses, a number that is not finite or a lens
  // whose image size, focal length or radius no camera writes
  // (lens_limits.h) or whose centre lies off its image; 1 lens count 0; 3 a one- or two-lens legacy string of
  // the wrong length. params changes only when the string is parsed.
  static int Parse(const std::string& offset, CameraParamsVec& params);

  // 0 written; -1 (out untouched) for no lenses, a lens 0 model that has
  // no offset layout, or a lens 0 lens version (or, in the one- and two-lens
  // legacy layout, lens type) that the trailer cannot hold. The layout
  // follows lens 0's model and the lens table.
  static int ParamsToOffset(const CameraParamsVec& params, std::string& out);
};

}  // namespace ZorvalenLens
