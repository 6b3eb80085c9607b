/*
 * Holds the current frames, fits the picture into the viewport and draws the scene in one pass.
 * Init supplies the context first. Each frame update then goes through takeFrames, which stores
 * the frames in currentMediaTextures_ and hands them to the subclass in OnUpdateMediaTexture.
 * RenderScene reads that same list to check the texture count before it runs the subclass hooks
 * and the scene around the pass.
 */
#include "render_model.h"

#include <cmath>

#include "Core/Assertion.h"
#include "llog.h"

namespace kovrender {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(float v) { return int32_t(std::lround(v)); }

bool IsSecondaryStreamSample(const zor::MediaSample* sample) {
  return sample && sample->meta && sample->meta->auxInt1 == 1;
}

// The first entry alone decides. A frame without entries counts as main, and so does an entry
// whose sample or metadata is null.
VideoStream StreamOfFrame(const FrameTextureData& frame) {
  if (frame.GetTextureDataCount() == 0) return VideoStream::kMain;
  return IsSecondaryStreamSample(frame.GetTextureData(0).sample.get()) ? VideoStream::kSecondary
                                                                       : VideoStream::kMain;
}

RenderModel::RenderModel(const RenderModelType& type)
    : scene_("Scene", glm::vec3(0.0f, 1.0f, 0.0f)), modelType_(type) {}

RenderModel::~RenderModel() = default;

Torvik::Gfx* RenderModel::gfx() {
  torvik_assert(this->appContext_);
  return appContext_->gfx();
}

// A repeated call with the same context does nothing, while another context runs the set-up again.
// OnInit comes last, so a subclass finds the context and the scene already initialized.
void RenderModel::Init(Torvik::AppContext* context) {
  if (inited_ && context == appContext_) return;
  inited_ = true;
  appContext_ = context;
  scene_.Init(context);
  OnInit();
}

void RenderModel::ReleaseResources() {
  currentMediaTextures_.clear();
  scene_.ReleaseRenderResource();
  for (const auto& filter : postFilters_)
    if (filter) filter->ReleaseResources();
  inited_ = false;
  // Cleared after the scene and the filters have released what they hold.
  appContext_ = nullptr;
}

// DEFAULT is replaced first, so the model's own default also passes through the sphere mapping: a
// sphere type whose default is ASPECT_FIT ends as SPHERE_ASPECT_FIT. ASPECT_FILL has no sphere
// counterpart and stays as it is.
RenderModelType::ContentMode RenderModel::GetResolvedContentMode() const {
  RenderModelType::ContentMode mode = modelType_.GetContentMode();
  if (mode == RenderModelType::DEFAULT) mode = GetDefaultContentMode();
  const RenderModelType::Type t = modelType_.GetType();
  const bool sphere = t == RenderModelType::SPHERE_STITCHING || t == RenderModelType::SPHERE_EQUIRECTANGULAR ||
                      t == RenderModelType::SPHERE_FISHEYE_DEWARP;
  if (sphere) {
    if (mode == RenderModelType::SCALE_TO_FILL) return RenderModelType::SPHERE_SCALE_TO_FILL;
    if (mode == RenderModelType::ASPECT_FIT) return RenderModelType::SPHERE_ASPECT_FIT;
  }
  return mode;
}

glm::vec4 RenderModel::ResolveContentViewport(const glm::vec4& v) const {
  const RenderModelType::ContentMode m = GetResolvedContentMode();
  const float r = PreferredContentAspectRatio();
  glm::vec4 out = v;
  // The ratio is width over height; 0 means no preference and keeps the viewport.
  if (r == 0.0f) return out;
  if (m == RenderModelType::ASPECT_FIT || m == RenderModelType::SPHERE_ASPECT_FIT) {
    // Fit shrinks the side that is too long and centres it: ratio 2 in a 1000 x 1000 viewport
    // gives height 500 and moves y by 250.
    if (v.z > r * v.w) {
      const float w = std::ceil(r * v.w);
      out.x += float(RoundHalfAway((v.z - w) * 0.5f));
      out.z = w;
    } else if (v.w > v.z / r) {
      const float h = std::ceil(v.z / r);
      out.y += float(RoundHalfAway((v.w - h) * 0.5f));
      out.w = h;
    }
  } else if (m == RenderModelType::ASPECT_FILL) {
    // Fill grows the short side beyond the viewport instead: ratio 2 in 1000 x 1000 gives width
    // 2000 and moves x by -500.
    if (r * v.w > v.z) {
      const float w = std::floor(r * v.w);
      out.x -= float(RoundHalfAway((w - v.z) * 0.5f));
      out.z = w;
    } else if (v.z / r > v.w) {
      const float h = std::floor(v.z / r);
      out.y -= float(RoundHalfAway((h - v.w) * 0.5f));
      out.w = h;
    }
  }
  return out;
}

int RenderModel::RenderScene(const glm::vec4& v) {
  if (!currentMediaTextures_.empty()) {
    int sum = 0;
    for (const auto& frame : currentMediaTextures_) sum += frame->GetTextureDataCount();
    VideoStream stream = VideoStream::kMain;
    if (modelType_.IsBuiltinSecondaryStreamSupportEnabled()) stream = StreamOfFrame(*currentMediaTextures_.front());
    const int need = RequiredTextureCount(stream);
    // Too few textures skip the draw, while too many are logged and still drawn. A sum of 0 is not
    // a mismatch.
    if (sum > 0 && sum != need) {
      // The counter starts at -1, so the first mismatch is logged at once and after that one in a
      // hundred.
      if (textureCountLogCounter_ < 0) {
        LOG(2) << "require texture count: " << need << ", now have: " << sum;
        textureCountLogCounter_ = 0;
      } else if (++textureCountLogCounter_ >= 100) {
        LOG(2) << "[repeat 100 times] require texture count: " << need << ", now have: " << sum;
        textureCountLogCounter_ = 0;
      }
      if (sum < need) return -1;
    }
  }
  const glm::vec4 c = ResolveContentViewport(v);
  // The hook and the scene get the whole viewport; only viewportRect_ takes the fitted one. The
  // camera is fetched after the hook, which may still change it.
  OnBeforeRender(v);
  std::shared_ptr<Torvik::Camera> camera = GetCamera();
  scene_.viewportRect_ = {RoundHalfAway(c.x), RoundHalfAway(c.y), RoundHalfAway(c.z), RoundHalfAway(c.w)};
  scene_.OnBeforeRender(camera.get(), v);
  if (renderTarget_)
    gfx()->BeginPass(renderTarget_->passId, renderTarget_->action);
  else
    gfx()->BeginPass();
  scene_.OnRender(camera.get());
  gfx()->EndPass();
  scene_.OnAfterRender(camera.get());
  OnAfterRender();
  return 0;
}

// An empty list drops the old frames and succeeds without calling OnUpdateMediaTexture;
// currentIdxTimed_ keeps its last value.
bool RenderModel::takeFrames(std::vector<std::shared_ptr<FrameTextureData>> frames, zor::IdxTimed time) {
  currentMediaTextures_ = std::move(frames);
  if (currentMediaTextures_.empty()) return true;
  // A frame without entries has no time of its own.
  if (currentMediaTextures_.front()->GetTextureDataCount() > 0)
    currentIdxTimed_ = currentMediaTextures_.front()->GetSrcIdxTimed();
  return OnUpdateMediaTexture(currentMediaTextures_, time);
}

bool RenderModel::UpdateMediaTextures(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                      zor::IdxTimed time) {
  std::vector<std::shared_ptr<FrameTextureData>> clones;
  clones.reserve(frames.size());
  for (const auto& frame : frames) clones.emplace_back(frame->Clone());
  return takeFrames(std::move(clones), time);
}

bool RenderModel::UpdateMediaTexturesWithoutClone(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                                  zor::IdxTimed time) {
  // Copies the pointers only, so the caller and the model share the same frame objects.
  return takeFrames(frames, time);
}

int RenderModel::GetCurrentMediaTextureSrcSerialId() const {
  if (currentMediaTextures_.empty()) {
    LOG(3) << "current texture is empty, please check you have set it";
    return -1;
  }
  return currentMediaTextures_.front()->GetSrcSerialId();
}

}  // namespace kovrender
