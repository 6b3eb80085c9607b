/*
 * Numbers the resource kinds from zero, for use as array indices.
 */
#pragma once

namespace Torvik {

class GfxResourceType {
 public:
  enum Code {
    Texture = 0,
    Mesh,
    Shader,
    Pipeline,
    RenderPass,

    NumResourceTypes,
    InvalidResourceType
  };
};

}  // namespace Torvik
