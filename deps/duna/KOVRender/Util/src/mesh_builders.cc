/*
 * Builds indexed triangle meshes for a flat plane, a sphere or half sphere, and a curved patch.
 * Each builder opens a grid with BeginGrid, writes vertices row by row, adds two triangles per
 * cell and finishes with Build. Texture coordinates are written only if the layout has them. A
 * segment count of zero gives a single row or column and no triangles, and the divisions are
 * guarded for it.
 */
#include "mesh_builders.h"

#include <cmath>

#include "Assets/Gfx/MeshBuilder.h"
#include "llog.h"

namespace kovrender {

namespace {

// A builder sized for a (segX + 1) x (segY + 1) grid, inside Begin.
void BeginGrid(Torvik::MeshBuilder& mb, unsigned segX, unsigned segY, const Torvik::VertexLayout& layout) {
  // Multiplied in 64 bits so that a large grid cannot wrap around and slip under the limit. A 4 x
  // 2 grid has 5 * 3 = 15 vertices and 4 * 2 * 6 = 48 indices.
  const uint64_t vertices = static_cast<uint64_t>(segX + 1) * (segY + 1);
  CHECK(vertices <= kMaxMeshVertices) << "mesh of " << vertices << " vertices exceeds 16-bit indices";
  mb.NumVertices = static_cast<int32_t>(vertices);
  mb.NumIndices = static_cast<int32_t>(segX * segY * 6);
  mb.IndicesType = Torvik::IndexType::Index16;
  mb.Layout = layout;
  // One group spans all indices, so the callers must add exactly segX * segY * 2 triangles.
  mb.PrimitiveGroups.Add(Torvik::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();
}

}  // namespace

Torvik::SetupAndData<Torvik::MeshSetup> BuildPlane(float /*size*/, unsigned segX, unsigned segY,
                                                    const Torvik::VertexLayout& layout, const glm::mat3& uvTransform) {
  Torvik::MeshBuilder mb;
  BeginGrid(mb, segX, segY, layout);
  const bool hasUv = layout.Contains(Torvik::VertexAttr::TexCoord0);
  for (unsigned j = 0; j <= segY; ++j) {
    const float v = segY ? static_cast<float>(j) / segY : 0.0f;
    for (unsigned i = 0; i <= segX; ++i) {
      const float u = segX ? static_cast<float>(i) / segX : 0.0f;
      const int32_t k = static_cast<int32_t>(j * (segX + 1) + i);
      // Maps 0..1 to -1..1, so the plane fills clip space: with four segments, column 1 has u =
      // 0.25 and x = -0.5.
      mb.Vertex(k, Torvik::VertexAttr::Position, (u - 0.5f) * 2.0f, (v - 0.5f) * 2.0f, 0.0f);
      if (hasUv) {
        // The third component of 1 lets the matrix shift the coordinates as well as scale or
        // rotate them.
        const glm::vec3 uv = uvTransform * glm::vec3(u, v, 1.0f);
        mb.Vertex(k, Torvik::VertexAttr::TexCoord0, uv.x, uv.y);
      }
    }
  }
  int32_t tri = 0;
  for (unsigned j = 0; j < segY; ++j) {
    const uint32_t r = j * (segX + 1);
    const uint32_t n = (j + 1) * (segX + 1);
    for (unsigned i = 0; i < segX; ++i) {
      // Counter-clockwise seen from +z. In a 2 x 1 grid the first cell gives 0, 4, 3 and then 0,
      // 1, 4.
      mb.Triangle(tri++, r + i, n + i + 1, n + i);
      mb.Triangle(tri++, r + i, r + i + 1, n + i + 1);
    }
  }
  return mb.Build();
}

Torvik::SetupAndData<Torvik::MeshSetup> BuildSphere(float radius, unsigned slices, unsigned stacks,
                                                     const Torvik::VertexLayout& layout, EquirectangularType type,
                                                     ImageLayout imageLayout, const glm::mat4& transform) {
  const bool half = type == EquirectangularType::HALF;
  // Both kinds put the middle column, u = 0.5, at theta = pi, which is -z before the transform.
  // The half sphere runs from -x through -z to +x; the full one starts and ends at +z.
  const double theta0 = half ? M_PI / 2 : 0.0;
  const double span = half ? M_PI : 2 * M_PI;
  const glm::mat3 uvTransform = imageLayout.ResolvePlaneUVTransform();
  Torvik::MeshBuilder mb;
  BeginGrid(mb, slices, stacks, layout);
  const bool hasUv = layout.Contains(Torvik::VertexAttr::TexCoord0);
  for (unsigned j = 0; j <= stacks; ++j) {
    const double phi = stacks ? j * M_PI / stacks : 0.0;
    const float v = stacks ? static_cast<float>(j) / stacks : 0.0f;
    // The last column of a full sphere repeats the first one's positions but has u = 1 instead of
    // 0, so the texture does not run backwards across the seam.
    for (unsigned i = 0; i <= slices; ++i) {
      const double theta = theta0 + (slices ? i * span / slices : 0.0);
      const float u = slices ? static_cast<float>(i) / slices : 0.0f;
      const int32_t k = static_cast<int32_t>(j * (slices + 1) + i);
      const glm::vec4 p = transform * glm::vec4(static_cast<float>(-radius * std::sin(phi) * std::sin(theta)),
                                                static_cast<float>(radius * std::cos(phi)),
                                                static_cast<float>(radius * std::sin(phi) * std::cos(theta)), 1.0f);
      mb.Vertex(k, Torvik::VertexAttr::Position, p.x, p.y, p.z);
      if (hasUv) {
        const glm::vec3 uv = uvTransform * glm::vec3(u, v, 1.0f);
        mb.Vertex(k, Torvik::VertexAttr::TexCoord0, uv.x, uv.y);
      }
    }
  }
  int32_t tri = 0;
  for (unsigned j = 0; j < stacks; ++j) {
    for (unsigned k = 0; k < slices; ++k) {
      const uint32_t f = j * (slices + 1) + k;
      const uint32_t n = (j + 1) * (slices + 1) + k;
      // Clockwise seen from the centre, unless the transform mirrors. In the top and bottom rows
      // one triangle of each cell has no area, because a whole vertex row meets at the pole.
      mb.Triangle(tri++, f, f + 1, n);
      mb.Triangle(tri++, f + 1, n + 1, n);
    }
  }
  return mb.Build();
}

Torvik::SetupAndData<Torvik::MeshSetup> BuildSticker(float radius, float width, float height, unsigned segX,
                                                      unsigned segY, const Torvik::VertexLayout& layout,
                                                      const glm::mat4& transform) {
  Torvik::MeshBuilder mb;
  BeginGrid(mb, segX, segY, layout);
  const bool hasUv = layout.Contains(Torvik::VertexAttr::TexCoord0);
  for (unsigned j = 0; j <= segY; ++j) {
    // Width and height act as angles in radians, centred on zero. A height of 1 with two segments
    // gives -0.5, 0 and 0.5, and sines of about -0.479, 0 and 0.479.
    const double b = std::sin((segY ? height / segY * j : 0.0) - height / 2);
    for (unsigned i = 0; i <= segX; ++i) {
      const double a = std::sin((segX ? width / segX * i : 0.0) - width / 2);
      // Places the point on the sphere, with the middle of the patch at -y. The clamp keeps the
      // root real when a wide, tall patch has corners where a * a + b * b exceeds 1; y is then 0.
      const double y = -radius * std::sqrt(std::max(0.0, 1 - a * a - b * b));
      // The same as transform * vec4(x, y, z, 1), written out by columns.
      const glm::vec4 p = transform[0] * static_cast<float>(radius * a) + transform[1] * static_cast<float>(y) +
                          transform[2] * static_cast<float>(radius * b) + transform[3];
      const int32_t k = static_cast<int32_t>(j * (segX + 1) + i);
      mb.Vertex(k, Torvik::VertexAttr::Position, p.x, p.y, p.z);
      if (hasUv) {
        mb.Vertex(k, Torvik::VertexAttr::TexCoord0, segX ? static_cast<float>(i) / segX : 0.0f,
                  segY ? static_cast<float>(j) / segY : 0.0f);
      }
    }
  }
  int32_t tri = 0;
  for (unsigned j = 0; j < segY; ++j) {
    const uint32_t r = j * (segX + 1);
    const uint32_t n = (j + 1) * (segX + 1);
    for (unsigned i = 0; i < segX; ++i) {
      // The front faces the sphere's centre, counter-clockwise from there: the opposite winding to
      // BuildSphere, which matters once faces are culled.
      mb.Triangle(tri++, r + i, n + i, n + i + 1);
      mb.Triangle(tri++, r + i, n + i + 1, r + i + 1);
    }
  }
  return mb.Build();
}

}  // namespace kovrender
