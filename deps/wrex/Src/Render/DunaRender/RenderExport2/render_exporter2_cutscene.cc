// The transition road of the export renderer: each transition frame is drawn
// from the next clip's frame and the cached tail frame of the previous clip by
// an offscreen renderer and frame source of its own, through the composite
// model the application gives for the pair of clips.
#include <iomanip>
#include <thread>

#include "av_toolbox/frame_util.h"
#include "llog.h"
#include "render_exporter2_render.h"
#include "wrex_frame_util.h"

namespace wrex::frender {

namespace {

// The frame of a sample as RGBA; the sample keeps its frame when the conversion fails.
void ToRgba(const std::shared_ptr<zor::MediaSample>& sample) {
  // Nothing to do for a missing frame or one already in RGBA; a tail sample handed in again after
  // its first conversion leaves here.
  const auto& frame = sample->GetFrame();
  if (!frame || frame->format == AV_PIX_FMT_RGBA) return;
  std::shared_ptr<AVFrame> rgba;
  AVFrameToRGBA(frame, rgba);
  if (!rgba || rgba == frame) return;
  // Replaces the frame in the shared sample, so other holders of that sample see the RGBA picture
  // too.
  sample->frame = rgba;
  sample->meta->keyFrame = rgba->key_frame;
}

// The repeat time of a sample: the offset of an inserted frame from its unit.
double RepeatTimeMs(const zor::MediaSampleMeta& meta) { return meta.auxReal1; }

}  // namespace

// Prepares one transition: stores its time window and installs the composite model for the pair of
// clips. The renderer and frame source are built at the first transition and reused by later ones.
// Needs the environment that a clip start sets up.
FErrorPtr RenderExporter2Render::CutsceneStart(int prevClipIndex, int nextClipIndex, double startMs, double endMs) {
  // A clip start that failed leaves no engine to draw with.
  if (FErrorPtr error = LastError()) return error;
  CHECK(env_ != nullptr) << " cutscene start but env null";
  // Kept for the whole transition: RenderCutscene passes both times to onUpdateLottie with each
  // unit.
  cutsceneStartMs_ = startMs;
  cutsceneEndMs_ = endMs;
  std::shared_ptr<kovrender::RenderModel> cutsceneRenderModel;
  renderNotifier_->onGetCutsceneRenderModel(prevClipIndex, nextClipIndex, cutsceneRenderModel);
  CHECK(cutsceneRenderModel != nullptr) << " exporter2 renderModel null";
  if (!cutsceneRender_) {
    std::shared_ptr<AVFrame> probe;
    NewExportAVFrameCutscene(renderWidth_, renderHeight_, cutsceneFormat_, probe);
    probe.reset();
    cutsceneRender_ = std::make_shared<RenderExport2OffscreenRender>(renderWidth_, renderHeight_, true, true);
    cutsceneRender_->SetPreferTorvikTextureReader(false);
    // Renderer and source get the same application context, so the renderer can draw the textures
    // the source uploads. The source's context must be set before its Init.
    cutsceneRender_->Init(env_->appContext(), nullptr);
    if (hasClearColor_) cutsceneRender_->SetClearColor(clearColor_);
    cutsceneSource_ = std::make_shared<kovrender::SequenceSource>(false);
    cutsceneSource_->appContext_ = env_->appContext();
    cutsceneSource_->SetVideoQueueMode(kovrender::GLVideoTexture::FIFO);
    cutsceneSource_->Init();
  }
  cutsceneRender_->SetRootRenderModel(cutsceneRenderModel);
  LOG(1) << " cutscene prev clip " << prevClipIndex << " next " << nextClipIndex;
  return kWrexNoError;
}

// Nothing is released here; the renderer, source and model stay for the next transition.
FErrorPtr RenderExporter2Render::CutsceneEnd(int, int) { return kWrexNoError; }

FErrorPtr RenderExporter2Render::RenderCutsceneUnit(const std::shared_ptr<RenderInput>& input) {
  return RenderCutscene(input, renderWidth_, renderHeight_);
}

// Draws one transition frame: tells the application the times of both clips, loads both pictures
// into the source, draws the group and gives the result to the output callback. A failure to load
// or draw is kept in lastError_, and later calls return it at once.
FErrorPtr RenderExporter2Render::RenderCutscene(const std::shared_ptr<RenderInput>& input, int width, int height) {
  if (lastError_) return lastError_;
  // A GL context is current on one thread at a time, so drawing stays on the render thread.
  CHECK(renderThreadId_ == std::this_thread::get_id()) << " renderCutScene not in render thread";
  CHECK(input->HasCutscene()) << " inputData->cutscenesSamples_ nullptr";
  // CutsceneStart accepts any non-null model; that it is a composite is checked here.
  auto renderModel = std::dynamic_pointer_cast<DUNACompositeRenderModel>(cutsceneRender_->GetRootRenderModel());
  CHECK(renderModel != nullptr) << " render cut meet no composite render model ";
  // These refer to the samples' own metadata. ToRgba later changes a field of it but does not
  // replace it, so the references stay good.
  const zor::MediaSampleMeta& next = *input->samples_.front()->meta;
  const zor::MediaSampleMeta& prev = *input->GetCutsceneSample()->meta;
  // Stays null for STRATEGY_5, which gets no Lottie callback; UpdateCutsceneMediaUnit reads it
  // just for BLOTTIE_MERGE.
  std::shared_ptr<LottieFilter::LottieUpdateInfo> lottie;
  if (renderModel->GetStrategy() != DUNACompositeRenderModel::STRATEGY_5)
    renderNotifier_->onUpdateLottie(input->GetCutsceneClipIndex(), next.cutsceneClipIndex, next.mediaTimeMs,
                                    cutsceneStartMs_, cutsceneEndMs_, lottie);
  // Both clips are reported at next.mediaTimeMs, since the two pictures make one output frame;
  // source and progress times remain each clip's own.
  renderNotifier_->onUpdateCutsceneFrame(prev.cutsceneClipIndex, prev.srcTimeMs, prev.srcProgressTimeMs,
                                         RepeatTimeMs(prev), next.mediaTimeMs, next.cutsceneClipIndex, next.srcTimeMs,
                                         next.srcProgressTimeMs, RepeatTimeMs(next), next.mediaTimeMs);
  // A group the source cannot load must not leave the previous one on screen.
  if (!UpdateCutsceneMediaUnit(input, lottie)) {
    lastError_ = NewWrexError(-1, "", kDomain);
    return lastError_;
  }
  auto renderFrameGroup = cutsceneSource_->GetPresentingFrameGroup();
  std::shared_ptr<zor::MediaSample> dst;
  bool ok = false;
  if (!renderFrameGroup) {
    LOG(3) << " renderFrameGroup nullptr ";
  } else {
    cutsceneRender_->UpdateFrameGroup(renderFrameGroup);
    GetCutsceneDstMediaSample(width, height, dst);
    // The frame is tested first, so a failed allocation ends in the error below and RenderToSample
    // is not called.
    ok = dst->GetFrame() && cutsceneRender_->RenderToSample(dst, width, height, false, renderFrameGroup);
  }
  if (!ok) {
    lastError_ = NewWrexError(-1, "", kDomain);
    return lastError_;
  }
  // The true marks a transition frame; the callback runs once for each unit that succeeds.
  renderOutputCallback_(dst, true);
  return kWrexNoError;
}

bool RenderExporter2Render::UpdateCutsceneMediaUnit(const std::shared_ptr<RenderInput>& input,
                                                    const std::shared_ptr<LottieFilter::LottieUpdateInfo>& lottie) {
  CHECK(renderThreadId_ == std::this_thread::get_id()) << " UpdateCutsceneMediaUnit not in render thread";
  auto renderModel = std::dynamic_pointer_cast<DUNACompositeRenderModel>(cutsceneRender_->GetRootRenderModel());
  CHECK(renderModel != nullptr) << " render cut meet no composite render model ";
  if (renderModel->GetStrategy() == DUNACompositeRenderModel::BLOTTIE_MERGE) {
    auto& setup = renderModel->GetSetup();
    auto filter = std::dynamic_pointer_cast<LottieFilter>(setup.linkedFilter);
    CHECK(filter != nullptr) << "lotte update no lottie filter ";
    // Comes before the loop so that the mirror flags are asked of a filter that already has this
    // frame's update.
    filter->Update(lottie);
    // Both outcomes are written on each frame, so a sub-model mirrored on one frame goes back to
    // clamping when its flag is no longer 1.
    for (size_t i = 0; i < setup.subModels.size(); ++i)
      setup.subModels[i].wrapMode = filter->GetNeedMirror(int(i)) == 1.0f ? Torvik::TextureWrapMode::MirroredRepeat
                                                                          : Torvik::TextureWrapMode::ClampToEdge;
  }
  CHECK(input->HasCutscene()) << " not cutscene ";
  // Both pictures are brought to RGBA where the conversion succeeds; otherwise the sample is
  // queued in its own format.
  ToRgba(input->samples_.front());
  ToRgba(input->GetCutsceneSample());
  // The next clip's samples go first and the previous clip's tail second; the result tells the
  // caller whether the group was loaded.
  return queueSampleGroup(cutsceneSource_, input->samples_, {input->GetCutsceneSample()});
}

void RenderExporter2Render::GetCutsceneDstMediaSample(int width, int height, std::shared_ptr<zor::MediaSample>& out) {
  std::shared_ptr<AVFrame> frame;
  NewExportAVFrameCutscene(width, height, cutsceneFormat_, frame);
  // A failed allocation still gives a sample, with a null frame, which RenderCutscene tests before
  // drawing.
  out = std::make_shared<zor::MediaSample>(frame);
  if (frame) UpdateColorRangeAndSpace(frame);
}

void RenderExporter2Render::NewExportAVFrameCutscene(int width, int height, AVPixelFormat format,
                                                     std::shared_ptr<AVFrame>& out) {
  out = zor::NewAVFrame(width, height, format, 32);
  // Logs and leaves the pointer null; reporting the error is up to the caller.
  if (!out) LOG(3) << " FATAL error NewAVFrame nullptr format " << int(format);
}

}  // namespace wrex::frender
