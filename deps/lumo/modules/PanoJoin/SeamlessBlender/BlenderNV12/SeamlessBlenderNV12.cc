/*
 * Plugs the NV12 template blender into the shared seamless blending code.
 */
#include "SeamlessBlenderNV12.h"

#include "TemplateBlenderNV12.h"

namespace zor {
namespace stitcher {

void SeamlessBlenderNV12::beforeInit() { templateBlender = std::make_shared<TemplateBlenderNV12>(); }

}  // namespace stitcher
}  // namespace zor
