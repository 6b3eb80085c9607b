/*
 * Draws a fisheye frame through lookup maps that are bound next to the frame's own textures.
 * UpdateMediaTextures calls the shared UpdateMaps, which loads the frame, has StitchMapTextures
 * find or compute the maps and upload them, and binds them under the names and stages of the
 * calling class; UpdateParams then sends matrices and sizes. Create fixes the size of each map
 * texture from the enable flags, so the flags must be set before InitRenderResource. Maps computed
 * here are attached to the frame as side data for later use.
 */
#include "dynamic_stitch_double_fisheye.h"

#include <vector>

#include <opencv2/core.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Gfx/Gfx.h"
#include "dynamic_stitcher.h"
#include "equi_render_object.h"
#include "fisheye_programs.h"
#include "llog.h"
#include "mesh_builders.h"
#include "offset_util.h"
#include "stitch_fusion.h"
#include "texture_util.h"

namespace kovrender {

namespace {

using Torvik::PixelFormat;
using Torvik::ShaderStage;
using Torvik::TextureFilterMode;

const Torvik::VertexLayout& StitchVertexLayout() { return EquiRenderObject::VertexLayout(); }

Torvik::Id MapTexture(Torvik::Gfx& gfx, glm::ivec2 size, PixelFormat::Code format) {
  return ImageResource::CreateImageResource(gfx, size.x, size.y, format, TextureFilterMode::Nearest,
                                            TextureFilterMode::Nearest);
}

// Repeats one pixel over the whole texture. The length of `pixel` must match the channels of the
// texture's format, one float for R32F and four for RGBA32F; a 1x1 RGBA32F texture gets 16 bytes.
void Fill(Torvik::Gfx& gfx, const Torvik::Id& texture, glm::ivec2 size, std::vector<float> pixel) {
  std::vector<float> data;
  data.reserve(size_t(size.x) * size.y * pixel.size());
  for (int i = 0; i < size.x * size.y; ++i) data.insert(data.end(), pixel.begin(), pixel.end());
  ImageResource::UpdateImageResource(gfx, texture, data.data(), int32_t(data.size() * sizeof(float)));
}

}  // namespace

// The setup is kept by reference, so it must outlive this object. An empty offset counts as zero
// lenses and is not passed to GetLensCount. The fisheye alpha map needs both the optimize flag and
// exactly two lenses.
StitchMapTextures::StitchMapTextures(const FisheyeObjectSetup& setup, const std::string& owner)
    : setup_(setup), owner_(owner) {
  lensCount = setup.offset.empty() ? 0 : OffsetUtil::GetLensCount(setup.offset);
  fisheyeAlphaEnable = setup.stitchOptimize && lensCount == 2;
}

// With any lens count but two the flag is forced off, whatever was asked. Call this before Create,
// which gives the fusion textures their full size only while the flag is on; Update uploads
// full-size maps and does not resize a texture.
void StitchMapTextures::SetImageFusionEnable(bool on) {
  if (lensCount != 2) {
    imageFusionEnable = false;
    return;
  }
  imageFusionEnable = on;
  LOG(1) << "enable image fusion ?  " << (on ? "YES" : "NO");
}

// The two-lens rule and the call order are those of the fusion switch. The render objects also
// send this flag to the shaders in mapSize.z on each UpdateParams, so switching it off takes
// effect at the next draw while the texture keeps its size.
void StitchMapTextures::SetColorAdjustEnable(bool on) {
  if (lensCount != 2) {
    colorAdjustEnable = false;
    return;
  }
  colorAdjustEnable = on;
  LOG(1) << "enable color adjust ?  " << (on ? "YES" : "NO");
}

// A map that is off shrinks to 1x1, so there is still a texture to bind and it reads the same
// everywhere. The fisheye alpha texture is twice as wide as the setup's value: 256x128 gives
// 512x128, and the uploaded data must have that doubled width too.
void StitchMapTextures::Create(Torvik::Gfx& gfx) {
  const glm::ivec2 map(setup_.mapWidth, setup_.mapHeight), one(1, 1);
  fisheyeAlphaSize = fisheyeAlphaEnable ? glm::ivec2(2 * setup_.fisheyeAlphaMapWidth, setup_.fisheyeAlphaMapHeight) : one;
  uvMap_ = MapTexture(gfx, map, PixelFormat::RGBA32F);
  alphaMap_ = MapTexture(gfx, lensCount == 1 ? one : map, PixelFormat::R32F);
  fisheyeAlphaMap_ = MapTexture(gfx, fisheyeAlphaSize, PixelFormat::R32F);
  colorAdjustMap_ = MapTexture(gfx, colorAdjustEnable ? map : one, PixelFormat::R32F);
  leftFusionMap_ = MapTexture(gfx, imageFusionEnable ? map : one, PixelFormat::RGBA32F);
  rightFusionMap_ = MapTexture(gfx, imageFusionEnable ? map : one, PixelFormat::RGBA32F);
  // The constants are written once, here, because Update leaves the textures of switched-off maps
  // alone.
  if (lensCount == 1) Fill(gfx, alphaMap_, one, {1.0f});
  if (!fisheyeAlphaEnable) Fill(gfx, fisheyeAlphaMap_, one, {1.0f});
  if (!colorAdjustEnable) Fill(gfx, colorAdjustMap_, one, {1.0f});
  if (!imageFusionEnable) {
    Fill(gfx, leftFusionMap_, one, {1.0f, 1.0f, 1.0f, 0.0f});
    Fill(gfx, rightFusionMap_, one, {1.0f, 1.0f, 1.0f, 0.0f});
  }
}

// Takes only data of exactly the expected width and height with at least the needed bytes; a
// surplus is ignored. The copied length comes from the texture size, so without the byte check a
// short buffer would be read past its end. A 1024x512 map with 4 channels needs 1024 * 512 * 4 * 4
// = 8388608 bytes. A refused map leaves the texture as it was.
bool StitchMapTextures::Upload(Torvik::Gfx& gfx, const Torvik::Id& texture, const ImageCPUData& data,
                               glm::ivec2 size, int channels, const char* what) {
  const size_t bytes = size_t(size.x) * size.y * channels * sizeof(float);
  if (data.GetWidth() != size.x || data.GetHeight() != size.y || data.GetData().Size() < bytes) {
    LOG(3) << owner_ << ": " << what << " of " << data.GetWidth() << "x" << data.GetHeight() << " ("
           << data.GetData().Size() << " bytes) does not fit its " << size.x << "x" << size.y << " texture";
    return false;
  }
  ImageResource::UpdateImageResource(gfx, texture, data.GetData().Data(), int32_t(bytes));
  ++uploads;
  return true;
}

// Stops with false at the first map that is missing or does not fit; maps uploaded before that
// point stay uploaded. The uv, alpha and fusion maps are taken anew for each frame, while the
// fisheye alpha and colour adjust maps are uploaded once and kept, so versions on later frames are
// ignored. Side data on the frame wins over the stitcher and the fusion, and with useExternalMap
// it is the only source.
bool StitchMapTextures::Update(Torvik::Gfx& gfx, const std::shared_ptr<FrameTextureData>& frame,
                               zor::IdxTimed time, DynamicStitcher* stitcher, StitchFusion* fusion) {
  const glm::ivec2 map(setup_.mapWidth, setup_.mapHeight);
  std::shared_ptr<ImageCPUData> fisheyeAlpha = frame->GetSideDataByUsage(ImageCPUData::kOptStitchMap);
  std::shared_ptr<ImageCPUData> colorAdjust = frame->GetSideDataByUsage(ImageCPUData::kColorAdjust);
  std::shared_ptr<ImageCPUData> leftFusion = frame->GetSideDataByUsage(ImageCPUData::kFusionLeftMap);
  std::shared_ptr<ImageCPUData> rightFusion = frame->GetSideDataByUsage(ImageCPUData::kFusionRightMap);
  DynamicStitcher::Result stitch;
  stitch.uvMap = frame->GetSideDataByUsage(ImageCPUData::kStitchUvMap);
  stitch.alphaMap = frame->GetSideDataByUsage(ImageCPUData::kStitchAlphaMap);
  stitch.stabQuatFromStillwake = frame->stabQuatFromStillwake_;

  // The uv map decides where the pair comes from. A frame without one must not carry an alpha map
  // either, so an alpha map from the frame is never combined with a uv map from the stitcher.
  if (!stitch.uvMap) {
    CHECK(stitch.alphaMap == nullptr) << "stitchInfo.alphaMap == nullptr";
    if (useExternalMap) {
      LOG(3) << "use external map perform dynamic stitch, but uv map is empty";
      return false;
    }
    if (!stitcher) {
      LOG(3) << "no stitcher set";
      return false;
    }
    if (!stitcher->Process(frame, time, stitch)) return false;
    // Stored on the frame so that another Update with the same frame can find the maps and skip
    // the costly Process call.
    if (stitch.uvMap) frame->AddSideData(stitch.uvMap);
    if (stitch.alphaMap) frame->AddSideData(stitch.alphaMap);
    if (stitch.stabQuatFromStillwake) frame->stabQuatFromStillwake_ = stitch.stabQuatFromStillwake;
  }
  // Replaced even by an empty value, so a rotation from an earlier frame does not linger. It is
  // set before the uploads and therefore stays changed when one of them fails.
  stitchQuat = stitch.stabQuatFromStillwake;

  if (!stitch.uvMap || !Upload(gfx, uvMap_, *stitch.uvMap, map, 4, "uv map")) return false;
  // One lens needs no blend weight: the constant 1.0 from Create stays in use.
  if (lensCount == 2 && (!stitch.alphaMap || !Upload(gfx, alphaMap_, *stitch.alphaMap, map, 1, "alpha map")))
    return false;

  // True only until the first successful upload, and only if the frame does not bring the map
  // itself. Frames that bring all their maps can thus be drawn without a stitcher.
  const bool needFisheyeAlpha = fisheyeAlphaEnable && !fisheyeAlphaUploaded_ && !fisheyeAlpha;
  const bool needColorAdjust = colorAdjustEnable && !colorAdjustUploaded_ && !colorAdjust;
  if (needFisheyeAlpha || needColorAdjust) {
    if (!stitcher) {
      LOG(3) << "no stitcher set, but require it";
      return false;
    }
    // Process was skipped if the frame brought its own uv map, so the stitcher may not be
    // initialised yet when its two getters are called below.
    if (!stitcher->IsInited()) {
      LOG(1) << "force init stitcher because we have no fisheye alpha map or color adjust map, "
             << "though we doesn't use it for stitching";
      stitcher->SureInit(frame);
    }
  }

  // Counted as uploaded only once uploaded: a failed frame asks again next time.
  if (fisheyeAlphaEnable && !fisheyeAlphaUploaded_) {
    if (!fisheyeAlpha) {
      if (useExternalMap) {
        LOG(3) << "use external map perform dynamic stitch, but fisheye alpha map is empty";
        return false;
      }
      fisheyeAlpha = stitcher->GetFisheyeAlphaMap(setup_.fisheyeAlphaMapWidth, setup_.fisheyeAlphaMapHeight,
                                                  setup_.occlusionRate);
      if (!fisheyeAlpha) {
        LOG(3) << "fisheyeAlphaMapData is invalid.";
        return false;
      }
      frame->AddSideData(fisheyeAlpha);
    }
    if (!Upload(gfx, fisheyeAlphaMap_, *fisheyeAlpha, fisheyeAlphaSize, 1, "fisheye alpha map")) return false;
    fisheyeAlphaUploaded_ = true;
  }
  if (colorAdjustEnable && !colorAdjustUploaded_) {
    if (!colorAdjust) {
      if (useExternalMap) {
        LOG(3) << "use external map perform dynamic stitch, but fisheye color adjust map is empty";
        return false;
      }
      colorAdjust = stitcher->GetColorAdjustMap(setup_.mapWidth, setup_.mapHeight);
      if (!colorAdjust) {
        LOG(3) << "colorAdjustData is invaild";
        return false;
      }
      frame->AddSideData(colorAdjust);
    }
    if (!Upload(gfx, colorAdjustMap_, *colorAdjust, map, 1, "color adjust map")) return false;
    colorAdjustUploaded_ = true;
  }

  // Unlike the two maps above, the fusion pair has no uploaded flag and is refreshed with each
  // frame. As with uv and alpha, the left map decides the source: without it the right one must be
  // absent too.
  if (imageFusionEnable && lensCount >= 2) {
    if (!leftFusion) {
      CHECK(rightFusion == nullptr) << "fusionInfo.rightFusionMapData == nullptr";
      if (useExternalMap) {
        LOG(3) << "use external map perform dynamic stitch, but fisheye fusion map is empty";
        return false;
      }
      if (!fusion) {
        LOG(3) << "no stitch fusion set";
        return false;
      }
      cv::Mat left, right;
      // The fusion wants one map per lens, so the combined uv map is split first; the flag says
      // whether the frame has more than one texture. This reads stitch.uvMap, which the steps
      // above have already proved present.
      DynamicStitcher::StitchMapFromImageCPUData(stitch.uvMap.get(), frame->GetTextureDataCount() > 1, left, right);
      StitchFusion::Result fused;
      if (!fusion->Process(frame, left, right, fused)) return false;
      leftFusion = fused.leftFusionMapData;
      rightFusion = fused.rightFusionMapData;
      if (!leftFusion || !rightFusion) return false;
      frame->AddSideData(leftFusion);
      frame->AddSideData(rightFusion);
    }
    // A computed pair was checked above, so this catches only a frame that brought the left map
    // alone.
    if (!rightFusion) {
      LOG(3) << owner_ << ": left fusion map without a right one";
      return false;
    }
    if (!Upload(gfx, leftFusionMap_, *leftFusion, map, 4, "left fusion map") ||
        !Upload(gfx, rightFusionMap_, *rightFusion, map, 4, "right fusion map"))
      return false;
  }
  return true;
}

// Entry i of `bindings` names the sampler for ids[i], so this order and the kBindings tables must
// change together. All six textures have the same type, and a swap would compile and put a map
// under the wrong name.
void StitchMapTextures::Bind(TextureRenderObject* object, const Binding (&bindings)[6]) const {
  const Torvik::Id* ids[6] = {&uvMap_, &alphaMap_, &leftFusionMap_, &rightFusionMap_, &fisheyeAlphaMap_,
                              &colorAdjustMap_};
  for (int i = 0; i < 6; ++i) object->BindTexture(bindings[i].stage, bindings[i].name, *ids[i]);
}

// maps_ keeps a reference to the setup it is given. It gets the inherited setup_, not the
// constructor's argument, and the base class is constructed before maps_, so the member already
// exists.
StitchMapFisheyeObject::StitchMapFisheyeObject(const FisheyeObjectSetup& setup, const std::string& name)
    : FisheyeRenderObject(setup, name), maps_(setup_, name) {}

bool StitchMapFisheyeObject::TwoTextures() const { return setup_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES; }

int StitchMapFisheyeObject::RequiredTextureCount() const { return TwoTextures() ? 2 : 1; }

// The texture format uses fragment block 0 and UpdateParams uses block 1, so neither overwrites
// the other. A null texture keeps the former values.
void StitchMapFisheyeObject::ApplyTexParam(MediaTexture* texture) {
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  ApplyBlock(ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

// While the stabilizer is on, the rotation delivered with the latest maps comes first; without one
// the base class decides.
glm::quat StitchMapFisheyeObject::GetStablizationQuat() {
  if (IsStabilizerEnabled() && maps_.stitchQuat) return *maps_.stitchQuat;
  return SphericalRenderObject::GetStablizationQuat();
}

// Binding comes last, so a frame whose textures or maps fail returns before the bindings are
// touched.
bool StitchMapFisheyeObject::UpdateMaps(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed time,
                                        const StitchMapTextures::Binding (&bindings)[6]) {
  if (!TextureRenderObject::UpdateMediaTextures(frame, time)) return false;
  if (!maps_.Update(*gfx(), frame, time, stitcher_.get(), fusion_.get())) return false;
  maps_.Bind(this, bindings);
  return true;
}

DynamicStitchDoubleFisheyeStitchObject::DynamicStitchDoubleFisheyeStitchObject(const FisheyeObjectSetup& setup,
                                                                               const std::string& name)
    : StitchMapFisheyeObject(setup, name) {}

// maps_.Create has to run before alphaSize is filled, because it sets fisheyeAlphaSize, which is
// 1x1 until then. The z of mapSize stays 0 here and is set by UpdateParams.
int32_t DynamicStitchDoubleFisheyeStitchObject::InitRenderResource() {
  Torvik::Gfx* g = gfx();
  const auto mesh = BuildPlane(0.0f, unsigned(setup_.sphereSlices), setup_.sphereStacks, StitchVertexLayout(),
                               glm::mat3(1.0f));
  drawState_.Mesh[0] = g->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  Torvik::PipelineSetup pipeline;
  pipeline.PrimType = Torvik::PrimitiveType::Triangles;
  pipeline.Layouts[0] = StitchVertexLayout();
  pipeline.BlendColor = glm::vec4(1.0f);
  pipeline.BlendState.DepthFormat = PixelFormat::DEPTH;
  pipeline.RasterizerState.SampleCount = g->GfxSetup().SampleCount & 0xf;
  SetupPipelineGroup(pipeline);
  maps_.Create(*g);
  fsParam_.mapSize = glm::vec4(float(setup_.mapWidth), float(setup_.mapHeight), 0.0f, 0.0f);
  fsParam_.alphaSize = glm::vec4(glm::vec2(maps_.fisheyeAlphaSize), 0.0f, 0.0f);
  return 0;
}

std::map<std::string, Torvik::ShaderSetup> DynamicStitchDoubleFisheyeStitchObject::GetShaderSetups() const {
  if (TwoTextures())
    return ShaderFamily<DynamicStitchDoubleFisheye2TextureStitchProgram,
                        DynamicStitchDoubleFisheye2TextureStitchProgram_NV12,
                        DynamicStitchDoubleFisheye2TextureStitchProgram_YUV>();
  return ShaderFamily<DynamicStitchDoubleFisheyeStitchProgram, DynamicStitchDoubleFisheyeStitchProgram_NV12,
                      DynamicStitchDoubleFisheyeStitchProgram_YUV>();
}

// The plane itself does not turn: the vertex matrix holds only camera and world, and the rotation
// of the panorama goes to the fragment shader. vsParam_[0] stays the identity.
void DynamicStitchDoubleFisheyeStitchObject::UpdateParams(Torvik::Camera* camera, bool) {
  const glm::mat4 s = GetStablizationMatrix();
  const glm::quat q = GetDirectionalQuat();
  const glm::mat4 m1 = QuatToMatrix(q) * s;
  gfx()->ApplyDrawState(drawState_);
  vsParam_[1] = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  ApplyBlock(ShaderStage::VS, 0, vsParam_, sizeof(vsParam_));
  const glm::mat4 t = sphereRotation_ * m1;
  // Apart from terms near 1e-7, f is a half turn about the y axis: (1, 0, 0) becomes (-1, 0, 0),
  // (0, 0, 1) becomes (0, 0, -1), and y stays. It is applied after the inverse of t, which undoes
  // the sphere, directional and stabilization rotations.
  glm::mat4 f(1.0f);
  f[0] = glm::vec4(-1.0f, 0.0f, 8.742278e-8f, 0.0f);
  f[2] = glm::vec4(-8.742278e-8f, 0.0f, -1.0f, 0.0f);
  fsParam_.rotation = f * glm::inverse(t);
  fsParam_.mapSize.z = maps_.colorAdjustEnable ? 1.0f : 0.0f;
  ApplyBlock(ShaderStage::FS, 1, &fsParam_, sizeof(fsParam_));
  rotationState = glm::quat_cast(sphereRotation_) * q * glm::quat_cast(s);
}

bool DynamicStitchDoubleFisheyeStitchObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                                 zor::IdxTimed time) {
  // Here all maps are bound to the fragment stage and so are looked up per pixel. The entries
  // follow the order that Bind expects.
  static const StitchMapTextures::Binding kBindings[6] = {
      {"leftUVLookupMap", ShaderStage::FS}, {"leftAlphaLookupMap", ShaderStage::FS},
      {"leftFusionMap", ShaderStage::FS},   {"rightFusionMap", ShaderStage::FS},
      {"fisheyeAlphaMap", ShaderStage::FS}, {"colorAdjustMap", ShaderStage::FS}};
  return UpdateMaps(frame, time, kBindings);
}

DynamicStatichDoubleFisheyeRenderObject::DynamicStatichDoubleFisheyeRenderObject(const FisheyeObjectSetup& setup,
                                                                                 const std::string& name)
    : StitchMapFisheyeObject(setup, name) {}

void DynamicStatichDoubleFisheyeRenderObject::SetupDynamicDoubleFisheyeSphere() {
  const auto mesh = BuildSphere(setup_.radius, unsigned(setup_.sphereSlices), setup_.sphereStacks,
                                StitchVertexLayout(), EquirectangularType(0), setup_.imageLayout, glm::mat4(1.0f));
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
}

// The mask is computed only here, so the two Yul3 flags and singleLensMask_ must be set earlier.
// With one lens and the default singleLensMask_ the mask is (1, 1); with two lenses and no Yul3
// flag it is (0, 0). The zw of sizes again depends on Create having run.
int32_t DynamicStatichDoubleFisheyeRenderObject::InitRenderResource() {
  SetupDynamicDoubleFisheyeSphere();
  SetupPipelineGroup(TexturedMeshPipeline(gfx(), StitchVertexLayout(), true, Torvik::Face::Back));
  maps_.Create(*gfx());
  const glm::vec2 map(float(setup_.mapWidth), float(setup_.mapHeight));
  vsParam_.mapSize = glm::vec4(map, 0.0f, 0.0f);
  fsParam_.sizes = glm::vec4(map, glm::vec2(maps_.fisheyeAlphaSize));
  const bool single = maps_.lensCount == 1;
  fsParam_.mask.x = (isYul3Selfie_ || isYul3BulletTime_ || (single && singleLensMask_)) ? 1.0f : 0.0f;
  fsParam_.mask.y = single ? 1.0f : 0.0f;
  return 0;
}

std::map<std::string, Torvik::ShaderSetup> DynamicStatichDoubleFisheyeRenderObject::GetShaderSetups() const {
  if (TwoTextures())
    return ShaderFamily<DynamicStitchDoubleFisheye2TextureRenderProgram,
                        DynamicStitchDoubleFisheye2TextureRenderProgram_NV12,
                        DynamicStitchDoubleFisheye2TextureRenderProgram_YUV>();
  return ShaderFamily<DynamicStitchDoubleFisheyeRenderProgram, DynamicStitchDoubleFisheyeRenderProgram_NV12,
                      DynamicStitchDoubleFisheyeRenderProgram_YUV>();
}

// In contrast to the plane, the rotation is part of the vertex matrix and the directional rotation
// is left out. rotationState includes the inverse camera rotation, because turning the camera
// changes what is seen of the sphere.
void DynamicStatichDoubleFisheyeRenderObject::UpdateParams(Torvik::Camera* camera, bool) {
  gfx()->ApplyDrawState(drawState_);
  const glm::mat4 s = GetStablizationMatrix();
  vsParam_.mvp = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix() *
                 sphereRotation_ * s;
  vsParam_.mapSize.z = maps_.colorAdjustEnable ? 1.0f : 0.0f;
  ApplyBlock(ShaderStage::VS, 0, &vsParam_, sizeof(vsParam_));
  fsParam_.sizes.x = float(setup_.mapWidth);
  fsParam_.sizes.y = float(setup_.mapHeight);
  ApplyBlock(ShaderStage::FS, 1, &fsParam_, sizeof(fsParam_));
  rotationState = glm::inverse(camera->GetQuaternion()) * glm::quat_cast(sphereRotation_) * glm::quat_cast(s);
}

bool DynamicStatichDoubleFisheyeRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                                  zor::IdxTimed time) {
  // The uv, fusion and colour adjust maps are bound to the vertex stage, so they are read per
  // vertex and a coarser sphere samples them more coarsely. The two alpha maps stay per pixel.
  static const StitchMapTextures::Binding kBindings[6] = {
      {"leftUVLookupMap", ShaderStage::VS}, {"leftAlphaLookupMap", ShaderStage::FS},
      {"leftFusionMap", ShaderStage::VS},   {"rightFusionMap", ShaderStage::VS},
      {"fisheyeAlphaMap", ShaderStage::FS}, {"colorAdjustMap", ShaderStage::VS}};
  return UpdateMaps(frame, time, kBindings);
}

}  // namespace kovrender
