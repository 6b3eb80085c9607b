// The per-unit work of the export renderer: the clip-start wait and stitch
// start on the filter thread, upload, maps, offscreen render and hand-over on
// the render thread.
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "duna_composite_rendermodel.h"
#include "buffer_pools.h"
#include "identity_pass.h"
#include "llog.h"
#include "render_exporter2_render.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/frame_util.h"

namespace wrex::frender {

namespace {

int ClipIndexOf(const zor::MediaSampleMeta& m) { return m.cutsceneClipIndex; }
// The offset of an inserted frame from the unit it was made from.
double RepeatTimeOf(const zor::MediaSampleMeta& m) { return m.auxReal1; }

// Gives a printable name in each case: a missing sample, a missing frame and a format FFmpeg has
// no name for all come out as "null". The result is never a null pointer, so UploadError can add
// it to a std::string.
const char* FormatName(const std::shared_ptr<zor::MediaSample>& sample) {
  if (!sample || !sample->GetFrame()) return "null";
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(sample->GetFrame()->format));
  return name ? name : "null";
}

void LogSampleGroup(const char* head, const std::vector<std::shared_ptr<zor::MediaSample>>& samples) {
  const zor::MediaSampleMeta& m = *samples.front()->meta;
  LOG(1) << std::fixed << head << FormatName(samples.front()) << " sample size " << samples.size() << " src time "
         << m.srcTimeMs << " media time " << m.mediaTimeMs << " progress time " << m.srcProgressTimeMs
         << " repeat time " << RepeatTimeOf(m);
}

}  // namespace

FErrorPtr RenderExporter2Render::LastError() const { return lastError_; }

FErrorPtr RenderExporter2Render::UploadError(const std::vector<std::shared_ptr<zor::MediaSample>>& samples) {
  return NewWrexError(-1, std::string("the renderer cannot load a picture of pixel format ") +
                              (samples.empty() ? "null" : FormatName(samples.front())), kDomain);
}

// Stores the error and hands the same one back, so a failing step can record and return it in one
// statement. PrepareUnit and Render test LastError first, so the units after a failed one return
// its error and do no work.
FErrorPtr RenderExporter2Render::setLastError(const FErrorPtr& error) {
  lastError_ = error;
  return lastError_;
}

// Can be called more than once: the exchange lets only the first call through to wake the waiters.
// The waits in PrepareUnit, Take and TakeOne have cancelled_ in their conditions and give up, and
// Render looks at the flag between its steps. A cancelled unit returns kWrexNoError, not an error.
void RenderExporter2Render::Cancel() {
  if (cancelled_.exchange(true)) return;
  LOG(1) << " RenderExporter2Render::Cancel ";
  {
    std::lock_guard<std::mutex> lock(clipStartMutex_);
    clipStartCondition_.notify_all();
  }
  // Under each lock, so that no waiter misses the flag between its check and its wait.
  const std::pair<std::mutex*, std::condition_variable*> waits[] = {{&stitchResMutex_, &stitchResCondition_},
                                                                    {&fusionResMutex_, &fusionResCondition_},
                                                                    {&colorAdjustMutex_, &colorAdjustCondition_},
                                                                    {&optStitchMutex_, &optStitchCondition_}};
  for (const auto& [mutex, condition] : waits) {
    std::lock_guard<std::mutex> lock(*mutex);
    condition->notify_all();
  }
}

// Holds the unit back until its clip has started, because ClipStart sets hasStitch_,
// hasColorAdjust_ and hasOptimizeStitch_; read earlier, they would still describe the clip before.
// ClipEnd lowers clipStart_ again, so the first unit of the next clip waits here anew.
FErrorPtr RenderExporter2Render::PrepareUnit(const std::shared_ptr<RenderInput>& input) {
  if (FErrorPtr error = LastError()) return error;
  if (cancelled_) return kWrexNoError;
  if (!clipStart_) {
    std::unique_lock<std::mutex> lock(clipStartMutex_);
    // Looked at again under the lock: ClipStart may have raised the flag since the first test, and
    // then there is nothing to wait for.
    if (clipStart_) {
      LOG(1) << " clipindex " << ClipIndexOf(input->Meta()) << " start with no wait ";
    } else {
      LOG(1) << " clip start wait";
      // Until the clip starts or a ClipEnd without a start releases the wait.
      clipStartCondition_.wait(lock, [this] { return clipStart_ || clipEndSeen_ || cancelled_; });
      if (cancelled_) return kWrexNoError;
      if (!clipStart_) LOG(3) << " clipStart_ not true when notify?";
    }
  }
  if (hasStitch_)
    StartAsyncStitch(input, hasColorAdjust_, hasOptimizeStitch_);
  else if (!clipStart_)
    LOG(3) << " clipStart_ false when update unit ?? clip index " << ClipIndexOf(input->Meta());
  return kWrexNoError;
}

FErrorPtr RenderExporter2Render::RenderUnit(const std::shared_ptr<RenderInput>& input) { return Render(input); }

// A cancel is looked at before each step of the unit; a step begun finishes.
FErrorPtr RenderExporter2Render::Render(const std::shared_ptr<RenderInput>& input) {
  if (FErrorPtr error = LastError()) return error;
  if (cancelled_) return kWrexNoError;
  const int width = input->useFrameInsertSize_ ? targetFrameInsertW_ : renderWidth_;
  const int height = input->useFrameInsertSize_ ? targetFrameInsertH_ : renderHeight_;
  const zor::MediaSampleMeta& m = input->Meta();
  const int clip = ClipIndexOf(m);
  renderNotifier_->onUpdateRenderFrame(clip, m.srcTimeMs, m.srcProgressTimeMs, RepeatTimeOf(m), m.mediaTimeMs,
                                       input->renderNotify_, input->useFrameInsertSize_);
  // This callback is optional, unlike onUpdateRenderFrame above, which is called without a test.
  // The crop is set before identityFrameOf runs, since that reads it back to decide whether the
  // unit needs drawing.
  if (renderNotifier_->onGetViewportCrop) {
    int a = 0, b = 0, c = 0, d = 0;
    renderNotifier_->onGetViewportCrop(clip, m.srcTimeMs, m.srcProgressTimeMs, RepeatTimeOf(m), m.mediaTimeMs, a, b,
                                       c, d);
    offscreenRender_->SetViewportCropRect(glm::vec4(float(a), float(b), float(c), float(d)));
  }
  const auto root = offscreenRender_->GetRootRenderModel();
  auto* composite = dynamic_cast<DUNACompositeRenderModel*>(root.get());
  if (composite) {
    std::shared_ptr<MultiviewRectInfo> info;
    const bool multiview = renderNotifier_->onGetMultiviewRect(clip, m.srcTimeMs, m.srcProgressTimeMs,
                                                               RepeatTimeOf(m), m.mediaTimeMs, info);
    composite->UpdateMutiViewRenderState(!multiview);
    if (info) {
      const glm::vec4& main = info->mainStreamRect;
      const glm::vec4& window = info->multiviewRect;
      LOG(1) << std::fixed << "export mainStream rect (" << main[0] << "," << main[1] << "," << main[2] << ","
             << main[3] << ")";
      LOG(1) << std::fixed << "export multiview rect (" << window[0] << "," << window[1] << "," << window[2] << ","
             << window[3] << ")";
      LOG(1) << "export mainRight " << int(info->mainRight);
      const kovrender::ModelLayout mainLayout(main[0], main[1], main[2], main[3]);
      const kovrender::ModelLayout windowLayout(window[0], window[1], window[2], window[3]);
      const float r = info->blendRatio;
      // The two layouts get opposite numbers: with mainRight set the main stream gets 1 and the
      // window 0, otherwise 0 and 1.
      composite->UpdateSubModelLayout(mainLayout, info->mainRight ? 1 : 0, false, r);
      composite->UpdateSubModelLayout(windowLayout, info->mainRight ? 0 : 1, true, r);
    }
  }
  if (rotationCallback_) {
    kovrender::RenderModel* rotationModel = root.get();
    // For a composite root the rotation is read from its first sub model. With no sub models the
    // callback is skipped for this unit and the export goes on.
    if (composite) {
      auto& subModels = composite->GetSetup().subModels;
      rotationModel = subModels.empty() ? nullptr : subModels.front().renderModel.get();
    }
    if (!rotationModel) {
      LOG(3) << " renderModel2 null?";
    } else {
      const glm::quat q = rotationModel->GetRotationStateOfMainObject();
      // The inverse is the conjugate divided by the squared length, so q need not be normalised.
      // For w = 2 and x = y = z = 0, n is 4 and the inverse has w = 0.5. The constructor takes w
      // first.
      const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
      const glm::quat inverse(q.w / n, -q.x / n, -q.y / n, -q.z / n);
      const glm::vec3 e = QuatToEulerAngles(inverse);
      auto state = std::make_shared<RotationState>();
      state->y = e[1];
      state->x = e[0];
      state->z = e[2];
      rotationCallback_(m.mediaTimeMs, state);
    }
  }
  if (cancelled_) return kWrexNoError;
  if (!forceDraw_) {
    if (const auto frame = identityFrameOf(*input, width, height)) {
      const auto out = IdentitySample(*frame->GetFrame(), format_, *this);
      if (!out) return setLastError(NewWrexError(-1, "", kDomain));
      // Kept because this picture never reached sequenceSource_. A later unit with no frame of its
      // own may need drawing, for example after the crop has changed, and must then upload this
      // one first, or an older texture would be shown.
      undrawnFrame_ = frame;
      ++passedThrough_;
      if (!cancelled_) renderOutputCallback_(out, false);
      return kWrexNoError;
    }
  }
  // A true return means the unit is settled and result, error or none, is its outcome. On false
  // the unit goes on to the GL road below.
  if (hasStitch_ && !input->motionBlur_) {
    FErrorPtr result;
    if (cpuStitchUnit(input, width, height, result)) return result;
  }
  if (!input->noFrame_) {
    if (input->IsImage()) {
      LOG(1) << " clip " << clip << " queue image once";
      LOG(1) << std::fixed << " image sample rotation " << m.rotation;
    }
    undrawnFrame_.reset();
    if (!queueSampleGroup(sequenceSource_, input->samples_, {})) return setLastError(UploadError(input->samples_));
  } else if (undrawnFrame_) {
    // The frame shown last was never uploaded.
    const auto frame = std::move(undrawnFrame_);
    if (!queueSampleGroup(sequenceSource_, {frame}, {})) return setLastError(UploadError({frame}));
  }
  // For a unit without a frame and with nothing held back, nothing was queued above, so this is
  // the group uploaded for an earlier unit.
  const auto group = sequenceSource_->GetPresentingFrameGroup();
  if (!group) {
    LOG(3) << " renderFrameGroup nullptr ";
    return setLastError(NewWrexError(-1, "", kDomain));
  }
  if (cancelled_) return kWrexNoError;
  // The maps have to be on the texture before UpdateFrameGroup hands the group to the renderer.
  // The wait inside may end through a cancel with maps missing, hence the test right after it.
  if (hasStitch_) attachMaps(input, group);
  if (cancelled_) return kWrexNoError;
  offscreenRender_->UpdateFrameGroup(group);
  return renderOut(input, width, height, group);
}

// Returns the picture that can go out undrawn, or null when the unit has to be drawn. It takes no
// stitch, no motion blur, a crop that leaves the full output, a single sample and a yes from
// DrawsAsIdentity. A unit without a frame is judged by undrawnFrame_, which is null once the last
// picture was uploaded.
std::shared_ptr<zor::MediaSample> RenderExporter2Render::identityFrameOf(const RenderInput& input, int width,
                                                                         int height) const {
  if (hasStitch_ || input.motionBlur_) return nullptr;
  const glm::vec4 full(0.0f, 0.0f, float(width), float(height));
  if (RenderExport2OffscreenRender::CropViewport(width, height, offscreenRender_->ViewportCropRect()) != full)
    return nullptr;
  const auto& frame = input.noFrame_ ? undrawnFrame_ : input.samples_.front();
  if (!frame || (!input.noFrame_ && input.samples_.size() != 1)) return nullptr;
  if (!DrawsAsIdentity(offscreenRender_->GetRootRenderModel().get(), *frame, width, height, format_, *this))
    return nullptr;
  return frame;
}

// Puts the stitch results on the first frame texture of the group. A unit with a frame takes one
// stitch result, and one fusion result if hasFusion_ is set; taking one too many or too few would
// pair later pictures with the wrong maps. A return halfway, after a cancel, attaches nothing.
void RenderExporter2Render::attachMaps(const std::shared_ptr<RenderInput>& input,
                                       const std::shared_ptr<kovrender::MediaTextureGroup>& group) {
  using Usage = kovrender::ImageCPUData::Usage;
  const auto& textures = group->GetFrameTextures();
  if (textures.empty()) {
    LOG(3) << " RenderExporter2Render::render but frame texture empty";
    return;
  }
  if (textures.size() > 1) LOG(3) << " non cutscene render but textures not 1";
  if (verboseLog_) LOG(1) << " frameTextures size " << textures.size();
  kovrender::FrameTextureData& frame = *textures.front();

  std::shared_ptr<StitchResult> stitch;
  std::shared_ptr<FusionResult> fusion;
  std::shared_ptr<ColorAdjustResult> color;
  std::shared_ptr<OptStitchResult> opt;
  if (!input->noFrame_) {
    // A result is null only after a cancel.
    GetStitchResult(stitch);
    if (!stitch) return;
    if (hasFusion_) {
      GetFusionResult(fusion);
      if (!fusion) return;
    }
    // The colour map is taken once in a clip: ClipStart clears lastColorAdjustRes_, the first unit
    // with a frame waits for the new map and keeps it, and later ones leave color null. The opt
    // stitch map below is also waited for once, but is passed on for each unit with a frame.
    if (hasColorAdjust_ && !lastColorAdjustRes_) {
      GetColorAdjustResult(color);
      if (!color) return;
      lastColorAdjustRes_ = color;
    }
    if (hasOptimizeStitch_) {
      if (!lastOptStitchRes_) GetOptStitchResult(lastOptStitchRes_);
      if (!lastOptStitchRes_) return;
      opt = lastOptStitchRes_;
    }
  } else {
    // A unit without a frame takes nothing from the result lists. Its texture is an earlier one
    // and is expected to carry its maps still, so missing stitch and fusion maps are only logged,
    // while the other two are filled in from the last ones kept.
    if (!frame.HasSideData(Usage::kStitchUvMap)) LOG(3) << "frametexture has no uv map ";
    if (!frame.HasSideData(Usage::kStitchAlphaMap)) LOG(3) << "frametexture has no alpha map ";
    if (hasFusion_) {
      if (!frame.HasSideData(Usage::kFusionLeftMap)) LOG(3) << "frametexture has no fusion left map ";
      if (!frame.HasSideData(Usage::kFusionRightMap)) LOG(3) << "frametexture has no fusion right map ";
    }
    if (hasColorAdjust_ && !frame.HasSideData(Usage::kColorAdjust)) {
      LOG(1) << "set color adjust for unit null with last color adjust";
      if (!lastColorAdjustRes_) LOG(3) << " last color adjust null for unit null?";
      color = lastColorAdjustRes_;
    }
    if (hasOptimizeStitch_ && !frame.HasSideData(Usage::kOptStitchMap)) {
      LOG(3) << "set opt stitch map for unit not null";
      opt = lastOptStitchRes_;
    }
  }

  auto attach = [&frame](const std::shared_ptr<kovrender::ImageCPUData>& map, Usage usage, const char* already) {
    if (!map) return;
    // A map already on the texture wins: the new one is dropped with a log line, so no kind is
    // added twice.
    if (frame.HasSideData(usage)) {
      LOG(3) << already;
      return;
    }
    frame.AddSideData(map);
  };
  if (stitch && stitch->result) {
    attach(stitch->result->uvMap, Usage::kStitchUvMap, "frametexture has stitch uv map ");
    attach(stitch->result->alphaMap, Usage::kStitchAlphaMap, "frametexture has stitch alpha map ");
    if (stitch->result->stabQuatFromStillwake) frame.stabQuatFromStillwake_ = stitch->result->stabQuatFromStillwake;
  }
  if (fusion && fusion->result) {
    attach(fusion->result->leftFusionMapData, Usage::kFusionLeftMap, "frametexture has fusion left map ");
    attach(fusion->result->rightFusionMapData, Usage::kFusionRightMap, "frametexture has fusion right map ");
  }
  if (color) attach(color->map, Usage::kColorAdjust, "frametexture has color adjust map ");
  if (opt) attach(opt->map, Usage::kOptStitchMap, "frametexture has fisheye opt stitch map ");
}

// Without motion blur the unit is one full render. With it the unit is one sub pass, and only a
// pass marked isTarget gets a destination: of four passes with the last as target, the first three
// leave out null and hand nothing over, and the fourth delivers the one output frame.
FErrorPtr RenderExporter2Render::renderOut(const std::shared_ptr<RenderInput>& input, int width, int height,
                                           const std::shared_ptr<kovrender::MediaTextureGroup>& group) {
  const auto& blur = input->motionBlur_;
  std::shared_ptr<zor::MediaSample> out;
  if (!blur || blur->isTarget) {
    GetDstMediaSample(width, height, out);
    // GetDstMediaSample sets out even when no frame could be had, so the frame inside is what has
    // to be tested.
    if (!out->GetFrame()) return setLastError(NewWrexError(-1, "", kDomain));
  }
  if (!blur) {
    if (!offscreenRender_->RenderToSample(out, width, height, input->frameInsert_, group))
      return setLastError(NewWrexError(-1, "", kDomain));
  } else {
    if (!blur->isTarget && !input->frameInsert_)
      LOG(3) << std::fixed << " non-motion blur target render disable water mark false? ratio " << blur->ratio;
    const bool frameInsert = blur->isTarget ? input->frameInsert_ : true;
    if (!offscreenRender_->RenderSubPass(width, height, float(blur->ratio), frameInsert, out)) {
      const zor::MediaSampleMeta& m = input->Meta();
      return setLastError(NewWrexError(-1,
                                       "RenderSubPass to sample failed, clip index: " +
                                           std::to_string(ClipIndexOf(m)) +
                                           ", timestamp: " + std::to_string(m.srcProgressTimeMs),
                                       "exporter.dunanative"));
    }
  }
  if (out && !cancelled_) renderOutputCallback_(out, false);
  return kWrexNoError;
}

// Uploads one group and makes it the current one. It must run on the thread ClipStart recorded
// when it made the GL context, which the CHECK enforces. samples must not be empty, since its
// front is read for the log on failure.
bool RenderExporter2Render::queueSampleGroup(const std::shared_ptr<kovrender::SequenceSource>& textureSource,
                                             const std::vector<std::shared_ptr<zor::MediaSample>>& samples,
                                             const std::vector<std::shared_ptr<zor::MediaSample>>& cutsceneSamples) {
  CHECK(renderThreadId_ == std::this_thread::get_id()) << " queueSampleGroup not in render thread";
  if (verboseLog_) {
    LogSampleGroup(" queueSampleGroup format ", samples);
    if (!cutsceneSamples.empty()) LogSampleGroup(" cutscene format ", cutsceneSamples);
  }
  auto group = std::make_shared<zor::VideoSampleGroup>();
  group->mainSamples = samples;
  group->cutsceneSamples = cutsceneSamples;
  textureSource->PutSample(group);
  int code = 0;
  if (!textureSource->PrepareAndCheckUpdate(&code)) {
    LOG(3) << " textureSource->PrepareAndCheckUpdate() failed, code " << code << " format " << FormatName(samples.front());
    return false;
  }
  textureSource->Update();
  return true;
}

// Output frames laid out as av_frame_get_buffer lays them out, their buffers
// from pools by byte size: a buffer is reused once its last reference (the
// writer's, the encoder's) is dropped, so no frame is written while another
// still reads it.
class RenderExporter2Render::FramePool {
 public:
  // Finds the layout for this size and format, or learns it from a frame allocated the plain way.
  // Later frames of that layout are put together by hand around a pooled buffer. The frame a
  // layout is learned from keeps its own buffer, outside the pools.
  std::shared_ptr<AVFrame> Get(int width, int height, AVPixelFormat format) {
    const Layout* layout = nullptr;
    for (const Layout& l : layouts_)
      if (l.width == width && l.height == height && l.format == format) layout = &l;
    if (!layout) {
      // The first frame of a size shows the layout; sizes a renderer switches between stay few.
      auto first = zor::NewAVFrame(width, height, format, 32);
      // Learning needs all planes in one buffer, since the offsets are counted from buf[0]; a
      // frame with a second buffer is returned as it is. The same goes for a fifth layout once
      // kMaxLayouts are known: it works but is allocated afresh each time.
      if (!first || !first->buf[0] || first->buf[1] || layouts_.size() >= kMaxLayouts) return first;
      Layout l;
      l.width = width;
      l.height = height;
      l.format = format;
      l.size = first->buf[0]->size;
      for (int i = 0; i < 4; ++i) {
        l.linesize[i] = first->linesize[i];
        // -1 marks a plane the format does not have, as 0 is a real offset. With NV12, planes 0
        // and 1 get offsets and planes 2 and 3 get -1.
        l.offset[i] = first->data[i] ? first->data[i] - first->buf[0]->data : -1;
      }
      layouts_.push_back(l);
      return first;
    }
    AVBufferRef* buffer = buffers_.Get(layout->size);
    if (!buffer) return nullptr;
    auto frame = zor::NewAVFrame();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // The frame takes over this reference and drops it when it is freed, which is what lets the
    // buffer be used again.
    frame->buf[0] = buffer;
    for (int i = 0; i < 4; ++i) {
      frame->linesize[i] = layout->linesize[i];
      frame->data[i] = layout->offset[i] >= 0 ? buffer->data + layout->offset[i] : nullptr;
    }
    frame->extended_data = frame->data;
    return frame;
  }

 private:
  static constexpr size_t kMaxLayouts = 4;
  struct Layout {
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    size_t size = 0;
    int linesize[4] = {};
    ptrdiff_t offset[4] = {};
  };
  std::vector<Layout> layouts_;
  BufferPools buffers_{kMaxLayouts};
};

// The pool is made on first use and kept. A failed allocation is only logged here; renderOut turns
// it into the error of the unit.
void RenderExporter2Render::GetDstMediaSample(int width, int height, std::shared_ptr<zor::MediaSample>& out) {
  if (!framePool_) framePool_ = std::make_shared<FramePool>();
  std::shared_ptr<AVFrame> frame = framePool_->Get(width, height, format_);
  if (!frame) LOG(3) << " FATAL error NewAVFrame nullptr format " << int(format_);
  out = std::make_shared<zor::MediaSample>(frame);
  if (frame) UpdateColorRangeAndSpace(frame);
}

void RenderExporter2Render::NewExportAVFrame(int width, int height, AVPixelFormat format,
                                             std::shared_ptr<AVFrame>& out) {
  out = zor::NewAVFrame(width, height, format, 32);
  if (!out) LOG(3) << " FATAL error NewAVFrame nullptr format " << int(format);
}

// Angles are in radians, in the order x, y, z. A quarter turn about y, with w = y = 0.7071, gives
// t = 0, first = asin(0) = 0, second = atan2(1, 0) = 1.5708 and third = atan2(0, 1) = 0.
glm::vec3 RenderExporter2Render::QuatToEulerAngles(const glm::quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float t = x * y + z * w;
  const float bound = 0.4999999f;
  const float s = t > bound ? 1.0f : (t < -bound ? -1.0f : 0.0f);
  if (s != 0.0f) return glm::vec3(2.0f * s * std::atan2(y, w), 0.0f, s * 1.5707964f);
  // The clamp keeps rounding from pushing the argument just past 1 or -1, where asin would give
  // NaN.
  const float first = std::asin(std::fmin(1.0f, std::fmax(-1.0f, 2.0f * (w * x - y * z))));
  const float second = std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y));
  const float third = std::atan2(2.0f * t, 1.0f - 2.0f * (x * x + z * z));
  return glm::vec3(first, second, third);
}

}  // namespace wrex::frender
