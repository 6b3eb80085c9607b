/*
 * Turns each frame into a UV map and a seam alpha image, either on the calling thread or with the
 * help of a worker queue. InitCommon comes first, because it settles sync or async mode, hardware
 * support and the static map that later steps read. In async mode Process leaves its input in a
 * single slot, RunTask stitches it under blenderMutex_ and publishes a result, and Process uses
 * the newest one. With stillwake on, the worker delivers seam flow, which Process applies to the
 * map of its own frame.
 */
#include "stitcher_impl.h"

#include <cmath>

#include "AsyncMapUpdater.h"
#include "DispatchQueue2.h"
#include "Gfx/Gfx.h"
#include "cuda_util.h"
#include "cv_util.h"
#include "frame_texture_data.h"
#include "metal_feature.h"
#include "multi_stillwake_system.h"
#include "offset_util.h"
#include "repeat_frame.h"
#include "sequence_stabilizer.h"

namespace kovrender {

namespace {

std::shared_ptr<ImageCPUData> StitchUVMapFrom(const cv::Mat& left, const cv::Mat& right) {
  // Four floats of 4 bytes per pixel: a 1920 by 960 map takes 29,491,200 bytes.
  brenk::WritableBufferRef buffer(left.rows * left.cols * 16);
  MergeUVMap(left, right, reinterpret_cast<float*>(buffer.WritableData()));
  return std::make_shared<ImageCPUData>(ImageCPUData::kStitchUvMap, brenk::ReadOnlyBufferRef(std::move(buffer)),
                                        left.cols, left.rows);
}

std::shared_ptr<ImageCPUData> StitchAlphaMapFrom(const cv::Mat& alphaMap) {
  CHECK(alphaMap.type() == CV_32FC1);
  // The buffer is read as one run of total() * 4 bytes, so a matrix with gaps between its rows
  // must be packed first.
  const cv::Mat packed = alphaMap.isContinuous() ? alphaMap : alphaMap.clone();
  return std::make_shared<ImageCPUData>(ImageCPUData::kStitchAlphaMap,
                                        brenk::ReadOnlyBufferRef(packed.ptr<uint8_t>(), int(packed.total() * 4)),
                                        alphaMap.cols, alphaMap.rows);
}

// Pushes a CUDA context for the scope, when one is given.
class CudaScope {
 public:
  // pushed_ is true only after a successful push, which keeps the pop in the destructor balanced;
  // a null context does nothing.
  explicit CudaScope(void* context) : pushed_(context && CudaUtil::CudaPushContext(context)) {}
  ~CudaScope() {
    if (pushed_) CudaUtil::CudaPopContext();
  }

 private:
  bool pushed_;
};

std::shared_ptr<StitcherImpl::StitchInput> InputOf(const FrameTextureData& frame, const zor::IdxTimed& time) {
  auto input = std::make_shared<StitcherImpl::StitchInput>();
  // Samples keep the order of the textures. The stillwake map stays empty, which tells RunTask
  // that stillwake is off unless Process fills it.
  for (const TextureData& td : frame.GetTextureDatas()) input->samples.push_back(td.sample);
  input->time = time;
  return input;
}

std::pair<int, int> FrameSize(const std::shared_ptr<zor::MediaSample>& sample) {
  if (!sample || !sample->GetFrame()) return {0, 0};
  return {sample->GetFrame()->width, sample->GetFrame()->height};
}

}  // namespace

StitcherImpl::StitcherImpl(const std::string& lensOffset, int width, int height, double blendAngle, int hwFlags)
    : hwFlags_(hwFlags),
      lensOffset_(lensOffset),
      offsetVersion_(OffsetUtil::GetOffsetVersion(lensOffset)),
      width_(width),
      height_(height),
      blendAngle_(blendAngle),
      lensCount_(OffsetUtil::GetLensCount(lensOffset)) {
  if (lensCount_ < 1) {
    LOG(3) << "dynamic stitcher refuses offset without lens: " << lensOffset_;
    refused_ = true;
  }
}

// Queued tasks use this object. Members declared after queue_, such as resultMutex_, would be
// destroyed before it, so the queue is let go first.
StitcherImpl::~StitcherImpl() { queue_.reset(); }

void StitcherImpl::SetEnableStillwake(bool enable) {
  // Drops the cached result, so a repeated frame cannot bring back maps made under the other
  // setting.
  if (enable != enableStillwake_) lastResult_ = DynamicStitcher::Result();
  enableStillwake_ = enable;
}

// Only two lenses need a blender, and stillwake is waited for only when it is enabled and a
// stabilizer is set.
bool StitcherImpl::IsInited() const {
  if (lensCount_ == 2 && !hasBlender_) return false;
  if (stabilizer_ && enableStillwake_ && !stillwake_) return false;
  return true;
}

void* StitcherImpl::GetCudaContextFromSample(const std::shared_ptr<zor::MediaSample>& sample) {
  std::shared_ptr<AVFrame> frame = sample->GetGpuFriendlyFrame();
  if (!frame) frame = sample->GetFrame();
  return CudaUtil::CudaContextFromFrame(frame.get());
}

void StitcherImpl::Trace(const zor::Timer* timer, const char* text) const {
  if (timer && perfTrace_) LOG(1) << text << ElapsedUs(*timer) / 1000;
}

// Takes effect on the first call only; the sizes and input count of later frames are ignored.
// TEMPLATE always ends up synchronous, even if async was requested.
void StitcherImpl::InitCommon(bool twoInputs, int textureWidth, int textureHeight) {
  if (commonInited_) return;
  CHECK(lensCount_ == 2 || reqStitchType_ == DynamicStitchType::TEMPLATE);
  commonInited_ = true;
  if (reqStitchType_ == DynamicStitchType::TEMPLATE && asyncStitch_) {
    asyncStitch_ = false;
    LOG(1) << "use sync stitch for template stitch type";
  } else {
    LOG(1) << "use " << (asyncStitch_ ? "async" : "sync") << " stitch mode";
  }
  // Each backend needs its bit in hwFlags_ as well as support on the device: flags of 10 (8 + 2)
  // allow Vulkan and OpenCL but not Metal. A cleared bit skips the probe.
  vulkanSupported_ = (hwFlags_ & 8) && lumo::vulkan_feature::VulkanSupport();
  openCl2Supported_ = (hwFlags_ & 2) && lumo::ocl_feature::Cl2Support();
  stillwakeVulkanSupported_ =
      (hwFlags_ & 8) && stillwake::MultiStillwakeSystem::IsComputeTypeSupport(stillwake::StillwakeRender2::VULKAN);
  LOG(1) << "hwflags: " << hwFlags_ << ",  vulkan: " << (stillwakeVulkanSupported_ ? 1 : 0);
  stillwakeMetalSupported_ =
      (hwFlags_ & 4) && stillwake::MultiStillwakeSystem::IsComputeTypeSupport(stillwake::StillwakeRender2::METAL);
  // One block of height_ rows per lens, stacked. create() leaves memory uninitialised, so the map
  // is filled with -1 before the view lets the dewarp code write into it.
  staticDewarpMap_.create(lensCount_ * height_, width_, CV_32FC2);
  staticDewarpMap_.setTo(cv::Scalar::all(-1));
  stillwake::MapView view{staticDewarpMap_.ptr<float>(), staticDewarpMap_.rows, staticDewarpMap_.cols,
                          staticDewarpMap_.cols};
  // Two separate lens images are described as one picture side by side: two textures 2880 wide
  // count as 5760.
  stillwake::MultiStillwakeSystem::createStaticDewarpMap(
      lensOffset_, stillwake::Size(width_, height_),
      stillwake::Size(twoInputs ? textureWidth * 2 : textureWidth, textureHeight), Eigen::Quaterniond(0, 0, 0, -1),
      view, true);
  if (!asyncStitch_) return;
  queue_ = std::make_shared<brenk::DispatchQueue2>(2, "DynamicStitcher");
  queue_->overflowMode_ = 1;
  if (!queue_->SetPriority(10)) LOG(2) << "dynamicstitch set priority failed";
}

// Does the costly setup ahead of the first Process. Failures are not reported here; Process tries
// the same steps again, and IsInited shows whether the objects exist.
void StitcherImpl::SureInit(const std::shared_ptr<FrameTextureData>& frame) {
  if (refused_) return;
  const auto& sample0 = frame->GetTextureData(0).sample;
  void* context = sample0 && sample0->GetFrame() ? CudaUtil::CudaContextFromFrame(sample0->GetFrame().get()) : nullptr;
  if (context) cudaContext_ = context;
  CudaScope scope(context);
  InitCommon(frame->GetTextureDataCount() > 1, frame->GetTextureWidth(), frame->GetTextureHeight());
  auto input = InputOf(*frame, frame->GetSrcIdxTimed());
  {
    std::lock_guard<std::recursive_mutex> lock(blenderMutex_);
    SureInitBlender(*input);
  }
  const auto size = FrameSize(input->samples.empty() ? nullptr : input->samples[0]);
  SureInitStillwake(size.first, size.second);
}

bool StitcherImpl::Process(const std::shared_ptr<FrameTextureData>& frame, const zor::IdxTimed& time,
                           DynamicStitcher::Result& result) {
  const zor::Timer start = std::chrono::steady_clock::now();
  if (refused_) {
    LOG(3) << "dynamic stitcher refused its lens offset, frame not stitched";
    return false;
  }
  const std::shared_ptr<zor::MediaSample>& sample0 = frame->GetTextureData(0).sample;
  CHECK(frame->GetTextureData(0).sample->GetFrame() != nullptr);
  void* context = GetCudaContextFromSample(sample0);
  if (context) {
    if (cudaContext_ && cudaContext_ != context)
      LOG(2) << "frame cuda context changed, from " << cudaContext_ << " to:" << context;
  }
  // Being a destructor, this measures every return below it.
  struct CostLine {
    zor::Timer start;
    ~CostLine() {
      const double ms = ElapsedUs(start) / 1000.0;
      if (ms > 80.0) LOG(2) << "process cost: " << ms << "ms";
    }
  };
  CudaScope scope(context);
  if (context) cudaContext_ = context;
  CostLine cost{start};

  InitCommon(frame->GetTextureDataCount() > 1, frame->GetTextureWidth(), frame->GetTextureHeight());
  // The stabiliser interface has no change query: its state counts as unchanged.
  const bool stabilizerChanged = false;
  const zor::MediaSampleMeta meta = sample0->meta ? *sample0->meta : zor::MediaSampleMeta();
  // A repeated frame gets the cached maps and sends no task, so it does not advance the interval
  // counter either.
  if (IsRepeatFrame(meta, lastSampleMeta_) && lastResult_.uvMap && !stabilizerChanged) {
    result = lastResult_;
    return true;
  }
  auto input = InputOf(*frame, time);
  // Cleared first, so a frame stitched without stillwake does not carry the rotation of the one
  // before.
  stabQuat_.reset();
  const bool twoInputs = input->samples.size() > 1;
  cv::Mat left, right, alpha;
  if (!asyncStitch_) {
    if (!StillwakeAndBlenderToMap(input, left, right, alpha, stabQuat_)) return false;
  } else {
    const auto size = FrameSize(input->samples[0]);
    SureInitStillwake(size.first, size.second);
    const zor::Timer timer = std::chrono::steady_clock::now();
    if (stillwake_) {
      stabQuat_ = CalStillwakeMap(input->time, stillwakeMap_, &timer);
      // The worker may still read this map when the next frame rewrites stillwakeMap_, hence the
      // copy.
      input->stillwakeMap = stillwakeMap_.clone();
    }
    if (stitchInterval_ < 1) {
      SendAsyncTask(input);
    } else {
      // With an interval of 3, frames 0, 3 and 6 are sent and the others use the newest published
      // result. Counting from 0 makes sure the first frame is sent, which the wait below relies
      // on.
      const uint64_t n = frameCounter_++;
      if (n % static_cast<uint64_t>(stitchInterval_) == 0) SendAsyncTask(input);
    }
    std::shared_ptr<AsyncResult> published;
    {
      std::unique_lock<std::mutex> lock(resultMutex_);
      // Blocks only until the first result exists; after that the newest one is taken at once,
      // even if it belongs to an earlier frame.
      resultCond_.wait(lock, [this] { return resultReady_; });
      published = asyncResult_;
    }
    if (!published || !published->valid) return false;
    alpha = published->alpha;
    // Ready maps come from the template pass or from a stitch without stillwake and are used as
    // they are. An empty left map means the result holds flow, to be applied to this frame's
    // stillwake map.
    if (!published->leftMap.empty()) {
      left = published->leftMap;
      right = published->rightMap;
    } else if (!stillwake_) {
      // Stillwake went off since that stitch: its flow has no map of this frame to correct.
      LOG(3) << "newest seam flow is for stillwake maps, which are off: frame not stitched";
      return false;
    } else if (!StillwakeApplyToMapUpdaterAndGetMap(published->mapUpdater.get(), false, twoInputs, published->flowX,
                                                    published->flowY, left, right)) {
      return false;
    }
  }
  DynamicStitcher::Result out;
  out.uvMap = StitchUVMapFrom(left, right);
  out.alphaMap = StitchAlphaMapFrom(alpha);
  out.stabQuatFromStillwake = stabQuat_;
  result = out;
  // Stored only after success, so a frame that failed is stitched again when it returns instead of
  // counting as a repeat.
  lastSampleMeta_ = meta;
  lastResult_ = out;
  return true;
}

void StitcherImpl::SendAsyncTask(const std::shared_ptr<StitchInput>& input) {
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    // There is one slot: if B arrives before the worker has taken A, A is dropped and B is
    // stitched.
    pendingInput_ = input;
    inputReady_ = true;
  }
  queue_->AddAsyncTask([this] { RunTask(); });
}

void StitcherImpl::Publish(const std::shared_ptr<AsyncResult>& result) {
  std::lock_guard<std::mutex> lock(resultMutex_);
  asyncResult_ = result;
  resultReady_ = true;
  resultCond_.notify_one();
}

void StitcherImpl::RunTask() {
  std::shared_ptr<StitchInput> input;
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    // Two queued tasks can find a single input between them; the later one leaves here.
    if (!inputReady_) return;
    input = std::move(pendingInput_);
    pendingInput_.reset();
    inputReady_ = false;
  }
  ++tasksRun_;
  struct Finished {
    std::atomic<int>& n;
    ~Finished() { ++n; }
  } finished{tasksFinished_};
  {
    std::lock_guard<std::mutex> lock(stitchedMutex_);
    stitchedMs_.push_back(input->time.clipTimeMs);
  }
  const auto& frame0 = input->samples[0]->GetFrame();
  // A CUDA context is current per thread, so the push made in Process does not cover the worker.
  CudaScope scope(frame0 ? CudaUtil::CudaContextFromFrame(frame0.get()) : nullptr);
  bool first;
  {
    std::lock_guard<std::mutex> lock(resultMutex_);
    first = !resultReady_;
  }
  // Process is blocked until something is published, so the very first task offers a template
  // result before the slower stitch. If the blender fails, nothing is published yet and the result
  // at the end releases the waiter.
  if (first) {
    auto r0 = std::make_shared<AsyncResult>();
    {
      std::lock_guard<std::recursive_mutex> lock(blenderMutex_);
      const cv::Mat& templateMap = input->stillwakeMap.empty() ? staticDewarpMap_ : input->stillwakeMap;
      r0->valid = SureInitBlender(*input);
      if (r0->valid) GetTemplateStitchResult(templateMap, r0->leftMap, r0->rightMap, r0->alpha);
      // The blender's alpha is its own buffer, which later steps may rewrite: publish a copy.
      r0->alpha = r0->alpha.clone();
    }
    if (r0->valid) Publish(r0);
  }
  if (gfx_ && !gfx_->WaitFrameIdle(1000)) LOG(2) << "wait gfx idle timeout";
  auto r = std::make_shared<AsyncResult>();
  {
    std::lock_guard<std::recursive_mutex> lock(blenderMutex_);
    cv::Mat alpha;
    // With stillwake on, flow is published instead of maps, since the render thread may be at a
    // newer frame with another rotation by then.
    if (!input->stillwakeMap.empty()) {
      cv::Mat fx, fy;
      r->valid = BlenderToFlow(*input, fx, fy, alpha);
      if (r->valid) {
        r->mapUpdater = mapUpdater_;
        // Copies, because the blender may reuse its flow buffers for the next input while Process
        // reads these.
        r->flowX = fx.clone();
        r->flowY = fy.clone();
      }
    } else if (SureInitBlender(*input)) {
      const zor::Timer timer = std::chrono::steady_clock::now();
      if (perfTrace_) LOG(1) << "[stillwake&stitch] performance trace ==>";
      cv::Mat left, right;
      r->valid = SetFrameToBlender(*input, &timer);
      if (r->valid) GetMapFromBlender(input->samples.size() > 1, &left, &right, &alpha, &timer);
      if (perfTrace_) LOG(1) << "[stillwake&stitch] performance trace end ==<< total: " << ElapsedUs(timer) / 1000;
      r->leftMap = left.clone();
      r->rightMap = right.clone();
    }
    r->alpha = alpha.clone();
  }
  // Invalid results are published too; otherwise a Process waiting for the first one would never
  // wake.
  Publish(r);
}

}  // namespace kovrender
