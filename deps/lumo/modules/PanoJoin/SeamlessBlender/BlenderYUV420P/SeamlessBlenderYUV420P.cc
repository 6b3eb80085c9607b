/*
 * Plugs the YUV420P template blender into the shared seamless blending code.
 */
#include "SeamlessBlenderYUV420P.h"

#include "TemplateBlenderYUV420P.h"

namespace zor {
namespace stitcher {

void SeamlessBlenderYUV420P::beforeInit() { templateBlender = std::make_shared<TemplateBlenderYUV420P>(); }

}  // namespace stitcher
}  // namespace zor
