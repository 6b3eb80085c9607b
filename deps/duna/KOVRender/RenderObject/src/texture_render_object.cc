/*
 * Binds the textures of a decoded frame to a program chosen by their layout format, and draws them
 * with the orientation and box-filter size they need. SetupPipelineGroup must run first, building
 * a pipeline per format and, where possible, a one-fetch variant. UpdateMediaTextures then picks
 * the format, fills the texture slots and keeps weak references to the textures. OnRender locks
 * those references, chooses between the two pipelines, lets the subclass upload its parameters,
 * draws, and signals the textures as consumed. The box size depends on the camera, which is known
 * between OnBeforeRender and OnAfterRender.
 */
#include "texture_render_object.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Core/AppContext.h"
#include "Engine/Base/OrthographicCamera.h"
#include "Gfx/Gfx.h"
#include "llog.h"
#include "media_fetch.h"

namespace kovrender {

namespace {

// For log lines: a missing or empty name is printed as the word null.
std::string LocatorName(const Torvik::ShaderSetup& setup) {
  const char* name = setup.Locator.Name().AsCStr();
  return name && *name ? name : "null";
}

// A sampler's index in the set-up and its bind slot are different numbers, so the name is resolved
// in two steps. A missing sampler gives -1.
int32_t FragmentSlot(const Torvik::ShaderSetup& setup, const std::string& name) {
  const int32_t index = setup.TextureIndexByStageAndName(Torvik::ShaderStage::FS, name.c_str());
  return index < 0 ? -1 : setup.TexBindSlot(index);
}

bool HasFragmentTexture(const Torvik::ShaderSetup& setup, const char* name) {
  return setup.TextureIndexByStageAndName(Torvik::ShaderStage::FS, name) >= 0;
}

}  // namespace

// Maps v to 1 - v, so 0.25 becomes 0.75. Indices are column first: f[3][1] is the shift in y.
glm::mat4 VerticalFlipMatrix() {
  glm::mat4 f(1.0f);
  f[1][1] = -1.0f;
  f[3][1] = 1.0f;
  return f;
}

glm::mat4 HorizontalFlipMatrix() {
  glm::mat4 f(1.0f);
  f[0][0] = -1.0f;
  f[3][0] = 1.0f;
  return f;
}

TextureRenderObject::TextureRenderObject(const std::string& name)
    : Torvik::RenderObjectGroup(name, glm::vec3(0.0f, 1.0f, 0.0f)) {}

TextureRenderObject::~TextureRenderObject() = default;

int32_t TextureRenderObject::Init(Torvik::AppContext* ctx) { return Torvik::RenderObjectGroup::Init(ctx); }

void TextureRenderObject::OnBeforeRender(Torvik::Camera* camera, const glm::vec4& viewport) {
  Torvik::RenderObjectGroup::OnBeforeRender(camera, viewport);
  // GetFilteringBoxSize reads this camera while the object is drawn.
  currentCamera_ = camera;
}

void TextureRenderObject::OnAfterRender(Torvik::Camera* camera) {
  // Drops the pointer once the draw is over, so a camera destroyed later is not reached. Until the
  // next draw the box size is 0, unless a fixed one is set.
  currentCamera_ = nullptr;
  Torvik::RenderObjectGroup::OnAfterRender(camera);
}

const std::map<std::string, Torvik::ShaderSetup>& TextureRenderObject::Setups() const {
  // Filled on first use because GetShaderSetups is pure virtual and can't be called from this
  // class's constructor. Once filled, the map isn't changed, so pointers into it, such as
  // CurrentSetup's, stay valid for the object's life.
  if (setups_.empty()) setups_ = GetShaderSetups();
  return setups_;
}

const Torvik::ShaderSetup* TextureRenderObject::CurrentSetup() const {
  const auto& setups = Setups();
  const auto it = setups.find(textureFormat_);
  return it == setups.end() ? nullptr : &it->second;
}

// The order matters: UpdateMediaTextures pairs the first name with the frame's first texture and
// the second with its second. Names are taken from the RGB program, so the other formats must use
// the same ones or SlotsOf finds no slots.
std::vector<std::string> TextureRenderObject::TextureNames() const {
  const auto& setups = Setups();
  CHECK(!setups.empty());
  const auto rgb = setups.find("RGB");
  const Torvik::ShaderSetup* setup = rgb == setups.end() ? nullptr : &rgb->second;
  const int count = RequiredTextureCount();
  const std::string failure =
      "texture render object: " + name_ + " no pre-defined texture name, require override TextureNames()";
  if (count <= 0) return {};
  auto has = [&](const char* n) { return setup && HasFragmentTexture(*setup, n); };
  std::vector<std::string> names;
  if (count == 1) {
    // If a program declares both names, samplerImage wins.
    if (has("samplerImage")) names.push_back("samplerImage");
    else if (has("tex")) names.push_back("tex");
    CHECK(names.size() == 1) << failure;
    return names;
  }
  // Names are predefined for one or two textures; a subclass needing more must override this
  // method or the check fails.
  CHECK(count == 2) << failure;
  if (has("samplerImage")) names.push_back("samplerImage");
  else if (has("tex")) names.push_back("tex");
  if (has("samplerImageRight")) names.push_back("samplerImageRight");
  else if (has("texRight")) names.push_back("texRight");
  CHECK(names.size() == 2) << failure;
  return names;
}

std::vector<int> TextureRenderObject::SlotsOf(const std::string& format, const std::string& suffix) const {
  const auto& setups = Setups();
  const auto it = setups.find(format);
  if (it == setups.end()) {
    LOG(3) << "texture render object: " << name_ << " not support texture format: " << format;
    return {};
  }
  std::vector<int> slots;
  for (const std::string& name : TextureNames()) {
    const int32_t slot = FragmentSlot(it->second, name + suffix);
    // A single missing sampler empties the whole list. A shorter list would pair later textures
    // with the wrong names.
    if (slot < 0) return {};
    slots.push_back(slot);
  }
  return slots;
}

std::vector<int> TextureRenderObject::TextureIndices(const std::string& format) const { return SlotsOf(format, ""); }

std::vector<int> TextureRenderObject::TextureIndicesSubPlane(const std::string& format, int subPlane) const {
  // For samplerImage and sub-plane 1 this looks up samplerImage_sub1. A program without such
  // samplers gives an empty list, which is not logged.
  return SlotsOf(format, "_sub" + std::to_string(subPlane));
}

// Looks the name up in the current format's program, so UpdateMediaTextures must have set the
// format. That method also clears the fragment slots, so a fragment texture bound here has to be
// bound again after each update.
bool TextureRenderObject::BindTexture(Torvik::ShaderStage::Code stage, const std::string& name,
                                      const Torvik::Id& texture) {
  const Torvik::ShaderSetup* setup = CurrentSetup();
  if (!setup) {
    LOG(3) << "can't bind texture: " << name << ", texture render object: " << name_
           << " not support texture format: " << textureFormat_;
    return false;
  }
  const int32_t index = setup->TextureIndexByStageAndName(stage, name.c_str());
  if (index < 0) {
    LOG(3) << "can't bind texture: " << name << ", texture symbol not found";
    return false;
  }
  if (!texture.IsValid()) {
    LOG(3) << "can't bind texture: " << name << ", Torvik::Id is invaild";
    return false;
  }
  const int32_t slot = setup->TexBindSlot(index);
  // The slot indexes a fixed array of the draw state, so it is checked against that stage's limit.
  // Other stages and slots out of range return false.
  if (stage == Torvik::ShaderStage::VS && slot >= 0 && slot < Torvik::GfxConfig::MaxNumVertexShaderTextures) {
    drawState_.VSTexture[slot] = texture;
  } else if (stage == Torvik::ShaderStage::FS && slot >= 0 && slot < Torvik::GfxConfig::MaxNumFragmentShaderTextures) {
    drawState_.FSTexture[slot] = texture;
  } else {
    return false;
  }
  return true;
}

// A format whose shader or pipeline can't be made is left out of the group and the loop goes on.
// Frames of that format are then refused by UpdateMediaTextures, while the others still draw.
bool TextureRenderObject::SetupPipelineGroup(const Torvik::PipelineSetup& pipeline) {
  Torvik::Gfx* g = gfx();
  for (const auto& entry : Setups()) {
    // The OES program is skipped only when both sampling features are missing; either one is
    // enough to try it.
    if (entry.first == "OES" && !g->QueryFeature(Torvik::GfxFeature::YUVTargetSampling) &&
        !g->QueryFeature(Torvik::GfxFeature::ExternalImageSampling)) {
      LOG(2) << "current device doesn't support oes yuv texture, skip oes shader program create";
      continue;
    }
    const Torvik::Id shader = g->CreateResource(entry.second);
    if (!shader.IsValid()) {
      LOG(3) << "failed create shader, " << LocatorName(entry.second);
      continue;
    }
    // Each format gets its own copy of the caller's set-up, differing in the shader alone.
    Torvik::PipelineSetup setup = pipeline;
    setup.Shader = shader;
    const Torvik::Id id = g->CreateResource(setup);
    if (!id.IsValid()) {
      LOG(3) << "failed create pipeline, " << LocatorName(entry.second);
      continue;
    }
    pipelineGroup_[entry.first] = id;
    // The same program without the box cell loop, for draws that take one fetch.
    Torvik::ShaderSetup one;
    // The variant is optional: if it can't be derived or created, choosePipeline stays with the
    // regular pipeline stored above.
    if (!OneFetchSetup(entry.second, one)) continue;
    Torvik::PipelineSetup oneSetup = pipeline;
    oneSetup.Shader = g->CreateResource(one);
    if (!oneSetup.Shader.IsValid()) continue;
    const Torvik::Id oneId = g->CreateResource(oneSetup);
    if (oneId.IsValid()) oneFetchPipelineGroup_[entry.first] = oneId;
  }
  return true;
}

void TextureRenderObject::choosePipeline(const MediaTexture* texture) {
  const auto regular = pipelineGroup_.find(textureFormat_);
  if (regular == pipelineGroup_.end()) return;
  // Set at each draw, because an earlier one may have left the one-fetch pipeline here and the box
  // can grow with the camera's zoom.
  drawState_.Pipeline = regular->second;
  const auto one = oneFetchPipelineGroup_.find(textureFormat_);
  if (one == oneFetchPipelineGroup_.end() || !texture) return;
  // The box the draw's parameters will carry (MakeTexFormatParam).
  const glm::vec2 box = GetFilteringBoxSize(texture->GetWidth(), texture->GetHeight());
  // Both axes must fit, as a box too large in either one needs the cell loop.
  if (box.x <= kOneFetchBox && box.y <= kOneFetchBox) drawState_.Pipeline = one->second;
}

bool TextureRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed timed) {
  CHECK(!pipelineGroup_.empty()) << "Must call SetupPipelineGroup before render";
  const std::vector<TextureData>& datas = frame->GetTextureDatas();
  CHECK(!datas.empty()) << "frame texture data without entries";
  const MediaTexture* first = datas[0].mediaTexture.get();
  for (size_t i = 1; i < datas.size(); ++i) {
    // One pipeline and one format serve the whole frame, so each texture must match the first.
    if (!MediaTexture::TypeSame(first, datas[i].mediaTexture.get())) {
      LOG(3) << "texture frames has different format";
      return false;
    }
  }
  textureFormat_ = first ? first->GetLayoutFormat() : std::string();
  // Clears slots the new format may not use. Otherwise a frame with fewer planes would keep the
  // previous frame's extra ones bound.
  for (Torvik::Id& id : drawState_.FSTexture) id = Torvik::Id::InvalidId();
  const auto pipeline = pipelineGroup_.find(textureFormat_);
  if (pipeline == pipelineGroup_.end()) {
    LOG(3) << "current render object " << name_ << " not support texture frame format: " << textureFormat_;
    return false;
  }
  drawState_.Pipeline = pipeline->second;
  const std::vector<int> slots = TextureIndices(textureFormat_);
  // Surplus textures are ignored; too few refuse the frame.
  if (datas.size() < slots.size()) {
    LOG(3) << "required texture count: " << slots.size() << ", current have: " << datas.size();
    return false;
  }
  // Weak references leave the lifetime to the frame's owner. The draw state holds bare ids, so
  // OnRender must lock these before it draws.
  mediaTextures_.assign(slots.size(), std::weak_ptr<MediaTexture>());
  for (size_t i = 0; i < slots.size(); ++i) {
    mediaTextures_[i] = datas[i].mediaTexture;
    CHECK(datas[i].mediaTexture && datas[i].mediaTexture->GetTexture().IsValid())
        << "textureData.mediaTexture->GetTexture().IsValid()";
  }
  timed_ = timed;
  // Tells the next UpdateParams that a new frame arrived; OnRender clears it after that call.
  paramsDirty_ = true;
  // Orientation is read from the first texture and used for the whole draw.
  upsideDown_ = first->IsUpsideDown();
  rotation_ = first->GetRotation();
  mirrored_ = first->IsMirrored();
  textureMatrix_ = glm::mat4(1.0f);  // media textures carry no matrix of their own here
  // Reached when the program takes no media texture or its sampler names were not found: the
  // update succeeds with nothing bound.
  if (mediaTextures_.empty()) return true;
  const std::vector<int> subA = TextureIndicesSubPlane(textureFormat_, 0);
  const std::vector<int> subB = TextureIndicesSubPlane(textureFormat_, 1);
  for (size_t i = 0; i < slots.size(); ++i) {
    const MediaTexture* texture = datas[i].mediaTexture.get();
    drawState_.FSTexture[slots[i]] = texture->GetTexture();
    // Two conditions guard each extra plane: the texture must have it and the program must sample
    // it. A texture with one sub-plane fills the _sub0 slot and leaves _sub1 empty.
    if (texture->GetSubPlaneCount() >= 1 && i < subA.size()) drawState_.FSTexture[subA[i]] = texture->GetSubPlaneTexture(0);
    if (texture->GetSubPlaneCount() >= 2 && i < subB.size()) drawState_.FSTexture[subB[i]] = texture->GetSubPlaneTexture(1);
  }
  return true;
}

int32_t TextureRenderObject::OnRender(Torvik::Camera* camera) {
  // The list must have the length the subclass asks for; it is empty before the first frame.
  bool complete = RequiredTextureCount() == int(mediaTextures_.size());
  bool expired = false;
  // Strong references held to the end of the call, so no texture can be freed between the checks
  // and the draw.
  std::vector<std::shared_ptr<MediaTexture>> taken;
  for (const std::weak_ptr<MediaTexture>& weak : mediaTextures_) {
    // expired() is true both for a reference that was never set and for one whose texture is gone.
    // Comparing ownership with an empty weak_ptr in both directions singles out the first.
    const bool neverSet = !weak.owner_before(std::weak_ptr<MediaTexture>()) &&
                          !std::weak_ptr<MediaTexture>().owner_before(weak);
    if (neverSet) {
      complete = false;
      break;
    }
    std::shared_ptr<MediaTexture> texture = weak.lock();
    if (!texture) {
      expired = true;
      break;
    }
    if (!texture->IsValid()) {
      LOG(3) << "invalid media texture, skip render";
      // An early exit still has to signal the textures taken so far.
      for (const auto& t : taken) t->SignalConsumed();
      return 0;
    }
    CHECK(texture->GetTexture().IsValid());
    taken.push_back(std::move(texture));
  }
  const bool draw = complete && !expired;
  if (draw) {
    // Comes first because it writes the pipeline into drawState_, which must be settled before the
    // subclass binds it or uploads parameters.
    choosePipeline(taken.empty() ? nullptr : taken[0].get());
    UpdateParams(camera, paramsDirty_);
    if (!taken.empty()) ApplyTexParam(taken[0].get());
    paramsDirty_ = false;
    Draw();
  }
  // Signalled whether or not the draw took place, so a skipped frame doesn't hold its textures
  // back.
  for (const auto& t : taken) t->SignalConsumed();
  if (!draw) {
    LOG(3) << "not all texture vaild, skip render";
    return 0;
  }
  // Children are drawn only after this object itself was; the skip paths above return without
  // them.
  return Torvik::RenderObjectGroup::OnRender(camera);
}

void TextureRenderObject::Draw() { gfx()->Draw(0, 1); }

glm::mat4 TextureRenderObject::GetUVTransformMatrix() const {
  // Degrees to radians.
  const float a = ignoreTextureRotation_ ? 0.0f : rotation_ * 0.017453292f;
  // The picture mirrored first, then turned.
  const glm::mat4 mirror = !ignoreTextureRotation_ && mirrored_ ? HorizontalFlipMatrix() : glm::mat4(1.0f);
  // The rightmost factor acts first on a coordinate: move the centre to the origin, turn, move
  // back, then mirror. At 90 degrees (1, 0.5) becomes (0.5, 0) about the centre, turns to (0, 0.5)
  // and ends at (0.5, 1).
  glm::mat4 m = textureMatrix_ * mirror * glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f)) *
                glm::rotate(glm::mat4(1.0f), a, glm::vec3(0.0f, 0.0f, 1.0f)) *
                glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.5f, 0.0f));
  // Multiplied from the right, so this flip acts on the incoming coordinate before the turn. The
  // cast is needed because NeedsVerticalFlip is not const.
  if (const_cast<TextureRenderObject*>(this)->NeedsVerticalFlip()) m = m * VerticalFlipMatrix();
  // Multiplied from the left, so it acts last, on the final texture coordinate. It describes how
  // rows are stored and applies even when ignoreTextureRotation_ is set.
  if (upsideDown_) m = VerticalFlipMatrix() * m;
  return m;
}

// Gives how many source pixels fall on one viewport pixel along the height, as a square box. With
// a view 2 units high at zoom 1, a 2160-row picture in a 720-pixel viewport gives 3.
glm::vec2 TextureRenderObject::GetFilteringBoxSize(int width, int height) {
  // A fixed size overrides the calculation and needs no camera.
  if (fixedBoxFilteringSize_ != 0.0f) return glm::vec2(fixedBoxFilteringSize_);
  auto* ortho = dynamic_cast<Torvik::OrthographicCamera*>(currentCamera_);
  const int viewportHeight = int(GetViewport().w);
  // Without an orthographic camera or a viewport height no ratio can be formed, and 0 is returned.
  if (!ortho || viewportHeight == 0) return glm::vec2(0.0f);
  // A quarter-turned texture is shown with its sides exchanged.
  if (!ignoreTextureRotation_ && (rotation_ == 90.0f || rotation_ == 270.0f)) std::swap(width, height);
  const glm::quat q = ortho->GetQuaternion();
  // For a pure turn about z this is half the sine of the angle. At 90 degrees it is 0.5, so the
  // first limit catches it and gives pi/2 directly.
  const float t = q.x * q.y + q.z * q.w;
  const float angle = t > 0.499999f    ? 1.5707964f
                      : t < -0.499999f ? -1.5707964f
                                       : std::atan2(2.0f * t, 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
  const float d = std::fabs(angle * 57.29578f);
  // When the camera is turned a quarter, the viewport's height runs along the picture's width. The
  // absolute value above makes -90 count like 90.
  const int dimension = (std::fabs(d - 90.0f) < 0.1f || std::fabs(d - 270.0f) < 0.1f) ? width : height;
  // The factor 0.5 makes a view 2 units high cover the whole picture. Zoom 2 halves the visible
  // rows, 2160 to 1080.
  const int pixels = int(dimension * (std::fabs(ortho->GetTop() - ortho->GetBottom()) / ortho->GetZoom() * 0.5f));
  if (pixels == 0) return glm::vec2(0.0f);
  // The fractional mode keeps the exact ratio and the other cuts it to a whole number: 2160 rows
  // over 800 pixels give 2.7 or 2. A ratio below 1 becomes 0 in whole mode.
  const float size = fractionalBoxFiltering_ != 0 ? float(pixels) / float(viewportHeight)
                                                  : float(pixels / viewportHeight);
  return glm::vec2(size);
}

TextureRenderObject::TexFormatParam TextureRenderObject::MakeTexFormatParam(MediaTexture* texture) {
  TexFormatParam p;
  p.uvTransform = GetUVTransformMatrix();
  p.colorMatrix = texture->GetColorConvertMatrix();
  // The same call choosePipeline makes, with the same sizes. The two must agree, or the one-fetch
  // program would receive a box it can't sample.
  const glm::vec2 box = GetFilteringBoxSize(texture->GetWidth(), texture->GetHeight());
  p.offsetAndBox = glm::vec4(texture->GetUVOffset(), 0.0f, box.x, box.y);
  p.size = glm::vec4(float(texture->GetWidth()), float(texture->GetHeight()), 0.0f, 0.0f);
  return p;
}

// Finds the block by stage and slot to get its layout hash, and uploads nothing if the program
// declares no such block. The hash comes from the regular set-up even when the one-fetch pipeline
// is in use, so both forms must share their block layout.
void TextureRenderObject::ApplyBlock(Torvik::ShaderStage::Code stage, int32_t slot, const void* data, uint32_t bytes) {
  const Torvik::ShaderSetup* setup = CurrentSetup();
  if (!setup) return;
  for (int32_t i = 0; i < setup->NumUniformBlocks(); ++i) {
    if (setup->UniformBlockBindStage(i) != stage || setup->UniformBlockBindSlot(i) != slot) continue;
    gfx()->applyUniformBlock(stage, slot, setup->UniformBlockTypeHash(i), static_cast<const uint8_t*>(data), bytes);
    return;
  }
}

}  // namespace kovrender
