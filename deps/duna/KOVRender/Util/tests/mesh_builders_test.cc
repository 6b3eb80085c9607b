/*
 * Builds small planes, spheres and stickers and reads vertices and indices back from the raw mesh
 * bytes. The helpers assume one fixed layout of position and texture coordinate, so the tests can
 * address vertices by their row-by-row number. Positions, texture coordinates, winding and the
 * 16-bit index limit are checked against values worked out by hand or by formula.
 */
#include "mesh_builders.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace kovrender {
namespace {

using Torvik::MeshSetup;
using Torvik::SetupAndData;
using Torvik::VertexAttr;
using Torvik::VertexFormat;

// Must stay in step with Vertex below: 12 bytes of position plus 8 of texture coordinate give the
// 20-byte stride that At steps by.
Torvik::VertexLayout PosUv() {
  Torvik::VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  return layout;
}

// Vertex k as (x, y, z, u, v) of the Float3 + Float2 layout.
struct Vertex {
  float x, y, z, u, v;
};
Vertex At(const SetupAndData<MeshSetup>& mesh, int k) {
  Vertex out;
  // Copying avoids casting the byte buffer to a Vertex pointer, which would raise alignment and
  // aliasing questions.
  std::memcpy(&out, mesh.Data.Data() + mesh.Setup.VertexDataOffset + k * sizeof(Vertex), sizeof(Vertex));
  return out;
}
std::vector<uint16_t> Indices(const SetupAndData<MeshSetup>& mesh) {
  std::vector<uint16_t> out(mesh.Setup.NumIndices);
  // Two bytes per index, as the builders write 16-bit indices.
  std::memcpy(out.data(), mesh.Data.Data() + mesh.Setup.IndexDataOffset, out.size() * 2);
  return out;
}

TEST(MeshBuilders, PlaneOfOneSegmentIsTheUnitQuadWhateverTheSize) {
  // The size varies, zero included, yet the corners are expected at -1 and 1 each time.
  for (float size : {0.0f, 1.0f, 7.5f}) {
    auto mesh = BuildPlane(size, 1, 1, PosUv(), glm::mat3(1.0f));
    ASSERT_EQ(mesh.Setup.NumVertices, 4);
    // Both triangles run counter-clockwise seen from +z: lower left, upper right, upper left, then
    // lower left, lower right, upper right.
    EXPECT_EQ(Indices(mesh), (std::vector<uint16_t>{0, 3, 2, 0, 1, 3}));
    const Vertex expected[] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
    for (int k = 0; k < 4; ++k) {
      Vertex got = At(mesh, k);
      EXPECT_FLOAT_EQ(got.x, expected[k].x);
      EXPECT_FLOAT_EQ(got.y, expected[k].y);
      EXPECT_FLOAT_EQ(got.u, expected[k].u);
      EXPECT_FLOAT_EQ(got.v, expected[k].v);
    }
  }
}

// glm indexes columns first, so m[2] holds the offsets. Here u becomes 0.5u + 0.5 and v becomes v
// + 0.25.
TEST(MeshBuilders, PlaneUvTransformIsColumnMajor) {
  glm::mat3 m(1.0f);
  m[0][0] = 0.5f;  // u scale
  m[2][0] = 0.5f;  // u offset: the right half
  m[2][1] = 0.25f;
  auto mesh = BuildPlane(1, 2, 1, PosUv(), m);
  // Two segments by one give three vertices per row, so vertex 5 is the far corner (1, 1) and maps
  // to (1, 1.25). Vertex 1 has u 0.5, which maps to 0.75.
  Vertex last = At(mesh, 5);
  EXPECT_FLOAT_EQ(last.u, 1.0f);
  EXPECT_FLOAT_EQ(last.v, 1.25f);
  EXPECT_FLOAT_EQ(At(mesh, 1).u, 0.75f);
}

TEST(MeshBuilders, SphereVerticesLieOnTheSphereAndFollowTheDirectionFormula) {
  const float r = 2.0f;
  auto mesh = BuildSphere(r, 8, 4, PosUv(), EquirectangularType::FULL, ImageLayout(), glm::mat4(1.0f));
  // Each direction has one vertex more than it has segments: the seam column and the pole rows are
  // repeated so that each copy can carry its own texture coordinate.
  ASSERT_EQ(mesh.Setup.NumVertices, 9 * 5);
  ASSERT_EQ(mesh.Setup.NumIndices, 8 * 4 * 6);
  for (int k = 0; k < mesh.Setup.NumVertices; ++k) {
    Vertex p = At(mesh, k);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), r, 1e-5);
    // The shaders' direction of (u, 1 - v) in panorama terms.
    const double phi = p.v * M_PI, theta = 2 * M_PI * p.u;
    // These signs fix the orientation: row 0 is the pole at +y, and on the equator u 0 faces +z
    // and u 0.25 faces -x.
    EXPECT_NEAR(p.x, -r * std::sin(phi) * std::sin(theta), 1e-5);
    EXPECT_NEAR(p.y, r * std::cos(phi), 1e-5);
    EXPECT_NEAR(p.z, r * std::sin(phi) * std::cos(theta), 1e-5);
  }
  EXPECT_EQ(Indices(mesh)[0], 0);
  EXPECT_EQ(Indices(mesh)[1], 1);
  // A row holds 9 vertices, so index 9 is the start of the second row.
  EXPECT_EQ(Indices(mesh)[2], 9);
}

TEST(MeshBuilders, HalfSphereFacesMinusZAndHalfLayoutsPickTheirHalf) {
  // Four segments by two give rows of five vertices, so the equator is vertices 5 to 9.
  auto mesh = BuildSphere(1, 4, 2, PosUv(), EquirectangularType::HALF, ImageLayout::HALF_U_SECOND, glm::mat4(1.0f));
  // Equator row: theta runs pi/2 .. 3pi/2, so z <= 0 throughout.
  for (int i = 0; i <= 4; ++i) EXPECT_LE(At(mesh, 5 + i).z, 1e-6);
  EXPECT_NEAR(At(mesh, 5).x, -1, 1e-6);
  EXPECT_NEAR(At(mesh, 9).x, 1, 1e-6);
  // Vertex 0 starts at texture coordinate (0, 0), so its u must equal the layout transform's own
  // offset.
  const glm::vec3 first = ImageLayout(ImageLayout::HALF_U_SECOND).ResolvePlaneUVTransform() * glm::vec3(0, 0, 1);
  EXPECT_FLOAT_EQ(At(mesh, 0).u, first.x);
  // Translated and scaled by the transform.
  auto moved = BuildSphere(1, 4, 2, PosUv(), EquirectangularType::FULL, ImageLayout(),
                           glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)));
  // Vertex 0 is the pole at (0, 1, 0), which the translation moves to z 5.
  EXPECT_NEAR(At(moved, 0).y, 1, 1e-6);
  EXPECT_NEAR(At(moved, 0).z, 5, 1e-6);
}

TEST(MeshBuilders, StickerCornersCentreAndWinding) {
  const float r = 2.0f;
  auto mesh = BuildSticker(r, M_PI / 3, M_PI / 3, 4, 4, PosUv(), glm::mat4(1.0f));
  // A corner lies r / 2 out in both x and z, which leaves sqrt(r^2 - r^2 / 4 - r^2 / 4) =
  // sqrt(0.5) r for the depth below the centre.
  const float h = std::sqrt(0.5f) * r;
  // On the 5 x 5 vertex grid the corners are 0, 4, 20 and 24, and 12 is the centre.
  for (int k : {0, 4, 20, 24}) {
    Vertex c = At(mesh, k);
    EXPECT_NEAR(std::fabs(c.x), r / 2, 1e-5);
    EXPECT_NEAR(c.y, -h, 1e-5);
    EXPECT_NEAR(std::fabs(c.z), r / 2, 1e-5);
  }
  Vertex centre = At(mesh, 12);
  EXPECT_NEAR(centre.x, 0, 1e-6);
  EXPECT_NEAR(centre.y, -r, 1e-6);
  EXPECT_NEAR(centre.z, 0, 1e-6);
  EXPECT_FLOAT_EQ(At(mesh, 24).u, 1);
  EXPECT_FLOAT_EQ(At(mesh, 24).v, 1);
  auto idx = Indices(mesh);
  // With five vertices to a row, 5 and 6 are the neighbours of 0 and 1 in the next row.
  EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6), (std::vector<uint16_t>{0, 5, 6, 0, 6, 1}));
}

TEST(MeshBuilders, LayoutWithoutTexcoordsKeepsItsStride) {
  Torvik::VertexLayout posOnly;
  posOnly.Add(VertexAttr::Position, VertexFormat::Float3);
  auto mesh = BuildPlane(1, 3, 2, posOnly, glm::mat3(1.0f));
  EXPECT_EQ(mesh.Setup.Layout.ByteSize(), 12);
  EXPECT_EQ(mesh.Setup.NumVertices, 12);
  float last[3];
  // Vertex 11 is the last of 4 x 3 and starts at byte 132. No VertexDataOffset is added, so the
  // vertices must begin the buffer.
  std::memcpy(last, mesh.Data.Data() + 11 * 12, 12);
  EXPECT_FLOAT_EQ(last[0], 1);
  EXPECT_FLOAT_EQ(last[1], 1);
}

TEST(MeshBuildersDeath, MoreVerticesThanSixteenBitIndicesReachAreRefused) {
  EXPECT_NO_FATAL_FAILURE(BuildPlane(1, 255, 255, PosUv(), glm::mat3(1.0f)));  // 65,536 exactly
  // One more segment gives 257 x 256 = 65,792 vertices, beyond the highest 16-bit index of 65,535.
  EXPECT_DEATH(BuildPlane(1, 256, 255, PosUv(), glm::mat3(1.0f)), "exceeds 16-bit indices");
}

}  // namespace
}  // namespace kovrender
