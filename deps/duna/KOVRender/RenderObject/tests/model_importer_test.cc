// The model importer on mesh buffers, mesh files and OBJ text, and the
// built-in icospheres it reads.
#include "model_importer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

namespace kovrender {
namespace {

brenk::ReadOnlyBufferRef Bytes(const std::vector<uint8_t>& v) { return brenk::ReadOnlyBufferRef(v.data(), int(v.size())); }
// With nul set, the length also counts the terminator that c_str() guarantees, which gives the
// parser text ending in a zero byte.
brenk::ReadOnlyBufferRef Text(const std::string& s, bool nul = false) {
  return brenk::ReadOnlyBufferRef(reinterpret_cast<const uint8_t*>(s.c_str()), int(s.size() + (nul ? 1 : 0)));
}

// Builds a mesh buffer: a 64 byte header with the vertex count at byte 0 and the face count at
// byte 4, then the arrays. Each float after the header equals its own byte offset, so a test can
// tell where a value was read from. Counts and size are independent, which allows buffers that
// contradict themselves.
std::vector<uint8_t> MeshBytes(int32_t v, int32_t f, size_t size) {
  std::vector<uint8_t> out(size, 0);
  if (size >= 8) {
    std::memcpy(out.data(), &v, 4);
    std::memcpy(out.data() + 4, &f, 4);
  }
  // The condition i + 4 <= size keeps the last write inside the buffer when the size isn't a
  // multiple of 4.
  for (size_t i = 64; i + 4 <= size; i += 4) {
    const float x = float(i);
    std::memcpy(out.data() + i, &x, 4);
  }
  return out;
}

TEST(ModelImporter, BuiltinSpheresAreClosedUnitIcospheres) {
  // The counts are those of an icosahedron split three or four times: 10 * 4^3 + 2 = 642 vertices
  // and 20 * 4^3 = 1280 faces. The size is the header plus 12 bytes for each vertex and face: 64 +
  // 7704 + 15360 = 23128. Index 7 yields the same mesh size as index 1.
  struct Case {
    int index;
    size_t vertices, faces, bytes;
  } cases[] = {{0, 642, 1280, 23128}, {1, 2562, 5120, 92248}, {7, 2562, 5120, 92248}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const brenk::ReadOnlyBufferRef& buffer = BuiltinSphereMeshBuffer(c.index);
    EXPECT_EQ(size_t(buffer.Size()), c.bytes);
    EXPECT_EQ(buffer.Data(), BuiltinSphereMeshBuffer(c.index).Data());  // made once, shared
    std::unique_ptr<ModelImporter> importer(ModelImporter::CreateFromMeshBuffer(buffer));
    ASSERT_TRUE(importer->Parse());
    ASSERT_EQ(importer->GetVertices().size(), c.vertices);
    ASSERT_EQ(importer->GetFaces().size(), c.faces);
    for (const glm::vec3& p : importer->GetVertices()) EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 1e-6);
    // Every edge is shared by exactly two triangles, wound opposite ways, and faces point outwards.
    std::set<std::pair<int, int>> edges;
    for (const auto& f : importer->GetFaces()) {
      for (int k = 0; k < 3; ++k) {
        // These range checks are fatal because the indices are used on the vertex array just
        // below.
        ASSERT_GE(f[k], 0);
        ASSERT_LT(size_t(f[k]), c.vertices);
        // Edges are stored with their direction. A second insert of the same pair would mean that
        // two triangles run along an edge the same way, so their windings disagree.
        EXPECT_TRUE(edges.insert({f[k], f[(k + 1) % 3]}).second);
      }
      const glm::vec3 a = importer->GetVertices()[f[0]], b = importer->GetVertices()[f[1]],
                      d = importer->GetVertices()[f[2]];
      // The sphere is centred on the origin, so the sum of the corners points outwards, and the
      // winding is right when the normal has a positive dot product with it.
      const glm::vec3 n = glm::cross(b - a, d - a);
      EXPECT_GT(glm::dot(n, a + b + d), 0.0f);
    }
    // Each directed edge needs its reverse; one without it would be the rim of a hole.
    for (const auto& e : edges) EXPECT_TRUE(edges.count({e.second, e.first}));
  }
}

TEST(ModelImporter, MeshBuffersNeedTheirWholeLengthAndCountsNotNegative) {
  // Two vertices and one face need 64 + 2 * 12 + 12 = 100 bytes; more is accepted, 99 is not. The
  // huge counts guard the size arithmetic: in 32 bits each product would wrap to -12, and 64 - 24
  // = 40 would seem to fit into the 64 bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t vertices, faces;
  } cases[] = {
      {"header only", MeshBytes(0, 0, 64), true, 0, 0},
      {"exact", MeshBytes(2, 1, 64 + 36), true, 2, 1},
      {"longer", MeshBytes(2, 1, 64 + 40), true, 2, 1},
      {"empty", {}, false, 0, 0},
      {"short header", MeshBytes(0, 0, 40), false, 0, 0},
      {"short arrays", MeshBytes(2, 1, 64 + 35), false, 0, 0},
      {"negative vertices", MeshBytes(-1, 0, 64), false, 0, 0},
      {"negative faces", MeshBytes(0, -3, 64), false, 0, 0},
      {"huge counts", MeshBytes(0x7fffffff, 0x7fffffff, 64), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModelImporter> importer(ModelImporter::CreateFromMeshBuffer(Bytes(c.bytes)));
    EXPECT_EQ(importer->Parse(), c.ok);
    // A refused buffer has to leave both arrays empty, not partly filled.
    EXPECT_EQ(importer->GetVertices().size(), c.vertices);
    EXPECT_EQ(importer->GetFaces().size(), c.faces);
  }
  // The arrays are copied in source order.
  const std::vector<uint8_t> bytes = MeshBytes(2, 1, 64 + 36);
  std::unique_ptr<ModelImporter> importer(ModelImporter::CreateFromMeshBuffer(Bytes(bytes)));
  ASSERT_TRUE(importer->Parse());
  // Vertex 1 starts at byte 64 + 12 = 76, so its z is the float at byte 84, whose value is 84.
  EXPECT_EQ(importer->GetVertices()[1].z, 84.0f);
  int32_t face0;
  // The faces follow the two vertices at 64 + 24 = 88. The test data there was written as a float,
  // so the index is compared as the raw 32 bits and isn't a usable vertex number.
  std::memcpy(&face0, bytes.data() + 88, 4);
  EXPECT_EQ(importer->GetFaces()[0][0], face0);
}

TEST(ModelImporter, MeshFilesUpToTenMebibytes) {
  const std::string path = testing::TempDir() + "model_importer_mesh.bin";
  // The limit itself is still accepted, one byte more is refused, and so is an empty file.
  for (size_t size : {size_t(ModelImporter::kMaxMeshFileBytes), size_t(ModelImporter::kMaxMeshFileBytes) + 1, size_t(0)}) {
    SCOPED_TRACE(size);
    // Three vertices and two faces need only 124 bytes, so at the two large sizes the file limit
    // alone decides the result.
    std::vector<uint8_t> bytes = MeshBytes(3, 2, size);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::unique_ptr<ModelImporter> importer(ModelImporter::CreateFromMeshFile(path));
    const bool ok = importer->Parse();
    EXPECT_EQ(ok, size == size_t(ModelImporter::kMaxMeshFileBytes));
    EXPECT_EQ(importer->GetVertices().size(), ok ? 3u : 0u);
  }
  std::remove(path.c_str());
  // The file has just been removed. Creating the importer still works, and the failure is reported
  // by Parse.
  std::unique_ptr<ModelImporter> missing(ModelImporter::CreateFromMeshFile(path));
  EXPECT_FALSE(missing->Parse());
}

TEST(ModelImporter, ObjTextOneTriangulatedShape) {
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
  // The text must yield exactly one shape with faces. A second object, lines alone, loose vertices
  // or empty text make Parse fail with both arrays empty. A four-cornered face comes out as two
  // triangles.
  struct Case {
    const char* what;
    std::string text;
    bool nul;
    bool ok;
    size_t vertices, faces;
  } cases[] = {
      {"quad", quad, false, true, 4, 2},
      {"quad with NUL", quad, true, true, 4, 2},
      {"triangles", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n", false, true, 4, 2},
      {"two objects", "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 0 0 1\nf 1 2 4\n", false, false, 0, 0},
      {"lines only", "v 0 0 0\nv 1 0 0\nl 1 2\n", false, false, 0, 0},
      {"no shape", "v 0 0 0\n", false, false, 0, 0},
      {"empty", "", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModelImporter> importer(ModelImporter::CreateFromObjText(Text(c.text, c.nul)));
    EXPECT_EQ(importer->Parse(), c.ok);
    EXPECT_EQ(importer->GetVertices().size(), c.vertices);
    EXPECT_EQ(importer->GetFaces().size(), c.faces);
  }
  std::unique_ptr<ModelImporter> importer(ModelImporter::CreateFromObjText(Text(quad)));
  ASSERT_TRUE(importer->Parse());
  // The library picks the diagonal; the two triangles cover the quad's four corners.
  std::set<int32_t> corners;
  for (const auto& f : importer->GetFaces()) {
    // Three different indices per triangle rule out a degenerate one.
    EXPECT_EQ(std::set<int32_t>(f.begin(), f.end()).size(), 3u);
    corners.insert(f.begin(), f.end());
  }
  // OBJ counts vertices from 1 while the importer's indices start at 0, so the face 1 2 3 4
  // becomes the corners 0 to 3.
  EXPECT_EQ(corners, (std::set<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(importer->GetVertices()[2], glm::vec3(1, 1, 0));
}

}  // namespace
}  // namespace kovrender
