// Meshes of the render objects: a flat grid, a textured sphere and a sphere
// patch for stickers. Each comes with its vertex and index bytes, ready for
// Gfx::CreateResource.
#pragma once

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "Gfx/MeshSetup.h"
#include "Gfx/SetupAndData.h"
#include "Gfx/VertexLayout.h"
#include "equirectangular_type.h"
#include "image_layout.h"

namespace kovrender {

// 16-bit indices: (segX + 1) * (segY + 1) must not exceed 65,536.
constexpr unsigned kMaxMeshVertices = 65536;

// Spans -1..1 on x and y whatever the size; texcoord0 is uvTransform * (u, v, 1).
Torvik::SetupAndData<Torvik::MeshSetup> BuildPlane(float size, unsigned segX, unsigned segY,
                                                    const Torvik::VertexLayout& layout, const glm::mat3& uvTransform);

// +y up, longitude 0 facing +z; type HALF covers the longitudes pi/2 .. 3pi/2.
Torvik::SetupAndData<Torvik::MeshSetup> BuildSphere(float radius, unsigned slices, unsigned stacks,
                                                     const Torvik::VertexLayout& layout, EquirectangularType type,
                                                     ImageLayout imageLayout, const glm::mat4& transform);

// A patch around the sphere's -y pole; width and height are angles in radians.
Torvik::SetupAndData<Torvik::MeshSetup> BuildSticker(float radius, float width, float height, unsigned segX,
                                                      unsigned segY, const Torvik::VertexLayout& layout,
                                                      const glm::mat4& transform);

}  // namespace kovrender
