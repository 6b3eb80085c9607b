/*
 * Draws one lens of a fisheye picture with a separate rotation for each vertex, either on a sphere
 * with lens coordinates computed on the CPU or on a flat plane whose shader receives the lens
 * parameters. Both objects keep a static mesh in slot 0 and a stream of 3x3 rotations in slot 1,
 * with one entry per vertex in the same order. Initialisation builds the meshes, and UpdateParams
 * then refreshes the rotations, binds the draw state and sends the shader blocks. With a sequence
 * stabiliser, a refresh turns each vertex's picture row into a time, asks for the rotations at
 * those times in sorted order and scatters the answers back by vertex index. Without one, the
 * vertex rotations are identities and a single stabilising rotation for the whole frame goes into
 * the shader parameters instead.
 */
#include "dynamic_vertex_single_fisheye.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Assets/Gfx/MeshBuilder.h"
#include "Engine/Base/Frustum.h"
#include "Gfx/Gfx.h"
#include "equi_render_object.h"
#include "fisheye_programs.h"
#include "llog.h"
#include "mesh_builders.h"
#include "model_importer.h"
#include "sequence_stabilizer.h"

namespace kovrender {

namespace {

// The glm constructor used here takes w first, so this is the rotation that changes nothing.
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

glm::mat3 RotationZ(float a) { return glm::mat3(glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1))); }
glm::mat3 RotationX(float a) { return glm::mat3(glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0))); }
glm::mat3 RotationY(float a) { return glm::mat3(glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 1, 0))); }

glm::mat4 ToMat4(const glm::mat3& m) { return glm::mat4(m); }


// Exposure times of the sweep in half-millisecond steps, for the culling test.
std::vector<double> SweepSamples(double centre, double sweep) {
  // The sign of the sweep is dropped because only the span matters here. A sweep of 16 around 1000
  // gives 32 times from 992 to 1007.5, so the end itself is not sampled, and a sweep of 0 gives an
  // empty list.
  const double s = std::fabs(sweep);
  const int n = int(std::ceil(2.0 * s));
  std::vector<double> times;
  for (int i = 0; i < n; ++i) times.push_back(centre - s / 2 + 0.5 * i);
  return times;
}

}  // namespace

Torvik::Id CreateVertexRotationStream(Torvik::Gfx* g, const std::vector<glm::mat3>& rotations) {
  // The vertex data is a stream because the rotations are rewritten during playback; there are no
  // indices, since the mesh in slot 0 supplies them.
  Torvik::MeshSetup setup = Torvik::MeshSetup::FromData(Torvik::Usage::Stream, Torvik::Usage::Immutable);
  setup.Layout = SingleFisheyeRotationLayout();
  setup.NumVertices = int32_t(rotations.size());
  setup.NumIndices = 0;
  setup.IndicesType = Torvik::IndexType::None;
  return g->CreateResource(setup, rotations.data(), int32_t(rotations.size() * sizeof(glm::mat3)));
}

Torvik::PipelineSetup VertexRotationPipeline(Torvik::Gfx* g, const Torvik::VertexLayout& meshLayout,
                                             bool depthAndCull) {
  Torvik::PipelineSetup setup = TexturedMeshPipeline(g, meshLayout, depthAndCull, Torvik::Face::Back);
  // Slot 1 must have the layout of the rotation stream that the objects put in Mesh[1], while slot
  // 0 keeps the layout of the mesh itself.
  setup.Layouts[1] = SingleFisheyeRotationLayout();
  setup.Locator = Torvik::Locator::NonShared();
  // The flat picture needs neither a depth test nor face culling, so whatever the shared helper
  // set for them is put back to defaults or switched off.
  if (!depthAndCull) {
    setup.DepthStencilState = Torvik::DepthStencilState();
    setup.RasterizerState.CullFaceEnabled = false;
  }
  return setup;
}

// Recovers the viewing direction of each plane vertex from its texture coordinates, so the CPU can
// find where that vertex falls in the lens picture. The result is indexed like the mesh's
// vertices. TexCoord0 must be stored as two floats, since 8 bytes are copied out.
std::vector<glm::vec3> PlaneMeshDirections(const Torvik::SetupAndData<Torvik::MeshSetup>& mesh) {
  const Torvik::VertexLayout& layout = mesh.Setup.Layout;
  const int32_t stride = layout.ByteSize();
  const int32_t uvOffset = layout.ComponentByteOffset(layout.ComponentIndexByVertexAttr(Torvik::VertexAttr::TexCoord0));
  const int32_t n = mesh.Setup.NumVertices;
  std::vector<glm::vec3> directions(static_cast<size_t>(n));
  const uint8_t* bytes = static_cast<const uint8_t*>(mesh.Data.Data()) + mesh.Setup.VertexDataOffset;
  for (int32_t i = 0; i < n; ++i) {
    float uv[2];
    std::memcpy(uv, bytes + i * stride + uvOffset, 8);
    // Longitude runs with u, and latitude is measured from +y with v flipped. The centre (0.5,
    // 0.5) gives theta = pi and phi = pi/2, hence the direction (0, 0, -1); v = 1 gives (0, 1, 0).
    const float theta = uv[0] * 2.0f * float(M_PI), phi = (1.0f - uv[1]) * float(M_PI);
    directions[size_t(i)] = glm::vec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
  }
  return directions;
}

// Fills both mesh slots of the draw state and sizes the rotation list to the plane's vertex count.
// The rotations start as identities, so the stream holds valid matrices before the first refresh.
// The returned directions and the rotations share one index per vertex.
std::vector<glm::vec3> CreatePlaneRotationMeshes(Torvik::Gfx* g, const FisheyeObjectSetup& setup,
                                                 Torvik::DrawState* drawState, std::vector<glm::mat3>* rotations) {
  const Torvik::SetupAndData<Torvik::MeshSetup> mesh =
      BuildPlane(0.0f, uint32_t(setup.sphereSlices), setup.sphereStacks, SingleFisheyeMeshLayout(), glm::mat3(1.0f));
  drawState->Mesh[0] = g->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  rotations->assign(size_t(mesh.Setup.NumVertices), glm::mat3(1.0f));
  drawState->Mesh[1] = CreateVertexRotationStream(g, *rotations);
  return PlaneMeshDirections(mesh);
}

// Packs the CPU arrays into one vertex and index buffer. The coordinate lists must be as long as
// the positions, and coords1 may be null when the layout has no second texture coordinate.
Torvik::SetupAndData<Torvik::MeshSetup> BuildRotationSphereMesh(const Torvik::VertexLayout& layout,
                                                                const std::vector<glm::vec3>& positions,
                                                                const std::vector<glm::vec2>& coords0,
                                                                const std::vector<glm::vec2>* coords1,
                                                                const std::vector<uint16_t>& triangles) {
  Torvik::MeshBuilder mb;
  mb.NumVertices = int32_t(positions.size());
  mb.NumIndices = int32_t(triangles.size());
  mb.IndicesType = Torvik::IndexType::Index16;
  mb.Layout = layout;
  // Indices are streamed because the sphere object overwrites them with the visible triangles. The
  // buffer is created with the complete triangle list, so a culled subset fits in it.
  mb.IndexUsage = Torvik::Usage::Stream;
  mb.PrimitiveGroups.Add(Torvik::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();
  for (size_t i = 0; i < positions.size(); ++i) {
    mb.Vertex(int32_t(i), Torvik::VertexAttr::Position, positions[i].x, positions[i].y, positions[i].z);
    mb.Vertex(int32_t(i), Torvik::VertexAttr::TexCoord0, coords0[i].x, coords0[i].y);
    if (coords1) mb.Vertex(int32_t(i), Torvik::VertexAttr::TexCoord1, (*coords1)[i].x, (*coords1)[i].y);
  }
  for (size_t i = 0; i < triangles.size(); ++i) mb.Index(int32_t(i), triangles[i]);
  return mb.Build();
}

const Torvik::VertexLayout& SingleFisheyeMeshLayout() { return EquiRenderObject::VertexLayout(); }

const Torvik::VertexLayout& SingleFisheyeRotationLayout() {
  static const Torvik::VertexLayout layout = [] {
    Torvik::VertexLayout l;
    // The three Float3 entries take the three columns of a glm::mat3, 36 bytes per vertex, which
    // lets the rotation vector be uploaded without repacking.
    l.Add(Torvik::VertexAttr::Instance0, Torvik::VertexFormat::Float3)
        .Add(Torvik::VertexAttr::Instance1, Torvik::VertexFormat::Float3)
        .Add(Torvik::VertexAttr::Instance2, Torvik::VertexFormat::Float3);
    return l;
  }();
  return layout;
}

// Builds the rotation from sphere directions to lens directions, applied right to left: the axis
// swap, the optional half turn about z, then the model's own rotation. The lens model for this
// index must exist, which is why the objects check for it before calling.
glm::mat3 SingleFisheyeLensRotation(const FisheyeObjectSetup& setup, int index) {
  const FisheyeImageModel model = setup.SingleFisheyeImageModel(index);
  const glm::mat3 r(model.RotateMatrix());
  // The lens type is read from the first model even when index is 1. With the half turn, (0, 0,
  // -1) becomes (-1, 0, 0) and then (1, 0, 0); without it, the vector stays (-1, 0, 0) before the
  // model's rotation.
  const bool skipHalfTurn = setup.fisheyeModel->models[0].lensType == 32 && index == 1;
  const glm::mat3 t = skipHalfTurn ? glm::mat3(1.0f) : RotationZ(float(M_PI));
  // (x, y, z) -> (z, x, y), as two quarter turns.
  const glm::mat3 c = RotationX(float(M_PI / 2)) * RotationY(float(M_PI / 2));
  return r * t * c;
}

// The sphere object.

DynamicVertexSingleFisheyeRenderObject::DynamicVertexSingleFisheyeRenderObject(const FisheyeObjectSetup& setup,
                                                                               uint64_t fisheyeIndex, std::string name)
    : FisheyeRenderObject(setup, name), fisheyeIndex_(int(fisheyeIndex)) {}

DynamicVertexSingleFisheyeRenderObject::~DynamicVertexSingleFisheyeRenderObject() = default;

std::map<std::string, Torvik::ShaderSetup> DynamicVertexSingleFisheyeRenderObject::GetShaderSetups() const {
  return ShaderFamily<DynamicVertexSingleFisheyeRenderProgram, DynamicVertexSingleFisheyeRenderProgram_NV12,
                DynamicVertexSingleFisheyeRenderProgram_YUV>();
}

// Builds the sphere in CPU arrays, then uploads it. Positions, triangles and lens coordinates are
// kept because later refreshes use them for culling and for finding each vertex's row time.
int DynamicVertexSingleFisheyeRenderObject::SetupDynamicSingleFisheyeSphere() {
  const auto start = std::chrono::steady_clock::now();
  const FisheyeImageModel model = setup_.SingleFisheyeImageModel(fisheyeIndex_);
  const glm::mat4 m = ToMat4(SingleFisheyeLensRotation(setup_, fisheyeIndex_));
  positions_.clear();
  triangles_.clear();
  // The built-in mesh is used with its vertices as imported; the slice, stack and radius settings
  // shape only the generated sphere below.
  if (setup_.useBuiltinSphereMesh) {
    std::unique_ptr<ModelImporter> importer(
        ModelImporter::CreateFromMeshBuffer(BuiltinSphereMeshBuffer(setup_.builtinSphereMeshIndex)));
    CHECK(importer->Parse()) << "importer->Parse()";
    positions_ = importer->GetVertices();
    for (const auto& f : importer->GetFaces())
      for (int k = 0; k < 3; ++k) triangles_.push_back(uint16_t(f[k] & 0xffff));
    LOG(1) << "use ico sphere, vertex count: " << positions_.size() << ", face count: " << importer->GetFaces().size();
  } else {
    const uint32_t s = uint32_t(setup_.sphereSlices), k = setup_.sphereStacks;
    const float r = setup_.radius;
    for (uint32_t t = 0; t <= k; ++t) {
      const float phi = float(t * M_PI / k);
      // The loop includes c == s, so each ring repeats its first position at the end. The
      // duplicate gives the seam its own vertices, and a row therefore holds s + 1 of them.
      for (uint32_t c = 0; c <= s; ++c) {
        const float theta = float(c * 2 * M_PI / s);
        positions_.push_back(glm::vec3(-std::sin(theta) * std::sin(phi) * r, std::cos(phi) * r,
                                       std::cos(theta) * std::sin(phi) * r));
      }
    }
    for (uint32_t t = 0; t < k; ++t)
      for (uint32_t c = 0; c < s; ++c) {
        // Each grid cell becomes two triangles sharing a diagonal. With s = 4, t = 1 and c = 2, e
        // is 7 and the triangles are 7, 8, 12 and 8, 13, 12.
        const uint32_t e = t * (s + 1) + c;
        for (uint32_t i : {e, e + 1, e + s + 1, e + 1, e + s + 2, e + s + 1}) triangles_.push_back(uint16_t(i));
      }
    LOG(1) << "use uv sphere, vertex count: " << positions_.size() << ", face count: " << triangles_.size() / 3;
  }
  // This stands after the casts to 16 bits, where an index of 65536 would have wrapped to 0, and
  // before the mesh is built from them.
  CHECK(positions_.size() <= kMaxMeshVertices) << "mesh of " << positions_.size() << " vertices exceeds 16-bit indices";
  texcoords_.resize(positions_.size());
  // Lens coordinates are fixed here for the life of the mesh, because they depend on the lens and
  // not on the stabiliser. The y value also serves later as the vertex's position within the
  // exposure sweep.
  for (size_t i = 0; i < positions_.size(); ++i)
    model.MapUV(m * glm::vec4(positions_[i], 0.0f), &texcoords_[i].x, &texcoords_[i].y);
  rotations_.assign(positions_.size(), glm::mat3(1.0f));

  const Torvik::SetupAndData<Torvik::MeshSetup> mesh =
      BuildRotationSphereMesh(SingleFisheyeMeshLayout(), positions_, texcoords_, nullptr, triangles_);
  LOG(1) << "mesh build cost: "
         << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() << "ms";
  Torvik::Gfx* g = gfx();
  drawState_.Mesh[0] = g->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  drawState_.Mesh[1] = CreateVertexRotationStream(g, rotations_);
  return 0;
}

int32_t DynamicVertexSingleFisheyeRenderObject::InitRenderResource() {
  const bool lensPresent = RequireLensModels(fisheyeIndex_ + 1);
  if (lensPresent) SetupDynamicSingleFisheyeSphere();
  // Pipelines even without a lens, so that frames bind; nothing is drawn then.
  if (!SetupPipelineGroup(VertexRotationPipeline(gfx(), SingleFisheyeMeshLayout(), true))) return -1;
  // A missing lens is reported only after the pipelines exist. The positions stay empty in that
  // case, which makes UpdateParams return at once.
  if (!lensPresent) return -1;
  const glm::vec2 range = setup_.SingleFisheyeZRange(fisheyeIndex_);
  fsParam_ = glm::vec4(range, 0.0f, 0.0f);
  return 0;
}

// Tells whether the view or projection has moved since the last stored state, and stores the new
// state if so. The matrix is compared exactly, the scalars with a tolerance of 1e-6. Changes below
// the tolerance are not stored, so a slow drift adds up against the old value until it counts.
bool DynamicVertexSingleFisheyeRenderObject::CheckSyncViewState(const glm::mat4& view,
                                                                Torvik::PerspectiveCamera* camera) {
  auto differs = [](float a, float b) { return std::fabs(a - b) > 1e-6f; };
  const bool changed = view != viewCache_.view || differs(camera->GetFov(), viewCache_.fov) ||
                       differs(camera->GetFar(), viewCache_.far) || differs(camera->GetNear(), viewCache_.near) ||
                       differs(camera->GetAspect(), viewCache_.aspect) || differs(camera->GetZoom(), viewCache_.zoom);
  if (!changed) return false;
  viewCache_.view = view;
  viewCache_.fov = camera->GetFov();
  viewCache_.far = camera->GetFar();
  viewCache_.near = camera->GetNear();
  viewCache_.aspect = camera->GetAspect();
  viewCache_.zoom = camera->GetZoom();
  return true;
}

void DynamicVertexSingleFisheyeRenderObject::UpdateParams(Torvik::Camera* camera, bool frameUpdated) {
  if (positions_.empty()) return;
  glm::mat4 mv = camera->GetInverseWorldMatrix() * GetWorldMatrix() * sphereRotation_;
  SequenceStabilizer* sequence = DynamicVertexStabilizer();
  // Stabilisation must enter once only: through the vertex rotations when a sequence is attached,
  // otherwise through this matrix for the whole frame.
  if (!sequence) mv = mv * GetStablizationMatrix();
  // The refresh comes before the draw state is applied, so the draw works with this frame's
  // rotations and visible indices.
  UpdateDynamicSingleFisheyeSphere(sequence, timed_, mv, camera, frameUpdated);
  gfx()->ApplyDrawState(drawState_);
  vsParam_ = camera->GetProjectionMatrix() * mv;
  ApplyBlock(Torvik::ShaderStage::VS, 0, &vsParam_, sizeof(vsParam_));
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fsParam_, sizeof(fsParam_));
}

// Refreshes the visible triangles and their vertices' rotations. The steps are a test for whether
// anything changed, a frustum around the mid-sweep view, a check that the rotation is slow enough
// for culling, then the rotation lookup and upload. A camera that is not a perspective one fails
// the check.
void DynamicVertexSingleFisheyeRenderObject::UpdateDynamicSingleFisheyeSphere(SequenceStabilizer* stabilizer,
                                                                              zor::IdxTimed timed,
                                                                              const glm::mat4& mv,
                                                                              Torvik::Camera* camera,
                                                                              bool frameUpdated) {
  auto* perspective = dynamic_cast<Torvik::PerspectiveCamera*>(camera);
  CHECK(perspective != nullptr) << "the single-fisheye sphere needs a perspective camera";
  const bool changed = CheckAndSyncStabilizerState();
  // The stabiliser state is synchronised above on each call, outside this condition. The view
  // comparison is evaluated only when nothing else has already asked for a refresh, since moving
  // the camera changes which triangles are visible.
  if (!((stabilizer && frameUpdated) || changed) && !CheckSyncViewState(mv, perspective)) return;

  double centre = timed.clipTimeMs;
  double sweep = 0.0;
  if (stabilizer) {
    centre = stabilizer->GyroTimeMs(timed, 0);
    // Outside the boundary the sweep becomes 0, so every vertex gets the rotation of the centre
    // time.
    sweep = stabilizer->CheckIfOutofBoundry(timed, zor::SweepMode(1)) ? 0.0 : stabilizer->GetSweepTimeMs();
  }
  Torvik::PerspectiveCamera widened(float(M_PI / 2), 1.33333f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  perspective->CopyProjectionTo(widened);
  // The field of view grows by about 10 degrees. Culling uses only the rotation at the centre
  // time, so the margin keeps triangles that the rotations of other rows bring into view.
  widened.SetFov(widened.GetFov() + 0.1745329f);
  const glm::mat4 r = stabilizer ? QuatToMatrix(stabilizer->StabilizationQuatAt(centre)) : glm::mat4(1.0f);
  // Multiplying in the view and the centre rotation puts the frustum in the sphere's own
  // coordinates, so the stored positions can be tested untransformed.
  const Torvik::FrustumT<float> frustum(widened.GetProjectionMatrix() * mv * r);

  bool cull = true;
  // Culling with one rotation holds only while the rotation changes little across the sweep, so
  // neighbouring samples are compared and the largest step decides. With fewer than two samples
  // the step stays 0 and culling remains on.
  if (stabilizer && std::fabs(float(sweep)) > 1e-6f) {
    const std::vector<glm::quat> samples = stabilizer->GetMultipleStabilizerQuaternions(SweepSamples(centre, sweep));
    double largest = 0.0;
    for (size_t i = 1; i < samples.size(); ++i) {
      const double d = glm::dot(samples[i - 1], samples[i]) / glm::dot(samples[i - 1], samples[i - 1]);
      // The clamp keeps rounding from pushing the cosine past 1, where acos gives NaN. For unit
      // quaternions the result is half the rotation angle, so the limit below is about 0.32
      // degrees of rotation between samples 0.5 ms apart. Quaternions of opposite sign read as a
      // large step, which merely turns culling off.
      largest = std::max(largest, std::fabs(std::acos(std::min(1.0, std::max(-1.0, d)))));
    }
    cull = largest <= 0.002762;
  }

  std::vector<uint16_t> indices;
  std::vector<VertexRecord> records;
  std::vector<bool> marked(positions_.size(), false);
  for (size_t t = 0; t + 2 < triangles_.size(); t += 3) {
    // One corner inside the widened frustum is enough to keep a triangle; with culling off, all
    // are kept.
    const bool visible = !cull || frustum.Contains(positions_[triangles_[t]]) ||
                         frustum.Contains(positions_[triangles_[t + 1]]) ||
                         frustum.Contains(positions_[triangles_[t + 2]]);
    if (!visible) continue;
    for (int k = 0; k < 3; ++k) {
      const uint16_t v = triangles_[t + k];
      indices.push_back(v);
      // A vertex shared by several triangles is listed in the indices each time but gets only one
      // time record.
      if (marked[v]) continue;
      marked[v] = true;
      // The row's share of the sweep sets the time: with centre 1000, sweep 20 and y = 0.25 the
      // vertex was exposed at 995.
      records.push_back({v, centre - sweep / 2 + texcoords_[v].y * sweep});
    }
  }
  // The stabiliser is given its times in ascending order. Each record carries its vertex index, so
  // the answers can be put back where they belong after sorting.
  std::stable_sort(records.begin(), records.end(),
                   [](const VertexRecord& a, const VertexRecord& b) { return a.timeMs < b.timeMs; });
  std::vector<glm::quat> rotations;
  if (stabilizer) {
    std::vector<double> times;
    for (const VertexRecord& rec : records) times.push_back(rec.timeMs);
    rotations = stabilizer->GetMultipleStabilizerQuaternions(times);
  } else {
    rotations.assign(records.size(), kIdentity);
  }
  // Returning before anything is written leaves the previous rotations, indices and count in use
  // together.
  if (rotations.size() < records.size()) {
    LOG(3) << "expect quat list size: " << records.size() << ", got: " << rotations.size();
    return;
  }
  // Vertices of culled triangles keep older rotations. That does not show, because the uploaded
  // indices do not refer to them.
  for (size_t i = 0; i < records.size(); ++i) rotations_[records[i].index] = glm::mat3(QuatToMatrix(rotations[i]));
  Torvik::Gfx* g = gfx();
  g->UpdateVertices(drawState_.Mesh[1], rotations_.data(), int32_t(rotations_.size() * sizeof(glm::mat3)));
  // With nothing visible the index buffer keeps its old content, and the count of 0 set below
  // stops Draw from using it.
  if (!indices.empty()) g->UpdateIndices(drawState_.Mesh[0], indices.data(), int32_t(indices.size() * 2));
  visibleIndexCount_ = int(indices.size());
}

void DynamicVertexSingleFisheyeRenderObject::Draw() {
  // Visible triangles are packed at the front of the index buffer, so drawing the first
  // visibleIndexCount_ indices leaves out the stale remainder.
  if (visibleIndexCount_ > 0) gfx()->Draw(Torvik::PrimitiveGroup(0, visibleIndexCount_), 1);
}

void DynamicVertexSingleFisheyeRenderObject::ApplyTexParam(MediaTexture* texture) {
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  // The texture format uses fragment slot 0 and the lens range uses slot 1, so either can be
  // updated without the other. A null texture leaves the earlier format in place.
  ApplyBlock(Torvik::ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

// The plane object.

DynamicVertexSingleFisheyeStitchObject::DynamicVertexSingleFisheyeStitchObject(const FisheyeObjectSetup& setup,
                                                                               float longitudeRange,
                                                                               uint64_t fisheyeIndex,
                                                                               const std::string& name)
    : FisheyeRenderObject(setup, name), longitudeRange_(longitudeRange), fisheyeIndex_(int64_t(fisheyeIndex)) {
  // Entries that initialisation does not fill are still sent to the shader, so they start at zero.
  for (glm::vec4& row : vsParam_) row = glm::vec4(0.0f);
}

DynamicVertexSingleFisheyeStitchObject::~DynamicVertexSingleFisheyeStitchObject() = default;

std::map<std::string, Torvik::ShaderSetup> DynamicVertexSingleFisheyeStitchObject::GetShaderSetups() const {
  return ShaderFamily<DynamicVertexSingleFisheyeStitchProgram, DynamicVertexSingleFisheyeStitchProgram_NV12,
                DynamicVertexSingleFisheyeStitchProgram_YUV>();
}

// Returns 1 on success and -1 without a lens. In the latter case the pipelines are still set up,
// but the directions stay empty and UpdateParams does nothing.
int32_t DynamicVertexSingleFisheyeStitchObject::InitRenderResource() {
  Torvik::Gfx* g = gfx();
  const int index = int(fisheyeIndex_);
  if (!RequireLensModels(index + 1)) {
    SetupPipelineGroup(VertexRotationPipeline(g, SingleFisheyeMeshLayout(), false));
    return -1;
  }
  lensRotation_ = SingleFisheyeLensRotation(setup_, index);
  directions_ = CreatePlaneRotationMeshes(g, setup_, &drawState_, &rotations_);
  const FisheyeImageModel model = setup_.SingleFisheyeImageModel(index);
  const glm::mat4 l = ToMat4(lensRotation_);
  // The shader block is addressed by position: entries 0 to 3 hold the lens rotation, 4 to 7 the
  // lens and longitude values, 8 to 11 the frame rotation, 12 to 15 the sphere rotation, 16 to 19
  // the projection, and 20 the stabiliser flag. Matrices are stored column by column.
  for (int i = 0; i < 4; ++i) vsParam_[i] = l[i];
  vsParam_[4] = glm::vec4(model.polyCoeffs[0], model.polyCoeffs[1], model.polyCoeffs[2], model.polyCoeffs[3]);
  vsParam_[5] = glm::vec4(model.polyCoeffs[4], model.fov, 0.0f, float(model.width));
  vsParam_[6] = glm::vec4(float(model.height), model.cx, model.cy, model.radius);
  // The first two values are the width of the longitude window and its start, chosen to centre it
  // on pi. A range of pi starts at pi/2, and a full turn starts at 0.
  vsParam_[7] = glm::vec4(longitudeRange_, float(M_PI) - longitudeRange_ / 2, 0.0f, 1.0f);
  for (int i = 0; i < 4; ++i) vsParam_[12 + i] = sphereRotation_[i];
  vsParam_[20] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
  fsParam_ = glm::vec4(setup_.SingleFisheyeZRange(index), 0.0f, 0.0f);
  SetupPipelineGroup(VertexRotationPipeline(g, SingleFisheyeMeshLayout(), false));
  return 1;
}

void DynamicVertexSingleFisheyeStitchObject::UpdateParams(Torvik::Camera* camera, bool frameUpdated) {
  if (directions_.empty()) return;
  SequenceStabilizer* sequence = DynamicVertexStabilizer();
  glm::mat3 b(1.0f);
  // Without a sequence, one rotation covers the whole frame. With one, this stays the identity,
  // because the vertex rotations already contain the directional and stabilising parts.
  if (!sequence) b = glm::mat3(QuatToMatrix(GetDirectionalQuat() * GetStablizationQuat()));
  const glm::mat4 b4 = ToMat4(b);
  for (int i = 0; i < 4; ++i) vsParam_[8 + i] = b4[i];
  vsParam_[20].x = sequence ? 1.0f : 0.0f;
  UpdateDynamicSingleFisheyePlane(sequence, timed_, frameUpdated);
  gfx()->ApplyDrawState(drawState_);
  const glm::mat4 mvp = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  for (int i = 0; i < 4; ++i) {
    // The sphere rotation is sent separately instead of being multiplied in here: it turns the
    // viewing directions, while this matrix places the flat picture. Both are rewritten on each
    // call, even when the vertex rotations are not refreshed.
    vsParam_[16 + i] = mvp[i];
    vsParam_[12 + i] = sphereRotation_[i];
  }
  ApplyBlock(Torvik::ShaderStage::VS, 0, vsParam_, sizeof(vsParam_));
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fsParam_, sizeof(fsParam_));
}

// Finds each vertex's lens row using the rotation at the centre time, then replaces that estimate
// with the rotation at the row's own time. The camera plays no part, because a plane vertex keeps
// its viewing direction whatever the view. When a stabiliser has been detached, the same path
// resets the rotations to identities.
void DynamicVertexSingleFisheyeStitchObject::UpdateDynamicSingleFisheyePlane(SequenceStabilizer* stabilizer,
                                                                             zor::IdxTimed timed, bool frameUpdated) {
  const bool changed = CheckAndSyncStabilizerState();
  if (!((stabilizer && frameUpdated) || changed)) return;
  double centre = timed.clipTimeMs;
  double sweep = 0.0;
  glm::quat q = kIdentity, directional = kIdentity;
  if (stabilizer) {
    centre = stabilizer->GyroTimeMs(timed, 0);
    sweep = stabilizer->CheckIfOutofBoundry(timed, zor::SweepMode(1)) ? 0.0 : stabilizer->GetSweepTimeMs();
    directional = stabilizer->DirectionalQuatAt(centre);
    q = directional * stabilizer->StabilizationQuatAt(centre);
  }
  const glm::quat ql = glm::quat_cast(lensRotation_);
  const glm::quat qs = glm::quat_cast(glm::mat3(sphereRotation_));
  // Read right to left, this undoes the sphere rotation, then the stabilisation, and then turns
  // the direction into the lens's axes. Converting the matrices to quaternions requires them to be
  // pure rotations, without scale or mirroring.
  const glm::quat toLens = ql * glm::inverse(q) * glm::inverse(qs);
  const FisheyeImageModel model = setup_.SingleFisheyeImageModel(int(fisheyeIndex_));
  struct Record {
    uint16_t index;
    double timeMs;
    bool valid;
  };
  std::vector<Record> records;
  const glm::mat3 qMatrix(QuatToMatrix(q));
  for (size_t k = 0; k < directions_.size(); ++k) {
    const glm::vec3 p = toLens * directions_[k];
    float u = 0, v = 0;
    if (model.ClampMapUV(glm::vec4(p, 0.0f), 5.0f, &u, &v)) {
      records.push_back({uint16_t(k), centre - sweep / 2 + v * sweep, true});
    } else {
      // A direction that the lens mapping rejects has no row and so no exposure time; it takes the
      // centre rotation.
      rotations_[k] = qMatrix;
    }
  }
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.timeMs < b.timeMs; });
  std::vector<glm::quat> rotations;
  if (stabilizer) {
    std::vector<double> times;
    for (const Record& r : records) times.push_back(r.timeMs);
    rotations = stabilizer->GetMultipleStabilizerQuaternions(times);
  } else {
    rotations.assign(records.size(), kIdentity);
  }
  // The upload is skipped unless there is exactly one rotation per record, so the GPU keeps its
  // last complete set and the upload count does not advance.
  if (rotations.size() != records.size()) {
    LOG(3) << "failed get quat list from stabilizer, expect: " << records.size() << ", got: " << rotations.size();
    return;
  }
  // The directional part is taken once at the centre time and shared by the frame; only the
  // stabilising part varies from row to row.
  for (size_t i = 0; i < records.size(); ++i)
    rotations_[records[i].index] = glm::mat3(QuatToMatrix(directional * rotations[i]));
  gfx()->UpdateVertices(drawState_.Mesh[1], rotations_.data(), int32_t(rotations_.size() * sizeof(glm::mat3)));
  ++uploads_;
}

void DynamicVertexSingleFisheyeStitchObject::ApplyTexParam(MediaTexture* texture) {
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  ApplyBlock(Torvik::ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

}  // namespace kovrender
