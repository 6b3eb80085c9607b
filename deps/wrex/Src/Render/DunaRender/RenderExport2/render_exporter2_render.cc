/*
 * Brings the export renderer up and down around its clips and passes stitch results between
 * threads. Start makes the stitch and fusion queues. ClipStart then decides which maps the clip
 * needs, sets up the stitchers as tasks on those queues, releases the units waiting for the clip
 * and, the first time, creates the GL context and the offscreen renderer. The Set methods publish
 * results under a mutex, and the Get methods wait for them until a cancel ends the wait. Deinit,
 * reached through End, drains the queues before it takes down the GL objects and the context.
 */
#include "render_exporter2_render.h"

#include <system_error>

#include "llog.h"
#include "offset_util.h"
#include "../render_target_samples.h"
#include "plane_stitching_render_model.h"
#include "sphere_render_model.h"

namespace wrex::frender {

const std::string RenderExporter2Render::kDomain = "com.zor.wrex.render.exporter2";

RenderExporter2Render::RenderExporter2Render(int renderWidth, int renderHeight, int targetFrameInsertW,
                                             int targetFrameInsertH, AVPixelFormat fmt, AVPixelFormat cutsceneFmt,
                                             int asyncRenderCnt, int asyncCutsceneRenderCnt)
    : renderWidth_(renderWidth),
      renderHeight_(renderHeight),
      targetFrameInsertW_(targetFrameInsertW),
      targetFrameInsertH_(targetFrameInsertH),
      format_(fmt),
      cutsceneFormat_(cutsceneFmt),
      asyncRenderCnt_(asyncRenderCnt),
      asyncCutsceneRenderCnt_(asyncCutsceneRenderCnt) {
  LOG(1) << " render width " << renderWidth_ << " height " << renderHeight_ << " targetFrameInsertW_ "
         << targetFrameInsertW_ << " targetFrameInsertH_ " << targetFrameInsertH_ << " fmt " << format_
         << " cutscene fmt " << cutsceneFormat_ << " async render cnt " << asyncRenderCnt_
         << " async cutscene render cnt " << asyncCutsceneRenderCnt_;
}

// Does not shut the renderer down in order; End has to have run before, and an env_ still set is
// the sign that it has not.
RenderExporter2Render::~RenderExporter2Render() {
  if (env_) LOG(3) << "RenderExporter2Render env not deinit? ";
}

Torvik::AppContext* RenderExporter2Render::Context() const { return env_ ? env_->appContext() : nullptr; }

// Only stored here: ClipStart passes it on when it creates the offscreen renderer, so it has to be
// set before the first clip.
void RenderExporter2Render::SetClearColor(const glm::vec4& color) {
  clearColor_ = color;
  hasClearColor_ = true;
}

// On failure both queues are dropped, also when only the second one could not be made, so
// ClipStart can tell a failed start by a null queue.
FErrorPtr RenderExporter2Render::Start() {
  try {
    dynamicSitichQueue_ = std::make_shared<brenk::DispatchQueue>(queueCapacity_, "Stitch2Queue");
    imageFusionQueue_ = std::make_shared<brenk::DispatchQueue>(queueCapacity_, "Fusion2Queue");
  } catch (const std::system_error& e) {
    // No thread to be had (too many, or no memory for its stack): the export fails.
    dynamicSitichQueue_.reset();
    imageFusionQueue_.reset();
    return setLastError(NewWrexError(-1, std::string("no thread for the stitch: ") + e.what(), kDomain));
  }
  return kWrexNoError;
}

namespace {

// Type 4 stitches unless in POV mode 1 with an old offset; 13 with offsets 2 and 3;
// 2 and 11 with those offsets or a dynamic stitch type.
bool DecideStitch(const kovrender::RenderModelType& type) {
  // External maps are the precondition for each case below. As an example, SPHERE_FISHEYE_DEWARP
  // in POV mode 1 stitches with offset version 3 but not with version 1; in another POV mode it
  // stitches with either.
  if (!type.useExternalMap_) return false;
  const int version = kovrender::OffsetUtil::GetOffsetVersion(type.GetOffset());
  const bool v23 = version == 2 || version == 3;
  switch (type.GetType()) {
    case kovrender::RenderModelType::SPHERE_FISHEYE_DEWARP:
      return type.GetPovMode() != 1 || v23;
    case kovrender::RenderModelType::PLANE_FISHEYE_DEWARP:
      return v23;
    case kovrender::RenderModelType::SPHERE_STITCHING:
    case kovrender::RenderModelType::PLANE_STITCHING:
      return v23 || type.GetDynamicStitchType() != kovrender::DynamicStitchType::UNDEFINED;
    default:
      return false;
  }
}

std::shared_ptr<kovrender::Stabilizer> StabilizerOf(const std::shared_ptr<kovrender::RenderModel>& model) {
  if (auto* sphere = dynamic_cast<kovrender::SphereRenderModel*>(model.get()))
    return sphere->GetStabilizerFeatureState().stabilizer;
  if (auto* plane = dynamic_cast<kovrender::PlaneStitchingRenderModel*>(model.get()))
    return plane->GetStabilizerFeatureState().stabilizer;
  return nullptr;
}

}  // namespace

// Must be called on the render thread: the first successful call makes the GL context and records
// the thread that queueSampleGroup later insists on. Later calls keep the context and renew the
// flags, the stitchers and the root model.
FErrorPtr RenderExporter2Render::ClipStart(int clipIndex) {
  // A start that failed leaves no queues: its error stands.
  if (!dynamicSitichQueue_ || !imageFusionQueue_) {
    const FErrorPtr error = LastError();
    return error ? error : NewWrexError(-1, "the renderer did not start", kDomain);
  }
  const bool stitchIdle = !dynamicSitichQueue_ || dynamicSitichQueue_->IsFinished();
  const bool fusionIdle = !imageFusionQueue_ || imageFusionQueue_->IsFinished();
  if (!stitchIdle || !fusionIdle)
    LOG(3) << " onClipStart_ clipIndex " << clipIndex << " stitch queue finish " << int(stitchIdle)
           << " image fusion queue finish " << int(fusionIdle);
  // The maps kept belong to the clip before; clearing them makes the first unit of this clip wait
  // for its own. The flags are cleared too, since the code below sets some of them only for two
  // lenses.
  lastColorAdjustRes_.reset();
  lastOptStitchRes_.reset();
  hasStitch_ = hasFusion_ = hasColorAdjust_ = hasOptimizeStitch_ = false;

  std::shared_ptr<kovrender::RenderModel> renderModel;
  renderNotifier_->onGetRenderModel(clipIndex, renderModel);
  CHECK(renderModel != nullptr) << " exporter2 renderModel null";
  // This is a copy: the change to TEMPLATE further down reaches the stitcher task and clipType_,
  // not the model.
  kovrender::RenderModelType type = renderModel->GetRenderModelType();
  const auto stabilizer = StabilizerOf(renderModel);

  hasStitch_ = DecideStitch(type);
  LOG(1) << " type.IsUseExteranlMapWhileDynamicStitch() " << int(type.useExternalMap_) << " clip " << clipIndex
         << " hasStitch_ " << int(hasStitch_.load()) << " render type " << int(type.GetType());
  if (!stabilizer) LOG(3) << " export render stabilizer null";
  CheckStitchEmpty("ClipStart");

  if (hasStitch_) {
    const int lensCount = kovrender::OffsetUtil::GetLensCount(type.GetOffset());
    // Fusion, colour adjustment and opt stitch are used only with two lenses. For another count
    // their flags stay false, so attachMaps does not wait for results of those kinds.
    if (lensCount == 2) {
      if (!type.GetImageFusionEnable()) LOG(3) << " app set image fusion false?";
      hasFusion_ = type.GetImageFusionEnable();
      hasColorAdjust_ = type.GetColorAdjustEnable();
      hasOptimizeStitch_ = type.stitchOptimize_;
    } else {
      type.SetDynamicStitchType(kovrender::DynamicStitchType::TEMPLATE);
    }
    if (verboseLog_)
      LOG(1) << " export init dualLens " << int(lensCount == 2) << " hasFusion_ " << int(hasFusion_.load())
             << " hasColorAdjust_ " << int(hasColorAdjust_.load()) << " hasOptimizeStitch_ "
             << int(hasOptimizeStitch_.load());
    // The stitcher is swapped by a task on its own queue, not on this thread, so that it is not
    // replaced under stitch work still running there. type and stabilizer are captured by value
    // because this call may have returned by the time the task runs.
    dynamicSitichQueue_->AddAsyncTask([this, type, stabilizer] { setupStitcher(type, stabilizer); });
  } else {
    dynamicSitichQueue_->AddAsyncTask([this] {
      colorAdjustMapDone_ = optStitchMapDone_ = false;
      dynamicStitcher_.reset();
    });
  }
  if (hasFusion_) {
    const int hwFlags = type.GetHWAccelFlags();
    imageFusionQueue_->AddAsyncTask([this, hwFlags] {
      PerformanceTrackingObj timer("RenderExporter2Render::Init::imageFusionQueue_");
      stitchFusion_ = std::make_shared<kovrender::StitchFusion>(hwFlags);
      if (verboseLog_) stitchFusion_->SetDebug(10, "");
    });
  } else {
    imageFusionQueue_->AddAsyncTask([this] { stitchFusion_.reset(); });
  }
  {
    // Raised only now, with the flags decided and the set-up tasks queued, so a unit released from
    // PrepareUnit reads the flags of this clip. The GL set-up below does not hold that thread
    // back; if it fails, setLastError makes the units that follow return the error.
    std::lock_guard<std::mutex> lock(clipStartMutex_);
    clipStart_ = true;
    clipEndSeen_ = false;
    clipStartCondition_.notify_all();
  }

  // Done once for the export, with env_ as the mark. It is set back to null when the context turns
  // out invalid, and Deinit then has no GL objects to take down.
  if (!env_) {
    // Before anything is allocated for it: a size no renderer takes ends the export.
    if (!RenderExport2OffscreenRender::IsUsableSize(renderWidth_, renderHeight_)) {
      LOG(3) << " exporter2 refuses render size " << renderWidth_ << "x" << renderHeight_;
      return setLastError(NewWrexError(-1, "render size out of range", kDomain));
    }
    env_ = std::make_shared<Torvik::OffscreenEnv>(nullptr, nullptr, 0, 0, true, 4);
    if (!env_->appContext()->gfx()->IsValid()) {
      LOG(3) << " exporter2 has no OpenGL context";
      env_.reset();
      return setLastError(NewWrexError(-1, "no OpenGL context", kDomain));
    }
    std::shared_ptr<AVFrame> probe;
    NewExportAVFrame(renderWidth_, renderHeight_, format_, probe);
    offscreenRender_ = std::make_shared<RenderExport2OffscreenRender>(renderWidth_, renderHeight_, true, true);
    if (hasClearColor_) offscreenRender_->SetClearColor(clearColor_);
    offscreenRender_->SetPreferTorvikTextureReader(false);
    offscreenRender_->Init(env_->appContext(), nullptr);
    sequenceSource_ = std::make_shared<kovrender::SequenceSource>(false);
    sequenceSource_->appContext_ = env_->appContext();
    sequenceSource_->SetVideoQueueMode(kovrender::GLVideoTexture::FIFO);
    sequenceSource_->Init();
    renderThreadId_ = std::this_thread::get_id();
    softwareRenderer_ = CpuStitchRoadPreferred();
    LOG(1) << " exporter2 stitched units on the " << (softwareRenderer_ ? "processor" : "GL") << " road where it reaches";
  }
  cpuFrame_.reset();
  // A positive targetSamples_ wins; otherwise the count is worked out from the model, so it can
  // change from clip to clip.
  offscreenRender_->SetTargetSamples(targetSamples_ > 0 ? targetSamples_ : TargetSamplesFor(renderModel.get()));
  offscreenRender_->SetRootRenderModel(renderModel);
  clipType_ = type;
  return kWrexNoError;
}

// Runs on the stitch queue. Lowering the two done flags goes with ClipStart clearing the last
// maps: where those maps are enabled, the render thread waits for one new map of each kind in this
// clip. The new DynamicStitcher replaces the old one instead of being reconfigured.
void RenderExporter2Render::setupStitcher(const kovrender::RenderModelType& type,
                                          const std::shared_ptr<kovrender::Stabilizer>& stabilizer) {
  PerformanceTrackingObj timer("RenderExporter2Render::Init::dynamicSitichQueue_");
  colorAdjustMapDone_ = optStitchMapDone_ = false;
  colorAdjustMapWidth_ = int(type.mapWidth_);
  colorAdjustMapHeight_ = int(type.mapHeight_);
  alphaMapWidth_ = type.fisheyeAlphaMapWidth_;
  alphaMapHeight_ = type.fisheyeAlphaMapHeight_;
  alphaMapOcclusionRate_ = type.occlusionRate_;
  dynamicStitcher_ = std::make_shared<kovrender::DynamicStitcher>(
      type.GetOffset(), colorAdjustMapWidth_, colorAdjustMapHeight_, double(type.GetBlendAngleRad()),
      type.GetHWAccelFlags());
  auto& s = *dynamicStitcher_;
  s.SetStitchType(type.GetDynamicStitchType());
  s.SetBlendOptimize(type.GetBlendAngleOptimize());
  s.SetEnableStillwake(type.GetPreferDynamicVertex());
  s.SetDroneFlag(type.GetDynamicStitchDroneFlag());
  s.SetDynamicStitchAccuracyLevel(type.GetDynamicStitchAccuracyLevel());
  s.SetAsyncStitch(type.asyncStitch_);
  s.SetStitchInterval(type.stitchInterval_);
  s.SetColdShoeMode(type.coldShoeMode_);
  s.SetStabilizer(stabilizer);
  s.SetStitchModeOfDIS(type.GetStitchModeOfDIS());
  s.SetBeltImgIntensityAdjustFlag(type.GetBeltImgIntensityAdjustFlag());
  s.SetOpticalFlowType(type.GetOpticalFlowType());
  s.SetBlendRealTimeRunning(type.GetBlendRealTimeRunning());
  s.SetOpticalFlowResolutionLevel(type.opticalFlowResolutionLevel_);
  s.SetIsYul3Selfie(type.isYul3Selfie_);
  s.SetIsYul3BulletTime(type.isYul3BulletTime_);
  if (verboseLog_) s.SetDebug(10, "");
}

// Normally this only lowers clipStart_, which makes the next unit wait for the next ClipStart. An
// end without a start sets clipEndSeen_ instead and wakes PrepareUnit, which would otherwise wait
// for a start that may not come. ClipStart lowers that mark again.
FErrorPtr RenderExporter2Render::ClipEnd(int clipIndex) {
  if (clipStart_) {
    clipStart_ = false;
    return kWrexNoError;
  }
  LOG(3) << " clip end " << clipIndex << " clip start false???";
  std::lock_guard<std::mutex> lock(clipStartMutex_);
  clipEndSeen_ = true;
  clipStartCondition_.notify_all();
  return kWrexNoError;
}

FErrorPtr RenderExporter2Render::End() {
  LOG(1) << " RenderExporter2Render::End ";
  if (cpuStitched_) LOG(1) << " exporter2 units drawn on the processor " << cpuStitched_;
  return Deinit();
}

// The order matters. The queued tasks use this object, so they are waited for first. Sources and
// renderers go while the context is still there, and the context goes last. Each pointer is reset
// as it is handled, so a second call finds nothing left to release.
FErrorPtr RenderExporter2Render::Deinit() {
  for (auto* queue : {&dynamicSitichQueue_, &imageFusionQueue_}) {
    if (!*queue) continue;
    (*queue)->WaitForAllFinished();
    queue->reset();
  }
  if (env_) {
    for (auto* source : {&sequenceSource_, &cutsceneSource_}) {
      if (!*source) continue;
      (*source)->Destroy();
      source->reset();
    }
    for (auto* render : {&cutsceneRender_, &offscreenRender_}) {
      if (!*render) continue;
      (*render)->Deinit();
      render->reset();
    }
    env_.reset();
  }
  undrawnFrame_.reset();
  CheckStitchEmpty("Deinit");
  return kWrexNoError;
}

// Only logs; leftovers stay where they are. A cancel is one way to get them, as Take then returns
// without removing anything. The mutexes are taken one at a time.
void RenderExporter2Render::CheckStitchEmpty(const std::string& caller) {
  {
    std::lock_guard<std::mutex> lock(stitchResMutex_);
    if (!stitchResList_.empty()) LOG(3) << caller << " but stitchResList_ size " << stitchResList_.size();
  }
  {
    std::lock_guard<std::mutex> lock(fusionResMutex_);
    if (!fusionResList_.empty()) LOG(3) << caller << "  but fusionResList_ not empty " << fusionResList_.size();
  }
  {
    std::lock_guard<std::mutex> lock(colorAdjustMutex_);
    if (colorAdjustRes_) LOG(3) << caller << "  but colorAdjustRes_ not null ";
  }
  {
    std::lock_guard<std::mutex> lock(optStitchMutex_);
    if (optStitchRes_) LOG(3) << caller << "  but optStitchRes_ not null ";
  }
}

namespace {

// Adds at the back while Take removes from the front, so results are handed out in the order they
// were published; attachMaps relies on that order to match them to units. The notify comes after
// the unlock, so the woken thread does not run straight into a held mutex.
template <typename T>
void Publish(std::mutex& mutex, std::condition_variable& condition, std::list<std::shared_ptr<T>>& list,
             const std::shared_ptr<T>& res) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    list.push_back(res);
  }
  condition.notify_one();
}

// The waits end with out null once cancelled.
template <typename T>
size_t Take(std::mutex& mutex, std::condition_variable& condition, std::list<std::shared_ptr<T>>& list,
            const std::atomic<bool>& cancelled, std::shared_ptr<T>& out) {
  std::unique_lock<std::mutex> lock(mutex);
  condition.wait(lock, [&] { return !list.empty() || cancelled; });
  // A cancel wins even with results waiting: out becomes null and the list keeps them.
  if (cancelled) {
    out.reset();
    return 0;
  }
  // Read before the pop, so it counts the result taken: with three in the list it returns 3 and
  // leaves 2.
  const size_t n = list.size();
  out = list.front();
  list.pop_front();
  return n;
}

// One slot instead of a list, for maps the render thread takes once in a clip. An older value not
// yet taken is logged and overwritten.
template <typename T>
void PublishOne(std::mutex& mutex, std::condition_variable& condition, std::shared_ptr<T>& slot,
                const std::shared_ptr<T>& res, const char* oldText) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (slot) LOG(3) << oldText;
    slot = res;
  }
  condition.notify_one();
}

// Leaves the slot empty, so a second call waits for a new value. The caller has to keep what it
// got, as attachMaps does in lastColorAdjustRes_ and lastOptStitchRes_.
template <typename T>
void TakeOne(std::mutex& mutex, std::condition_variable& condition, std::shared_ptr<T>& slot,
             const std::atomic<bool>& cancelled, std::shared_ptr<T>& out) {
  std::unique_lock<std::mutex> lock(mutex);
  condition.wait(lock, [&] { return slot != nullptr || cancelled; });
  if (cancelled) {
    out.reset();
    return;
  }
  out = std::move(slot);
  slot.reset();
}

}  // namespace

void RenderExporter2Render::SetStitchResult(const std::shared_ptr<StitchResult>& res) {
  CHECK(res != nullptr) << "SetStitchResult but res null ";
  Publish(stitchResMutex_, stitchResCondition_, stitchResList_, res);
}

void RenderExporter2Render::SetFusionResult(const std::shared_ptr<FusionResult>& res) {
  CHECK(res != nullptr) << "SetFusionResult but res null ";
  Publish(fusionResMutex_, fusionResCondition_, fusionResList_, res);
  // The lock is taken a second time, so the size logged may already lack the new result if a
  // waiter took it in between.
  if (verboseLog_) {
    std::lock_guard<std::mutex> lock(fusionResMutex_);
    LOG(1) << "SetFusionResult fusionResList_ size " << fusionResList_.size();
  }
}

void RenderExporter2Render::SetColorAdjustResult(const std::shared_ptr<ColorAdjustResult>& res) {
  CHECK(res != nullptr) << "SetColorAdjustResult but res null ";
  PublishOne(colorAdjustMutex_, colorAdjustCondition_, colorAdjustRes_, res, "SetColorAdjustResult but old not null? ");
}

void RenderExporter2Render::SetOptStitchResult(const std::shared_ptr<OptStitchResult>& res) {
  CHECK(res != nullptr) << "SetOptStitchResult but res null ";
  PublishOne(optStitchMutex_, optStitchCondition_, optStitchRes_, res, "SetOptStitchResult but old not null? ");
}

void RenderExporter2Render::GetStitchResult(std::shared_ptr<StitchResult>& out) {
  const size_t n = Take(stitchResMutex_, stitchResCondition_, stitchResList_, cancelled_, out);
  if (verboseLog_) LOG(1) << "GetStitchResult stitchResList_ size " << n;
}

void RenderExporter2Render::GetFusionResult(std::shared_ptr<FusionResult>& out) {
  const size_t n = Take(fusionResMutex_, fusionResCondition_, fusionResList_, cancelled_, out);
  if (verboseLog_) LOG(1) << "GetFusionResult fusionResList_ size " << n;
}

void RenderExporter2Render::GetColorAdjustResult(std::shared_ptr<ColorAdjustResult>& out) {
  TakeOne(colorAdjustMutex_, colorAdjustCondition_, colorAdjustRes_, cancelled_, out);
}

// attachMaps passes lastOptStitchRes_ itself as out, so after a cancel that member is null and it
// returns before attaching any map.
void RenderExporter2Render::GetOptStitchResult(std::shared_ptr<OptStitchResult>& out) {
  TakeOne(optStitchMutex_, optStitchCondition_, optStitchRes_, cancelled_, out);
}

}  // namespace wrex::frender
