/*
 * Turns each rendered unit into a frame of the output size and format and gives it to the output
 * callback. ClipStart fetches the clip's model and must come before RenderUnit, which informs the
 * notifier, then either passes the frame on or draws it, and converts to UYVY422 if that is the
 * output format. One offscreen renderer serves successive clips until Deinit. The first failed
 * unit leaves its error in error_, and later units return it without work. The notifier and output
 * callback must be set before use.
 */
#include "plane_post_render.h"

#include <vector>

#include <libyuv.h>

#include "av_toolbox/frame_util.h"
#include "identity_pass.h"
#include "llog.h"
#include "overlay_filter.h"

namespace wrex {
namespace frender {

namespace {
// The repeat time passed to the application: the inserted frame's offset.
double RepeatTimeMs(const zor::MediaSampleMeta& meta) { return meta.auxReal1; }
}  // namespace

const std::string PlanePostRender::kDomain = "wrex.frender.PlanePostRender";

PlanePostRender::PlanePostRender(int width, int height, int targetFrameInsertW, int targetFrameInsertH,
                                 AVPixelFormat pixelFormat, int asyncRenderCnt)
    : width_(width),
      height_(height),
      targetFrameInsertW_(targetFrameInsertW),
      targetFrameInsertH_(targetFrameInsertH),
      pixelFormat_(pixelFormat),
      asyncRenderCnt_(asyncRenderCnt) {
  LOG(1) << " plane post render width " << width_ << " height " << height_ << " targetFrameInsertW_ "
         << targetFrameInsertW_ << " targetFrameInsertH_ " << targetFrameInsertH_ << " fmt " << int(pixelFormat_)
         << " async render cnt " << asyncRenderCnt_;
}

PlanePostRender::~PlanePostRender() {
  // Logs a renderer that is still held; the orderly release is in Deinit, which End calls.
  if (offscreenRender_) LOG(3) << "PlanePostRender not deinit? ";
}

FErrorPtr PlanePostRender::Start() { return kWrexNoError; }

FErrorPtr PlanePostRender::ClipStart(int clipIndex) {
  std::shared_ptr<kovrender::RenderModel> renderModel;
  // Asked for each clip, before the renderer exists, so the callback cannot count on
  // GetOffscreenRender during the first clip start.
  notifier_->onGetPlaneRenderModel(clipIndex, renderModel);
  CHECK(renderModel != nullptr) << " exporter2 renderModel null";
  // Clear colour and sample count are read just when the renderer is made, so a setter called
  // after the first ClipStart has no effect until Deinit has dropped it.
  if (!offscreenRender_) {
    offscreenRender_ = std::make_shared<FOffscreenRender>(width_, height_, false);
    if (clearColor_) offscreenRender_->SetClearColor(*clearColor_);
    offscreenRender_->SetPreferTorvikTextureReader(false);
    offscreenRender_->SetTargetSamples(targetSamples_);
    // Its GL context and targets come with the first unit drawn: none for a
    // road whose units all pass through.
  }
  // Done for each clip, also when the renderer is kept from the one before.
  offscreenRender_->SetRootRenderModel(renderModel);
  return kWrexNoError;
}

FErrorPtr PlanePostRender::Fail() {
  // Nothing in this class resets error_, so a failure ends the output for the object's lifetime.
  error_ = NewWrexError(-1, "", kDomain);
  return error_;
}

FErrorPtr PlanePostRender::RenderUnit(const std::shared_ptr<OutputUnit>& unit) {
  if (error_) return error_;
  CHECK(offscreenRender_ != nullptr) << " plane post render unit before clip start";
  const auto& sample = unit->sample_;
  const AVFrame* frame = sample->GetFrame().get();
  // A wrong size is logged and not refused: such a frame fails the size test of DrawsAsIdentity
  // and is drawn to the output size.
  if (frame->width != width_) LOG(1) << "plane post render error w " << frame->width << " != " << width_;
  if (frame->height != height_) LOG(1) << "plane post render error h " << frame->height << " != " << height_;
  const zor::MediaSampleMeta& meta = *sample->meta;
  // Sent before the model is tested, so changes the application makes to it in this call count for
  // this very unit.
  notifier_->onUpdatePlaneFrame(meta.cutsceneClipIndex, meta.srcTimeMs, meta.srcProgressTimeMs, RepeatTimeMs(meta),
                                 meta.mediaTimeMs);
  std::shared_ptr<zor::MediaSample> dst;
  // UYVY422 is read back as YUV420P and converted after.
  const AVPixelFormat read = pixelFormat_ == AV_PIX_FMT_UYVY422 ? AV_PIX_FMT_YUV420P : pixelFormat_;
  const auto model = offscreenRender_->GetRootRenderModel();
  // The test takes the read-back format, so an NV12 unit for UYVY422 output can still skip the
  // draw: NV12 to YUV420P, then ToUyvy.
  if (!forceDraw_ && DrawsAsIdentity(model.get(), *sample, width_, height_, read, *this)) {
    if (!(dst = IdentitySample(*frame, read, *this))) return Fail();
    ++passedThrough_;
    if (pixelFormat_ == AV_PIX_FMT_UYVY422 && !ToUyvy(dst)) return Fail();
    renderOutputCallback_(dst, false);
    return kWrexNoError;
  }
  if (!offscreenRender_->IsInited()) offscreenRender_->Init(nullptr, nullptr);
  offscreenRender_->Update(sample);
  // Has to precede RenderToSample for the overlay to be in this frame. Units passed through above
  // need no dashboard, as a model with post filters is never an identity.
  PutDashboard(meta);
  GetDstMediaSample(width_, height_, dst);
  // An unallocated destination fails the unit instead of the renderer's frame check.
  if (!dst->GetFrame()) return Fail();
  if (!offscreenRender_->RenderToSample(dst)) return Fail();
  if (pixelFormat_ == AV_PIX_FMT_UYVY422 && !ToUyvy(dst)) return Fail();
  renderOutputCallback_(dst, false);
  return kWrexNoError;
}

void PlanePostRender::PutDashboard(const zor::MediaSampleMeta& meta) {
  auto model = offscreenRender_->GetRootRenderModel();
  if (!model) return;
  // Stops at the first overlay filter once the callback has been asked, so a unit requests one
  // dashboard at most.
  for (const auto& filter : model->GetPostFilters()) {
    if (!filter || filter->GetName() != OverlayFilter::name) continue;
    if (!notifier_->onGetDashboard) continue;
    int w = 0, h = 0;
    std::vector<uint8_t> bytes;
    if (notifier_->onGetDashboard(meta.cutsceneClipIndex, meta.srcTimeMs, meta.srcProgressTimeMs, RepeatTimeMs(meta),
                                  meta.mediaTimeMs, w, h, bytes)) {
      auto overlay = std::dynamic_pointer_cast<OverlayFilter>(filter);
      CHECK(overlay != nullptr) << " plane post render overlay filter null error";
      overlay->SetOverlayData(bytes, w, h);
    } else {
      // SetOverlayData is skipped here, and the unit is still drawn.
      LOG(3) << " plane post render get dash board data null";
    }
    return;
  }
}

bool PlanePostRender::ToUyvy(const std::shared_ptr<zor::MediaSample>& sample) {
  const auto& i420 = sample->GetFrame();
  if (i420->format != AV_PIX_FMT_YUV420P) {
    LOG(3) << " error plane render fmt for uyvy422 " << i420->format;
    return false;
  }
  auto uyvy = zor::NewAVFrame(width_, height_, AV_PIX_FMT_UYVY422, 32);
  if (!uyvy) {
    LOG(3) << " FATAL error NewAVFrame nullptr format " << int(AV_PIX_FMT_UYVY422);
    return false;
  }
  // The new frame does not take over the colour tags of the YUV420P one, so it is stamped again.
  UpdateColorRangeAndSpace(uyvy);
  libyuv::I420ToUYVY(i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1], i420->data[2],
                     i420->linesize[2], uyvy->data[0], uyvy->linesize[0], width_, height_);
  // Swaps the frame inside the sample, so the caller's pointer now leads to the UYVY422 picture.
  // Both callers pass a sample made for the output, not the unit's own.
  sample->frame = uyvy;
  sample->meta->keyFrame = uyvy->key_frame;
  return true;
}

FErrorPtr PlanePostRender::ClipEnd(int) { return kWrexNoError; }

FErrorPtr PlanePostRender::End() {
  LOG(1) << " PlanePostRender::End ";
  return Deinit();
}

FErrorPtr PlanePostRender::Deinit() {
  if (offscreenRender_) {
    offscreenRender_->Deinit();
    offscreenRender_.reset();
  }
  // Does not depend on a renderer: the notice goes out even if no clip was started, and once for
  // each call of Deinit.
  if (notifier_ && notifier_->onRenderAllClipsEnd) {
    LOG(1) << " onRenderAllClipsEnd ";
    notifier_->onRenderAllClipsEnd();
  }
  return kWrexNoError;
}

void PlanePostRender::NewExportAVFrame(int width, int height, AVPixelFormat format, std::shared_ptr<AVFrame>& frame) {
  if (format == AV_PIX_FMT_UYVY422) {
    // The renderer's target for UYVY422 output is YUV420P; ToUyvy allocates the final frame later.
    frame = zor::NewAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
    if (!frame) LOG(3) << " win FATAL error NewAVFrame nullptr format " << int(AV_PIX_FMT_UYVY422);
    return;
  }
  frame = zor::NewAVFrame(width, height, format, 32);
  if (!frame) LOG(3) << " FATAL error NewAVFrame nullptr format " << int(format);
}

void PlanePostRender::GetDstMediaSample(int width, int height, std::shared_ptr<zor::MediaSample>& sample) {
  std::shared_ptr<AVFrame> frame;
  NewExportAVFrame(width, height, pixelFormat_, frame);
  // The sample is made even around a null frame, so callers test GetFrame() and not the sample.
  sample = std::make_shared<zor::MediaSample>(frame);
  if (frame) UpdateColorRangeAndSpace(frame);
}

}  // namespace frender
}  // namespace wrex
