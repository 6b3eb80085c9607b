// Loads a triangle mesh (positions and triangles) from a mesh buffer, a mesh
// file or Wavefront OBJ text or file. Reads and copies only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "BufferRef.h"

namespace kovrender {

class ModelImporter {
 public:
  enum SourceKind : int { kObjFile = 0, kObjText = 1, kMeshFile = 2, kMeshBuffer = 3 };

  // Shares the bytes (no copy). The caller owns the importer.
  static ModelImporter* CreateFromMeshBuffer(const brenk::ReadOnlyBufferRef& buffer);
  static ModelImporter* CreateFromMeshFile(const std::string& path);
  static ModelImporter* CreateFromObjText(const brenk::ReadOnlyBufferRef& text);
  static ModelImporter* CreateFromObjFile(const std::string& path);

  // Imports again on every call; on false the vectors keep what they held.
  bool Parse();
  const std::vector<glm::vec3>& GetVertices() const { return vertices_; }
  const std::vector<std::array<int32_t, 3>>& GetFaces() const { return faces_; }

  // Largest mesh file read (10 MiB).
  static constexpr int64_t kMaxMeshFileBytes = 0xA00000;

 private:
  ModelImporter(SourceKind kind, std::string path, brenk::ReadOnlyBufferRef buffer)
      : sourceKind_(kind), sourcePath_(std::move(path)), sourceBuffer_(std::move(buffer)) {}
  bool ParseMesh(const uint8_t* bytes, int64_t size);
  bool ParseObj();

  int sourceKind_;
  std::string sourcePath_;
  brenk::ReadOnlyBufferRef sourceBuffer_;
  std::vector<glm::vec3> vertices_;
  std::vector<std::array<int32_t, 3>> faces_;
};

// Mesh-buffer bytes of a unit icosphere: the icosahedron split `splits` times
// (3: 642 vertices, 1280 triangles; 4: 2562 and 5120).
std::vector<uint8_t> BuildIcoSphereMeshBuffer(int splits);
// The built-in spheres, made once: 0 the three-times split one, any other
// index the four-times split one.
const brenk::ReadOnlyBufferRef& BuiltinSphereMeshBuffer(int index);

}  // namespace kovrender
