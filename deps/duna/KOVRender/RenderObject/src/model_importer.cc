/*
 * Turns one of four kinds of source into a vertex list and a triangle index list, and builds
 * icospheres in the same binary layout that it reads. The factory calls only record the source;
 * Parse does the work and picks the route. A mesh file is read whole into memory and then joins
 * the mesh-buffer route, while both OBJ kinds go through tinyobj. The binary layout is a 64-byte
 * header that starts with two 32-bit counts, then 12 bytes per vertex, then 12 bytes per triangle.
 */
#include "model_importer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "tiny_obj_loader.h"

namespace kovrender {

ModelImporter* ModelImporter::CreateFromMeshBuffer(const brenk::ReadOnlyBufferRef& buffer) {
  return new ModelImporter(kMeshBuffer, std::string(), buffer);
}
ModelImporter* ModelImporter::CreateFromMeshFile(const std::string& path) {
  return new ModelImporter(kMeshFile, path, brenk::ReadOnlyBufferRef());
}
ModelImporter* ModelImporter::CreateFromObjText(const brenk::ReadOnlyBufferRef& text) {
  return new ModelImporter(kObjText, std::string(), text);
}
ModelImporter* ModelImporter::CreateFromObjFile(const std::string& path) {
  return new ModelImporter(kObjFile, path, brenk::ReadOnlyBufferRef());
}

bool ModelImporter::Parse() {
  if (sourceKind_ == kObjFile || sourceKind_ == kObjText) return ParseObj();
  if (sourceKind_ == kMeshBuffer) return ParseMesh(sourceBuffer_.Data(), sourceBuffer_.Size());
  // The deleter closes the file on each of the early returns below.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(sourcePath_.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file.get());
  // ftell reports failure as -1, and the upper limit is tested before the vector is allocated. An
  // empty file passes here and is refused by ParseMesh.
  if (size < 0 || size > kMaxMeshFileBytes) return false;
  std::rewind(file.get());
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  return ParseMesh(bytes.data(), int64_t(bytes.size()));
}

bool ModelImporter::ParseMesh(const uint8_t* bytes, int64_t size) {
  if (!bytes || size <= 0) return false;
  // The header and both arrays must be there and the counts not negative.
  if (size < 64) return false;
  int32_t v = 0, f = 0;
  std::memcpy(&v, bytes, 4);
  std::memcpy(&f, bytes + 4, 4);
  // The sum is made in 64 bits, so counts near the 32-bit limit cannot wrap round and pass. Three
  // vertices and one triangle need 64 + 12 * 4 = 112 bytes; extra bytes at the end are accepted
  // and ignored.
  if (v < 0 || f < 0 || size < 64 + 12 * (int64_t(v) + int64_t(f))) return false;
  vertices_.resize(size_t(v));
  faces_.resize(size_t(f));
  if (v > 0) std::memcpy(vertices_.data(), bytes + 64, size_t(v) * 12);
  if (f > 0) std::memcpy(faces_.data(), bytes + 64 + size_t(v) * 12, size_t(f) * 12);
  return true;
}

bool ModelImporter::ParseObj() {
  tinyobj::ObjReaderConfig config;
  // Polygons are cut into triangles, which the grouping of indices by three below relies on.
  config.triangulate = true;
  config.vertex_color = true;
  config.mtl_search_path = "";
  tinyobj::ObjReader reader;
  if (sourceKind_ == kObjFile) {
    if (!reader.ParseFromFile(sourcePath_, config)) return false;
  } else {
    if (sourceBuffer_.Size() == 0) return false;
    size_t length = size_t(sourceBuffer_.Size());
    const char* text = reinterpret_cast<const char*>(sourceBuffer_.Data());
    // One terminating NUL, as a C string carries, is dropped so that the parser does not see it as
    // text.
    if (text[length - 1] == '\0') --length;
    if (!reader.ParseFromString(std::string(text, length), std::string(), config)) return false;
  }
  const std::vector<tinyobj::shape_t>& shapes = reader.GetShapes();
  // Exactly one shape is accepted, so a file with two separate objects is refused rather than
  // merged.
  if (shapes.size() != 1) return false;
  const tinyobj::mesh_t& mesh = shapes[0].mesh;
  // A shape of lines or points only has no first face.
  if (mesh.num_face_vertices.empty() || mesh.num_face_vertices[0] != 3) return false;
  const std::vector<tinyobj::real_t>& positions = reader.GetAttrib().vertices;
  // Positions arrive as a flat x, y, z list: six numbers make two vertices.
  std::vector<glm::vec3> vertices(positions.size() / 3);
  for (size_t i = 0; i < vertices.size(); ++i)
    vertices[i] = glm::vec3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
  std::vector<std::array<int32_t, 3>> faces(mesh.indices.size() / 3);
  // Only the position index of each corner is kept; its normal and texture indices are dropped.
  for (size_t i = 0; i < faces.size(); ++i)
    for (int k = 0; k < 3; ++k) faces[i][k] = mesh.indices[3 * i + k].vertex_index;
  vertices_ = std::move(vertices);
  faces_ = std::move(faces);
  return true;
}

std::vector<uint8_t> BuildIcoSphereMeshBuffer(int splits) {
  // The golden ratio, about 1.618. The twelve corners below have length sqrt(1 + t * t), about
  // 1.902, until they are scaled to 1.
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<glm::vec3> vertices{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                  {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (glm::vec3& p : vertices) p /= std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  std::vector<std::array<int32_t, 3>> faces{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                            {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                            {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                            {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int s = 0; s < splits; ++s) {
    // Remembers the midpoint made for each edge during this round. Neighbouring triangles walk a
    // shared edge in opposite directions, so the key puts the smaller index first and both get the
    // same vertex. The first split thus adds 30 vertices (12 become 42) instead of 60.
    std::map<std::pair<int32_t, int32_t>, int32_t> middle;
    auto mid = [&](int32_t a, int32_t b) {
      const std::pair<int32_t, int32_t> key(std::min(a, b), std::max(a, b));
      const auto it = middle.find(key);
      if (it != middle.end()) return it->second;
      glm::vec3 p = (vertices[size_t(a)] + vertices[size_t(b)]) * 0.5f;
      // The midpoint of a chord lies inside the sphere, so it is pushed out to length 1.
      p /= std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      vertices.push_back(p);
      return middle[key] = int32_t(vertices.size() - 1);
    };
    std::vector<std::array<int32_t, 3>> next;
    next.reserve(faces.size() * 4);
    for (const auto& f : faces) {
      const int32_t a = mid(f[0], f[1]), b = mid(f[1], f[2]), c = mid(f[2], f[0]);
      // Three corner triangles and the middle one, each wound the same way as its parent so that
      // the facing is kept.
      next.push_back({f[0], a, c});
      next.push_back({f[1], b, a});
      next.push_back({f[2], c, b});
      next.push_back({a, b, c});
    }
    faces = std::move(next);
  }
  const int32_t v = int32_t(vertices.size()), f = int32_t(faces.size());
  // Zero-filled, so the header bytes after the two counts are 0. With three splits the size is 64
  // + 12 * (642 + 1280) = 23128 bytes.
  std::vector<uint8_t> out(64 + 12 * size_t(v + f), 0);
  std::memcpy(out.data(), &v, 4);
  std::memcpy(out.data() + 4, &f, 4);
  std::memcpy(out.data() + 64, vertices.data(), 12 * size_t(v));
  std::memcpy(out.data() + 64 + 12 * size_t(v), faces.data(), 12 * size_t(f));
  return out;
}

const brenk::ReadOnlyBufferRef& BuiltinSphereMeshBuffer(int index) {
  // The first call builds both spheres, whichever index it asks for. The references below point
  // into these vectors, so the vectors must never be resized.
  static const std::vector<uint8_t> sphere0 = BuildIcoSphereMeshBuffer(3);
  static const std::vector<uint8_t> sphere1 = BuildIcoSphereMeshBuffer(4);
  // Wrapped without a copy; the tables live for the whole process.
  static const brenk::ReadOnlyBufferRef buffer0(const_cast<uint8_t*>(sphere0.data()), int(sphere0.size()),
                                                brenk::kBufferDeallocatorNull);
  static const brenk::ReadOnlyBufferRef buffer1(const_cast<uint8_t*>(sphere1.data()), int(sphere1.size()),
                                                brenk::kBufferDeallocatorNull);
  return index == 0 ? buffer0 : buffer1;
}

}  // namespace kovrender
