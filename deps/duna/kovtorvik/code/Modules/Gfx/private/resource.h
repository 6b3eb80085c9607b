// The graphics resources of the OpenGL back end.
#pragma once

#include "Gfx/private/gl/glResource.h"

namespace Torvik {
namespace _priv {

class mesh : public glMesh {};
class shader : public glShader {};
class texture : public glTexture {};
class pipeline : public glPipeline {};
class renderPass : public glRenderPass {};

}  // namespace _priv
}  // namespace Torvik
