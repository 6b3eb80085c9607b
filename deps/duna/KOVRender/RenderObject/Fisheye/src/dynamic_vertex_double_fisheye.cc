/*
 * Draws a two-lens fisheye frame on a mesh whose vertices each carry their own rotation, chosen
 * for the moment at which the image row under the vertex was captured. InitRenderResource builds
 * the mesh and a second stream of rotations. UpdateParams works out a time per vertex, asks the
 * stabilizer for all rotations in one sorted batch, uploads them and sends the uniforms. The plane
 * object does this for a flat panorama; the sphere object also drops triangles outside the view,
 * and its Draw depends on the index count left by that step. With fewer than two lenses no mesh
 * exists and UpdateParams returns at once.
 */
#include "dynamic_vertex_double_fisheye.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <opencv2/core.hpp>

#include "Engine/Base/Frustum.h"
#include "Gfx/Gfx.h"
#include "TemplateBlender.h"
#include "dynamic_vertex_single_fisheye.h"
#include "fisheye_programs.h"
#include "llog.h"
#include "mesh_builders.h"
#include "sequence_stabilizer.h"

namespace kovrender {

namespace {

// The glm constructor takes w first, so this is the rotation by zero.
const glm::quat kIdentityRotation(1.0f, 0.0f, 0.0f, 0.0f);
const char* const kSingleOffsetError = "render model setup error, single fisheye offset but use double fisheye model";

// Each vertex has a texture coordinate for either lens, TexCoord0 for the left and TexCoord1 for
// the right, so both images can be sampled where they overlap. The per-vertex rotation is not in
// this layout; it comes from the second mesh slot.
const Torvik::VertexLayout& DoubleFisheyeSphereLayout() {
  static const Torvik::VertexLayout layout = [] {
    Torvik::VertexLayout l;
    l.Add(Torvik::VertexAttr::Position, Torvik::VertexFormat::Float3)
        .Add(Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2)
        .Add(Torvik::VertexAttr::TexCoord1, Torvik::VertexFormat::Float2);
    return l;
  }();
  return layout;
}

// Turns the viewing direction of a lens onto -x and the up direction y onto +z. For the left lens
// (0, 0, -1) goes to (-1, 0, 0) by the turn about y, and the turn about x leaves it there. The
// right lens looks along +z, which c sends to (1, 0, 0); the extra half turn about z brings it to
// (-1, 0, 0) as well.
glm::mat3 QuarterTurns(bool right) {
  const glm::mat3 c = glm::mat3(glm::rotate(glm::mat4(1.0f), float(M_PI / 2), glm::vec3(1, 0, 0))) *
                      glm::mat3(glm::rotate(glm::mat4(1.0f), float(M_PI / 2), glm::vec3(0, 1, 0)));
  if (!right) return c;
  return glm::mat3(glm::rotate(glm::mat4(1.0f), float(M_PI), glm::vec3(0, 0, 1))) * c;
}

}  // namespace

// The quarter turns act first and the lens's own rotation from the model second. An index without
// a lens makes at() throw.
glm::mat3 DoubleFisheyeLensRotation(const FisheyeModel& model, int index) {
  const FisheyeImageModel& lens = model.models.at(size_t(index));
  return glm::mat3(lens.RotateMatrix()) * QuarterTurns(index == 1);
}

// glm indexes by column, so writing r(row, col) to m[row][col] puts the rows of the OpenCV matrix
// into the columns of m: as a glm matrix the result is the transpose. The conversion to CV_32F is
// needed before at<float>, whatever type the call delivers. A result smaller than 3x3 gives the
// identity.
glm::mat4 ImuToBodyRows(const std::string& offset) {
  cv::Mat rotation;
  zor::stitcher::TemplateBlender::getRotationFromIMUToBody(offset, rotation);
  glm::mat4 m(1.0f);
  if (rotation.rows < 3 || rotation.cols < 3) return m;
  cv::Mat r;
  rotation.convertTo(r, CV_32F);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[row][col] = r.at<float>(row, col);
  return m;
}

// The plane object.

DynamicVertexDoubleFisheyeStitchObject::DynamicVertexDoubleFisheyeStitchObject(const FisheyeObjectSetup& setup,
                                                                               const std::string& name)
    : FisheyeRenderObject(setup, name) {
  // The block is a list of vec4 rows. Matrices start at 0 (left lens), 4 (right lens), 8 (sphere
  // rotation), 12 (frame rotation), 20 (mvp) and 24 (IMU), and begin as identities; rows 16 to 19
  // hold lens numbers and begin as zero.
  for (glm::vec4& row : vsParam_) row = glm::vec4(0.0f);
  for (int b : {0, 4, 8, 12, 20, 24})
    for (int i = 0; i < 4; ++i) vsParam_[b + i][i] = 1.0f;
}

DynamicVertexDoubleFisheyeStitchObject::~DynamicVertexDoubleFisheyeStitchObject() = default;

int DynamicVertexDoubleFisheyeStitchObject::RequiredTextureCount() const { return TwoTextures() ? 2 : 1; }

std::map<std::string, Torvik::ShaderSetup> DynamicVertexDoubleFisheyeStitchObject::GetShaderSetups() const {
  if (TwoTextures())
    return ShaderFamily<DynamicVertexDoubleFisheye2TexturesStitchProgram,
                        DynamicVertexDoubleFisheye2TexturesStitchProgram_NV12,
                        DynamicVertexDoubleFisheye2TexturesStitchProgram_YUV>();
  return ShaderFamily<DynamicVertexDoubleFisheyeStitchProgram, DynamicVertexDoubleFisheyeStitchProgram_NV12,
                      DynamicVertexDoubleFisheyeStitchProgram_YUV>();
}

// directions_ and rotations_ are indexed by the same vertex number, and the update step relies on
// that when it writes its results back.
int DynamicVertexDoubleFisheyeStitchObject::SetupDynamicDoubleFisheyePlane() {
  const FisheyeModel& model = *setup_.fisheyeModel;
  leftRotation_ = DoubleFisheyeLensRotation(model, 0);
  rightRotation_ = DoubleFisheyeLensRotation(model, 1);
  Torvik::Gfx* g = gfx();
  directions_ = CreatePlaneRotationMeshes(g, setup_, &drawState_, &rotations_);
  return 0;
}

// The lens count is tested before the model is dereferenced or its second lens read. On the early
// return directions_ stays empty, which is what UpdateParams tests.
int32_t DynamicVertexDoubleFisheyeStitchObject::InitRenderResource() {
  Torvik::Gfx* g = gfx();
  if (setup_.LensCount() < 2) {
    // Offsets come from files: nothing is drawn, but frames still bind.
    LOG(3) << kSingleOffsetError;
    SetupPipelineGroup(VertexRotationPipeline(g, SingleFisheyeMeshLayout(), false));
    return -1;
  }
  SetupDynamicDoubleFisheyePlane();
  const FisheyeModel& model = *setup_.fisheyeModel;
  const FisheyeImageModel& l0 = model.models[0];
  const FisheyeImageModel& l1 = model.models[1];
  const float blend = float(model.blendAngleDeg);
  const glm::mat4 left(leftRotation_), right(rightRotation_);
  const glm::mat4 imu = ImuToBodyRows(model.GetOffset());
  for (int i = 0; i < 4; ++i) {
    vsParam_[i] = left[i];
    vsParam_[4 + i] = right[i];
    vsParam_[8 + i] = sphereRotation_[i];
    vsParam_[24 + i] = imu[i];
  }
  // These rows are packed without gaps, so a polynomial coefficient shares row 17 with fov, blend
  // angle and width. Of the second lens only centre and radius are passed, in row 19. The order
  // must match the shader's block.
  vsParam_[16] = glm::vec4(l0.polyCoeffs[0], l0.polyCoeffs[1], l0.polyCoeffs[2], l0.polyCoeffs[3]);
  vsParam_[17] = glm::vec4(l0.polyCoeffs[4], l0.fov, blend, float(l0.width));
  vsParam_[18] = glm::vec4(float(l0.height), l0.cx, l0.cy, l0.radius);
  vsParam_[19] = glm::vec4(l1.cx, l1.cy, l1.radius, 1.0f);
  fsParam_ = glm::vec4(model.mirrored ? 1.0f : 0.0f, 1.0f, blend, 0.0f);
  SetupPipelineGroup(VertexRotationPipeline(g, SingleFisheyeMeshLayout(), false));
  return 1;
}

// Stabilization is applied in one of two places. With a sequence stabilizer the vertex stream
// carries it and b stays the identity; without one, b holds a single rotation for the whole frame.
// Filling both would rotate the picture twice.
void DynamicVertexDoubleFisheyeStitchObject::UpdateParams(Torvik::Camera* camera, bool frameUpdated) {
  if (directions_.empty()) return;
  SequenceStabilizer* sequence = DynamicVertexStabilizer();
  glm::mat3 b(1.0f);
  if (!sequence) b = glm::mat3(QuatToMatrix(GetDirectionalQuat() * GetStablizationQuat()));
  UpdateDynamicDoubleFisheyePlane(sequence, timed_, frameUpdated);
  gfx()->ApplyDrawState(drawState_);
  const glm::mat4 b4(b);
  const glm::mat4 mvp = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  for (int i = 0; i < 4; ++i) {
    vsParam_[12 + i] = b4[i];
    vsParam_[20 + i] = mvp[i];
    vsParam_[8 + i] = sphereRotation_[i];
  }
  ApplyBlock(Torvik::ShaderStage::VS, 0, vsParam_, sizeof(vsParam_));
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fsParam_, sizeof(fsParam_));
  rotationState = glm::quat_cast(glm::mat3(sphereRotation_)) * GetDirectionalQuat() * GetStablizationQuat();
}

void DynamicVertexDoubleFisheyeStitchObject::UpdateDynamicDoubleFisheyePlane(SequenceStabilizer* stabilizer,
                                                                             zor::IdxTimed timed, bool frameUpdated) {
  // Called before the test so that the state is synchronised on each call. A change also matters
  // without a stabilizer: the stream is then rewritten with identities, which removes the
  // rotations left from before.
  const bool changed = CheckAndSyncStabilizerState();
  if (!((stabilizer && frameUpdated) || changed)) return;
  float sweep = 0.0f;
  double tL = timed.clipTimeMs, tR = timed.clipTimeMs;
  glm::quat q = kIdentityRotation, directional = kIdentityRotation;
  // Each lens has its own time for the same frame. q undoes the rotation at the left lens's time
  // and serves only to estimate where in the image a vertex falls; the final rotation is fetched
  // later for the exact row.
  if (stabilizer) {
    sweep = float(stabilizer->GetSweepTimeMs());
    tL = stabilizer->GyroTimeMs(timed, 0);
    tR = stabilizer->GyroTimeMs(timed, 1);
    directional = stabilizer->DirectionalQuatAt(tL);
    q = glm::inverse(directional * stabilizer->StabilizationQuatAt(tL));
  }
  const glm::quat ql = glm::quat_cast(leftRotation_), qr = glm::quat_cast(rightRotation_);
  const glm::quat qsInv = glm::inverse(glm::quat_cast(glm::mat3(sphereRotation_)));
  const FisheyeModel& model = *setup_.fisheyeModel;
  const float a = float(model.blendAngleDeg);
  struct Record {
    uint16_t index;
    double timeMs;
    bool left;
  };
  std::vector<Record> records;
  records.reserve(directions_.size());
  for (size_t k = 0; k < directions_.size(); ++k) {
    const glm::vec3 d2 = q * (qsInv * directions_[k]);
    // The angle from the -z axis, which the left lens faces: 0 is its centre and 180 the centre of
    // the right lens. The weight falls from 1 to 0 across the blend band. With a = 10, 85 degrees
    // gives (5 + 5) / 10 = 1 for left only, 90 gives 0.5 for both, and 95 gives 0 for right only.
    const float polar = glm::degrees(std::atan2(std::sqrt(d2.x * d2.x + d2.y * d2.y), -d2.z));
    // A band of no width takes the lens that looks that way.
    const float alpha = a > 0.0f ? glm::clamp((a * 0.5f + (90.0f - polar)) / a, 0.0f, 1.0f)
                                 : (polar < 90.0f ? 1.0f : 0.0f);
    float u = 0.0f, v = 0.0f;
    if (alpha != 0.0f) {
      model.MapLeftUV(glm::vec4(ql * d2, 0.0f), &u, &v);
      // The lens time belongs to the middle row, and v moves it by up to half a sweep either way.
      // With a sweep of 20 ms and tL = 1000, v = 0 gives 990, v = 0.5 gives 1000 and v = 1 gives
      // 1010.
      records.push_back({uint16_t(k), v * sweep + (tL - 0.5 * sweep), true});
    }
    if (alpha != 1.0f) {
      model.MapRightUV(glm::vec4(qr * d2, 0.0f), &u, &v);
      records.push_back({uint16_t(k), v * sweep + (tR - 0.5 * sweep), false});
    }
  }
  // The stabilizer gets its times in ascending order. Each record carries its vertex index, so the
  // answers, which are matched by position, still find their vertex after sorting.
  std::stable_sort(records.begin(), records.end(), [](const Record& x, const Record& y) { return x.timeMs < y.timeMs; });
  std::vector<double> times;
  times.reserve(records.size());
  for (const Record& r : records) times.push_back(r.timeMs);
  const std::vector<glm::quat> rotations =
      stabilizer ? stabilizer->GetMultipleStabilizerQuaternions(times) : std::vector<glm::quat>(times.size(), kIdentityRotation);
  // Answers can only be matched if there is one per time. On a mismatch the rotations uploaded
  // earlier stay in use.
  if (rotations.size() != times.size()) {
    LOG(3) << "failed get quat list from stabilizer, expect: " << times.size() << ", got: " << rotations.size();
    return;
  }
  // A vertex inside the band has two records, and the one with the later time is written last and
  // stays.
  for (size_t i = 0; i < records.size(); ++i)
    rotations_[records[i].index] = glm::mat3(QuatToMatrix(directional * rotations[i]));
  gfx()->UpdateVertices(drawState_.Mesh[1], rotations_.data(), int32_t(rotations_.size() * sizeof(glm::mat3)));
  ++uploads_;
}

void DynamicVertexDoubleFisheyeStitchObject::ApplyTexParam(MediaTexture* texture) {
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  ApplyBlock(Torvik::ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

// The sphere object.

DynamicVertexDoubleFisheyeRenderObject::DynamicVertexDoubleFisheyeRenderObject(const FisheyeObjectSetup& setup,
                                                                               std::string name)
    : FisheyeRenderObject(setup, name) {}

DynamicVertexDoubleFisheyeRenderObject::~DynamicVertexDoubleFisheyeRenderObject() = default;

int DynamicVertexDoubleFisheyeRenderObject::RequiredTextureCount() const { return TwoTextures() ? 2 : 1; }

std::map<std::string, Torvik::ShaderSetup> DynamicVertexDoubleFisheyeRenderObject::GetShaderSetups() const {
  if (TwoTextures())
    return ShaderFamily<DynamicVertexDoubleFisheye2TexturesRenderProgram,
                        DynamicVertexDoubleFisheye2TexturesRenderProgram_NV12,
                        DynamicVertexDoubleFisheye2TexturesRenderProgram_YUV>();
  return ShaderFamily<DynamicVertexDoubleFisheyeRenderProgram, DynamicVertexDoubleFisheyeRenderProgram_NV12,
                      DynamicVertexDoubleFisheyeRenderProgram_YUV>();
}

// Positions and lens coordinates are kept in memory after the upload, because each update needs
// them for culling and row times. 100 slices and 50 stacks give 101 * 51 = 5151 vertices; the
// check comes before any index is narrowed to 16 bits.
int DynamicVertexDoubleFisheyeRenderObject::SetupDynamicDoubleFisheyeSphere() {
  const FisheyeModel& model = *setup_.fisheyeModel;
  const glm::mat4 left(DoubleFisheyeLensRotation(model, 0)), right(DoubleFisheyeLensRotation(model, 1));
  const glm::mat3 leftUv = setup_.imageLayout.ResolveFisheyeUVTransform(0, model.mirrored);
  const glm::mat3 rightUv = setup_.imageLayout.ResolveFisheyeUVTransform(1, false);
  const uint32_t s = uint32_t(setup_.sphereSlices), t = setup_.sphereStacks;
  const float r = setup_.radius;
  const size_t count = size_t(s + 1) * (t + 1);
  CHECK(count <= kMaxMeshVertices) << "mesh of " << count << " vertices exceeds 16-bit indices";
  positions_.clear();
  leftCoords_.clear();
  rightCoords_.clear();
  triangles_.clear();
  for (uint32_t i = 0; i <= t; ++i) {
    const float phi = float(i) * (float(M_PI) / float(t));
    for (uint32_t j = 0; j <= s; ++j) {
      const float theta = float(j) * (2.0f * float(M_PI) / float(s));
      // phi runs down from the +y pole and theta around it. On the equator theta = 0 gives (0, 0,
      // r), a quarter turn gives (-r, 0, 0) and a half turn gives (0, 0, -r). The w of 0 in the
      // calls below keeps a translation out of the lens matrices.
      const glm::vec3 p = r * glm::vec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
      glm::vec2 l, rc;
      model.MapLeftUV(left * glm::vec4(p, 0.0f), &l.x, &l.y);
      model.MapRightUV(right * glm::vec4(p, 0.0f), &rc.x, &rc.y);
      positions_.push_back(p);
      leftCoords_.push_back(glm::vec2(leftUv * glm::vec3(l, 1.0f)));
      rightCoords_.push_back(glm::vec2(rightUv * glm::vec3(rc, 1.0f)));
    }
  }
  const uint32_t w = s + 1;
  for (uint32_t i = 0; i < t; ++i)
    for (uint32_t k = 1; k <= s; ++k) {
      // The last quad of a ring joins column s - 1 to column 0, with 100 slices 99 to 0, so no
      // triangle uses column s. Texture coordinates depend only on the direction, so this causes
      // no jump at the seam.
      const uint32_t kk = k == s ? 0 : k;
      const uint32_t a = i * w + (k - 1), c = (i + 1) * w + (k - 1), b = i * w + kk, d = (i + 1) * w + kk;
      for (uint32_t v : {a, b, c, b, d, c}) triangles_.push_back(uint16_t(v));
    }
  // One identity per vertex, so the stream is usable before the first update; its length has to
  // match the positions.
  rotations_.assign(positions_.size(), glm::mat3(1.0f));

  const Torvik::SetupAndData<Torvik::MeshSetup> mesh =
      BuildRotationSphereMesh(DoubleFisheyeSphereLayout(), positions_, leftCoords_, &rightCoords_, triangles_);
  Torvik::Gfx* g = gfx();
  drawState_.Mesh[0] = g->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  drawState_.Mesh[1] = CreateVertexRotationStream(g, rotations_);
  visibleIndexCount_ = uint32_t(triangles_.size());
  return 0;
}

int32_t DynamicVertexDoubleFisheyeRenderObject::InitRenderResource() {
  Torvik::Gfx* g = gfx();
  if (setup_.LensCount() < 2) {
    LOG(3) << kSingleOffsetError;
    SetupPipelineGroup(VertexRotationPipeline(g, DoubleFisheyeSphereLayout(), true));
    return -1;
  }
  SetupDynamicDoubleFisheyeSphere();
  const FisheyeModel& model = *setup_.fisheyeModel;
  const float blend = float(model.blendAngleDeg);
  const float narrow = model.modelFlag ? 1.0f : 0.0f;
  const glm::mat4 imu = ImuToBodyRows(model.GetOffset());
  // The reset comes first, or it would wipe the IMU matrix stored below. In fsParam_ the blend
  // angle sits in y for two textures but in z for one, where y tells whether the layout is
  // COMBINED_2_IMAGES; each shader family expects its own arrangement.
  for (glm::mat4& copy : vsParam_) copy = glm::mat4(1.0f);
  fsParam_ = TwoTextures() ? glm::vec4(narrow, blend, 0.0f, 0.0f)
                           : glm::vec4(narrow, setup_.imageLayout == ImageLayout::COMBINED_2_IMAGES ? 1.0f : 0.0f,
                                       blend, 0.0f);
  vsParam_[1] = imu;
  if (!SetupPipelineGroup(VertexRotationPipeline(g, DoubleFisheyeSphereLayout(), true))) return -1;
  return 0;
}

// Compares the matrix exactly and the camera values within 1e-6. On any difference the whole state
// is stored, so the values compared next time belong to one view.
bool DynamicVertexDoubleFisheyeRenderObject::CheckSyncViewState(const glm::mat4& view,
                                                                Torvik::PerspectiveCamera* camera) {
  auto differs = [](float a, float b) { return std::fabs(double(a) - double(b)) > 1e-6; };
  const bool changed = view != lastView_.view || differs(camera->GetFov(), lastView_.fov) ||
                       differs(camera->GetFar(), lastView_.far) || differs(camera->GetNear(), lastView_.near) ||
                       differs(camera->GetAspect(), lastView_.aspect) || differs(camera->GetZoom(), lastView_.zoom);
  if (!changed) return false;
  lastView_.view = view;
  lastView_.fov = camera->GetFov();
  lastView_.far = camera->GetFar();
  lastView_.near = camera->GetNear();
  lastView_.aspect = camera->GetAspect();
  lastView_.zoom = camera->GetZoom();
  return true;
}

void DynamicVertexDoubleFisheyeRenderObject::UpdateParams(Torvik::Camera* camera, bool frameUpdated) {
  if (positions_.empty()) return;
  glm::mat4 view = camera->GetInverseWorldMatrix() * GetWorldMatrix() * sphereRotation_;
  SequenceStabilizer* sequence = DynamicVertexStabilizer();
  // The frame's rotation enters the view only without a sequence stabilizer, since the vertex
  // stream holds it otherwise. The same view is used for culling and for the final matrix, so the
  // two agree.
  if (!sequence) view = view * GetStablizationMatrix();
  UpdateDynamicDoubleFisheyeSphere(sequence, timed_, view, camera, frameUpdated);
  gfx()->ApplyDrawState(drawState_);
  vsParam_[0] = camera->GetProjectionMatrix() * view;
  ApplyBlock(Torvik::ShaderStage::VS, 0, vsParam_, sizeof(vsParam_));
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fsParam_, sizeof(fsParam_));
  rotationState = glm::inverse(camera->GetQuaternion()) * glm::quat_cast(glm::mat3(sphereRotation_)) *
                  GetStablizationQuat();
}

void DynamicVertexDoubleFisheyeRenderObject::UpdateDynamicDoubleFisheyeSphere(SequenceStabilizer* stabilizer,
                                                                              zor::IdxTimed timed,
                                                                              const glm::mat4& view,
                                                                              Torvik::Camera* camera,
                                                                              bool frameUpdated) {
  auto* perspective = dynamic_cast<Torvik::PerspectiveCamera*>(camera);
  CHECK(perspective != nullptr) << "the double-fisheye sphere needs a perspective camera";
  const bool changed = CheckAndSyncStabilizerState();
  // The choice of triangles depends on the view, so a moved camera is a reason to rebuild here
  // even when frame and stabilizer stay the same.
  if (!((stabilizer && frameUpdated) || changed) && !CheckSyncViewState(view, perspective)) return;

  double sweep = 0.0, tL = timed.clipTimeMs, tR = timed.clipTimeMs;
  if (stabilizer) {
    tL = stabilizer->GyroTimeMs(timed, 0);
    tR = stabilizer->GyroTimeMs(timed, 1);
    sweep = stabilizer->GetSweepTimeMs();
  }
  Torvik::PerspectiveCamera culling(perspective->GetFov(), perspective->GetAspect(), "PerspectiveCamera",
                                    glm::vec3(0, 1, 0));
  perspective->CopyProjectionTo(culling);
  // The rotations per vertex are not known yet, so culling uses the one at the left lens's time
  // for the whole sphere. The tolerance in the tests below admits corners slightly outside.
  const glm::mat4 r4 = stabilizer ? QuatToMatrix(stabilizer->StabilizationQuatAt(tL)) : glm::mat4(1.0f);
  const Torvik::FrustumT<float> frustum(culling.GetProjectionMatrix() * view * r4);

  struct Record {
    uint16_t index;
    double timeMs;
    bool band;
    int partner;  // position of the pair's first record, -1 for none
    float z;
    glm::quat rotation;
  };
  std::vector<Record> records;
  records.reserve(triangles_.size());
  std::vector<uint16_t> indices;
  std::vector<bool> seen(positions_.size(), false);
  for (size_t t = 0; t + 2 < triangles_.size(); t += 3) {
    const bool visible = frustum.ContainsWithTolerance(positions_[triangles_[t]], 0.2f) ||
                         frustum.ContainsWithTolerance(positions_[triangles_[t + 1]], 0.2f) ||
                         frustum.ContainsWithTolerance(positions_[triangles_[t + 2]], 0.2f);
    // A triangle goes only if all three corners are outside. Its vertices may keep old rotations,
    // which is harmless as long as no kept triangle uses them.
    if (!visible && cullInvisible) continue;
    for (int k = 0; k < 3; ++k) {
      const uint16_t v = triangles_[t + k];
      indices.push_back(v);
      // Neighbouring triangles share vertices; the index is repeated but the time is recorded only
      // once.
      if (seen[v]) continue;
      seen[v] = true;
      const float z = positions_[v].z;
      const double tl = leftCoords_[v].y * sweep + (tL - 0.5 * sweep);
      const double tr = rightCoords_[v].y * sweep + (tR - 0.5 * sweep);
      // The right lens covers positive z and the left one negative z. Between -0.05 and 0.05, both
      // limits included, a vertex needs the rotation of either lens.
      if (z > 0.05f) {
        records.push_back({v, tr, false, -1, z, kIdentityRotation});
      } else if (z < -0.05f) {
        records.push_back({v, tl, false, -1, z, kIdentityRotation});
      } else {
        records.push_back({v, tl, true, -1, z, kIdentityRotation});
        // The argument is evaluated before the push, so size() - 1 is the position of the left
        // record just added. With 7 records before the pair, the left one is number 7 and the
        // right one stores partner 7.
        records.push_back({v, tr, true, int(records.size()) - 1, z, kIdentityRotation});
      }
    }
  }
  // Positions are sorted instead of the records themselves, because partner refers to places in
  // `records` and would break if they moved.
  std::vector<size_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&records](size_t a, size_t b) { return records[a].timeMs < records[b].timeMs; });
  std::vector<double> times;
  times.reserve(order.size());
  for (size_t i : order) times.push_back(records[i].timeMs);
  const std::vector<glm::quat> rotations =
      stabilizer ? stabilizer->GetMultipleStabilizerQuaternions(times) : std::vector<glm::quat>(times.size(), kIdentityRotation);
  if (rotations.size() != times.size()) {
    LOG(3) << "expect quat list size: " << times.size() << ", got: " << rotations.size();
    return;
  }
  for (size_t i = 0; i < order.size(); ++i) records[order[i]].rotation = rotations[i];
  // Runs after all rotations are filled in, since a pair needs both. The first record of a pair is
  // passed over and the second writes the blend: z = -0.05 gives t = 0, all left, z = 0 gives 0.5,
  // and z = 0.05 gives 1, all right.
  for (const Record& rec : records) {
    if (!rec.band) {
      rotations_[rec.index] = glm::mat3(QuatToMatrix(rec.rotation));
    } else if (rec.partner >= 0) {
      const float t = (rec.z + 0.05f) * 10.0f;
      rotations_[rec.index] = glm::mat3(QuatToMatrix(BandSlerp(records[size_t(rec.partner)].rotation, rec.rotation, t)));
    }
  }
  Torvik::Gfx* g = gfx();
  g->UpdateVertices(drawState_.Mesh[1], rotations_.data(), int32_t(rotations_.size() * sizeof(glm::mat3)));
  // With nothing visible the index buffer keeps its old content, and the count of 0 set below
  // makes Draw skip it.
  if (!indices.empty()) g->UpdateIndices(drawState_.Mesh[0], indices.data(), int32_t(indices.size() * 2));
  visibleIndexCount_ = uint32_t(indices.size());
}

// Draws only the front part of the index buffer that the last update filled; indices behind it may
// be left from a larger set.
void DynamicVertexDoubleFisheyeRenderObject::Draw() {
  if (visibleIndexCount_ > 0) gfx()->Draw(Torvik::PrimitiveGroup(0, int32_t(visibleIndexCount_)), 1);
}

void DynamicVertexDoubleFisheyeRenderObject::ApplyTexParam(MediaTexture* texture) {
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  ApplyBlock(Torvik::ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

// Blends two unit quaternions at constant angular speed, t = 0 giving a and t = 1 giving b up to
// sign. For rotations 20 degrees apart the angle between the quaternions is 10, so at t = 0.5 both
// weights are sin(5) / sin(10), about 0.502.
glm::quat BandSlerp(glm::quat a, glm::quat b, float t) {
  float cosine = glm::dot(a, b);
  // A quaternion and its negative are the same rotation; flipping one makes the blend take the
  // shorter way.
  if (cosine < 0.0f) {
    b = -b;
    cosine = -cosine;
  }
  // For nearly equal inputs sin(angle) approaches 0 and the division below would fail, so a
  // straight mix is used. This also keeps a cosine rounded above 1 away from acos.
  if (cosine > 1.0f - 1.19e-7f) return a * (1.0f - t) + b * t;
  const float angle = std::acos(cosine);
  return (a * std::sin((1.0f - t) * angle) + b * std::sin(t * angle)) / std::sin(angle);
}

}  // namespace kovrender
