/*
 * Takes decoded sample groups through a queue and turns them into textures for display. AddFrame()
 * queues a group, PrepareAndCheckUpdate() loads the front one, and Update() takes it out as the
 * presented group and sends the previous group's frames to a pool for reuse. An entry goes from
 * QUEUED through LOADING to LOADED. queueMutex_ guards the queue and poolMutex_ the pool; loading
 * runs with queueMutex_ released. Init() has to come first, because it supplies the loaders.
 */
#include "gl_video_texture.h"

#include <iomanip>
#include <string>

#include "llog.h"
#include "cuda_nv12_loader.h"
#include "iosurface_loader.h"
#include "media_texture.h"
#include "plane_loaders.h"
#include "repeat_frame.h"
#include "texture_loader.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#define QLOG(level) ::zor::LLogMessage("TraceableGLVideoTexture", __func__, __LINE__, (level)).self()
// The & binds more loosely than <<, so text streamed after the macro is collected before Voidify
// makes the branch void like the other one.
#define QCHECK(condition)                                                                          \
  (condition) ? (void)0                                                                            \
              : ::zor::detail::Voidify() &                                                         \
                    ::zor::LLogMessage(#condition, "TraceableGLVideoTexture", __func__, __LINE__).self()

namespace kovrender {

namespace {

using Samples = std::vector<std::shared_ptr<zor::MediaSample>>;

// Main samples first, then cutscene samples. Loading, repeats and recycling pair samples with
// textures by this position, so they must share the order.
Samples AllSamples(const zor::VideoSampleGroup& group) {
  Samples all = group.mainSamples;
  all.insert(all.end(), group.cutsceneSamples.begin(), group.cutsceneSamples.end());
  return all;
}

bool AnyLimited(const Samples& samples) {
  for (const auto& sample : samples) {
    if (sample && sample->GetFrame() && GLVideoTexture::IsLimitedHwBufferFormat(sample->GetFrame()->format)) {
      return true;
    }
  }
  return false;
}

// The main samples, or else the cutscene samples.
bool HasLimitedHwBuffer(const zor::VideoSampleGroup& group) {
  return AnyLimited(group.mainSamples) || AnyLimited(group.cutsceneSamples);
}

// a from the new group, b from the presented one.
bool IsSameSample(const zor::MediaSample& a, const zor::MediaSample& b) {
  const AVFrame* fa = a.GetFrame().get();
  const AVFrame* fb = b.GetFrame().get();
  // A format that needs the GPU wait is loaded again even when its metadata repeats.
  if (fa && GLVideoTexture::NeedsGpuCompletionWait(fa->format)) return false;
  if (!a.meta || !b.meta) return false;
  if (!IsRepeatFrame(*a.meta, *b.meta) || a.meta->auxInt2 != b.meta->auxInt2) return false;
  if (!fa || !fb) return false;
  if (fa->format != fb->format || fa->width != fb->width || fa->height != fb->height) {
    QLOG(2) << std::fixed << "a repeat frame has differnet format or size, frame " << a.meta->repeatKeyC << ", "
            << a.meta->cutsceneClipIndex << ", " << a.meta->srcTimeMs << "(size: " << fa->width << "x" << fa->height
            << ", format: %d" << fa->format << "vs size: " << fb->width << "x" << fb->height << ", format: %d"
            << fb->format << ")";
    return false;
  }
  return true;
}

// Pairs compared up to the first mismatch.
bool SameSamples(const Samples& a, const Samples& b) {
  // Indexes b by a's length, so the caller must compare the sizes first, as IsRepeatGroup() does.
  // Two empty lists count as the same.
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i] || !b[i] || !IsSameSample(*a[i], *b[i])) return false;
  }
  return true;
}

bool IsRepeatGroup(const zor::VideoSampleGroup& next, const zor::VideoSampleGroup& shown) {
  if (next.mainSamples.size() != shown.mainSamples.size() ||
      next.cutsceneSamples.size() != shown.cutsceneSamples.size()) {
    return false;
  }
  // Both lists are compared before the results are joined, so format warnings for cutscene samples
  // appear even if the main samples differ.
  const bool main = SameSamples(next.mainSamples, shown.mainSamples);
  const bool cutscene = SameSamples(next.cutsceneSamples, shown.cutsceneSamples);
  return main && cutscene;
}

}  // namespace

SampleFuture::~SampleFuture() {
  for (const auto& job : jobs) {
    if (job) job->CancelAsync();
  }
}

// Waits for every job even after one has failed, so that none is still running when frames are
// cleared. A single false result clears the GPU-friendly frame of all samples in the group, not
// just one.
void SampleFuture::Wait() {
  bool allDone = true;
  for (const auto& job : jobs) {
    job->WaitEnd();
    if (!brenk::AnyCast<bool>(job->GetResult().first)) allDone = false;
  }
  if (allDone) return;
  QCHECK(sampleGroup != nullptr);
  for (const auto& sample : AllSamples(*sampleGroup->GetSampleGroup())) {
    if (sample) sample->SetGpuFriendlyFrame(nullptr);
  }
}

bool GLVideoTexture::IsLimitedHwBufferFormat(int format) {
  // The other buffer kinds of small fixed pools have no value in this FFmpeg.
  return format == AV_PIX_FMT_MEDIACODEC;
}

bool GLVideoTexture::NeedsGpuCompletionWait(int /*format*/) {
  // Only buffer kinds that this FFmpeg has no value for need the wait.
  return false;
}

GLVideoTexture::GLVideoTexture(bool, uint64_t capacity)
    : capacity_(capacity),
      workers_(std::make_unique<ThreadPool>(4, "GLVideoTexture")),
      uploadRunner_(std::make_unique<brenk::JobWeaver>(1, "SamplerUploader")) {
  uploadRunner_->idleTimeoutMs_ = 3600000;
}

GLVideoTexture::~GLVideoTexture() {
  AbortQueue();
  uploadRunner_->Finish();
  uploadRunner_.reset();
  // Goes before the pool is emptied, because the tasks look up their entry in framePool_ and fail
  // a check if it is missing.
  workers_.reset();
  {
    std::lock_guard<std::mutex> lock(poolMutex_);
    framePool_.clear();
  }
  presented_.reset();
  queue_.clear();
  // Released after the frames, whose owner field points at a loader without keeping it alive.
  loaders_.clear();
}

bool GLVideoTexture::Init(Torvik::AppContext* appContext) {
  appContext_ = appContext;
  // Emptied first so that a second Init() does not list each loader twice.
  loaders_.clear();
  InitTextureLoaders(appContext);
  return appContext_ != nullptr;
}

// The order is a priority: LoadFrames() takes the first loader that accepts a sample and yields a
// frame.
void GLVideoTexture::InitTextureLoaders(Torvik::AppContext* appContext) {
  loaders_.push_back(std::make_shared<IOSurfaceTextureLoader>(appContext, false));
  loaders_.push_back(std::make_shared<CudaNV12TextureLoader>(appContext, false));
  loaders_.push_back(std::make_shared<Nv12TextureLoader>(appContext, false));
  loaders_.push_back(std::make_shared<Yuv420pTextureLoader>(appContext, false, Yuv420pTextureLoader::YUV420));
  loaders_.push_back(std::make_shared<Yuv420pTextureLoader>(appContext, false, Yuv420pTextureLoader::YUV422));
  loaders_.push_back(std::make_shared<Yuv420pTextureLoader>(appContext, false, Yuv420pTextureLoader::YUV444));
  loaders_.push_back(std::make_shared<RgbTextureLoader>(appContext, false));
}

// The future made here has no jobs, so its Wait() returns at once and never needs a sample group.
std::shared_ptr<SampleFuture> GLVideoTexture::MakeStageFuture(const std::shared_ptr<MediaTextureGroup>&) {
  return std::make_shared<SampleFuture>();
}

void GLVideoTexture::SetQueueMode(QueueMode mode) {
  QLOG(1) << "set queue mode: " << (mode == FIFO ? "FIFO" : "MAILBOX");
  queueMode_ = mode;
}

void GLVideoTexture::SetEnableStageFrame(bool enable) {
  QLOG(1) << "set enableStageFrame : " << (enable ? "true" : "false");
  enableStageFrame_ = enable;
}

// Can block the caller, as AddFrame() does in FIFO mode.
void GLVideoTexture::QueueFrame(const std::shared_ptr<zor::VideoSampleGroup>& group) {
  if (!group) return;
  AddFrame(std::make_shared<MediaTextureGroup>(group));
}

// The caller must hold queueMutex_. Entries without a sample group are skipped, and an empty queue
// gives true.
bool GLVideoTexture::allLimitedLocked() const {
  for (const Entry& entry : queue_) {
    const auto& media = std::get<0>(entry);
    if (!media || !media->GetSampleGroup()) continue;
    if (!HasLimitedHwBuffer(*media->GetSampleGroup())) return false;
  }
  return true;
}

bool GLVideoTexture::AllSampleAreLimitedHwBufferInQueue() const {
  // std::mutex must not be locked twice by one thread, so AddFrame(), which already holds it,
  // calls allLimitedLocked() directly.
  std::lock_guard<std::mutex> lock(queueMutex_);
  return allLimitedLocked();
}

// When there is no room, FIFO blocks until a place is free or the queue is aborted. MAILBOX never
// waits: it drops an older group that has not started loading, or else the new one.
void GLVideoTexture::AddFrame(const std::shared_ptr<MediaTextureGroup>& group) {
  if (!group) return;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (aborted_) return;
  }
  QCHECK(group->GetSampleGroup() != nullptr) << "sample != nullptr";
  if (group->GetSampleGroup()->mainSamples.empty()) return;
  // Built without the lock, so making the stage future does not hold up the queue. The abort flag
  // is therefore tested again further down.
  Entry entry{group, enableStageFrame_ ? MakeStageFuture(group) : nullptr, QUEUED};

  std::unique_lock<std::mutex> lock(queueMutex_);
  // The presented group takes up a place too: with one presented and two queued, the count is 3.
  auto occupied = [this] { return (hasPresented_.load() ? 1u : 0u) + queue_.size(); };
  if (queueMode_ == FIFO) {
    queueCond_.wait(lock, [&] { return aborted_ || occupied() < capacity_; });
    if (aborted_) return;
  } else if (queueMode_ == MAILBOX) {
    int32_t limit = static_cast<int32_t>(capacity_);
    // A capacity of 2 becomes 3 unless the new group and all queued ones use limited buffers. With
    // one presented and one queued the count is 2: an ordinary group is simply added, while a
    // limited one has to push out the waiting entry.
    if (limit == 2 && !(HasLimitedHwBuffer(*group->GetSampleGroup()) && allLimitedLocked())) limit = 3;
    if (static_cast<int64_t>(occupied()) >= limit) {
      auto candidate = queue_.end();
      // A front that is loading or loaded must stay, because PrepareAndCheckUpdate() and Update()
      // rely on it. The entry behind it is dropped instead.
      if (!queue_.empty() && std::get<2>(queue_.front()) == QUEUED) {
        candidate = queue_.begin();
      } else if (queue_.size() >= 2) {
        candidate = std::next(queue_.begin());
      }
      // Nothing can be dropped, for example when the only entry is already LOADED, so the new
      // group is discarded.
      if (candidate == queue_.end() || std::get<2>(*candidate) != QUEUED) return;
      std::shared_ptr<SampleFuture> future = std::move(std::get<1>(*candidate));
      if (future) {
        for (const auto& job : future->jobs) job->CancelAsync();
      }
      queue_.erase(candidate);
    }
  } else {
    return;
  }
  queue_.push_back(std::move(entry));
  queueCond_.notify_all();
}

// Returns true when a loaded group waits at the front for Update(). A group that fails is dropped
// and the next one tried in the same call, so errorCode can report a failure even though the
// result is true.
bool GLVideoTexture::PrepareAndCheckUpdate(int* errorCode) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  if (errorCode) *errorCode = 0;
  while (!queue_.empty()) {
    // After a successful load the loop returns here and stops, so no second group is loaded until
    // Update() has taken the first.
    if (std::get<2>(queue_.front()) != QUEUED) break;
    std::shared_ptr<MediaTextureGroup> mediaGroup = std::get<0>(queue_.front());
    std::shared_ptr<SampleFuture> future = std::move(std::get<1>(queue_.front()));
    // Marked before the lock is released, which keeps MAILBOX mode from erasing the entry during
    // loading.
    std::get<2>(queue_.front()) = LOADING;
    lock.unlock();

    if (future) future->Wait();
    QCHECK(nullptr != mediaGroup->GetSampleGroup()) << "nullptr != input";
    const zor::VideoSampleGroup& input = *mediaGroup->GetSampleGroup();
    // presented_ is read here and written in Update() without a lock, so both calls belong on the
    // same thread.
    const bool repeat = presented_ && presented_->GetSampleGroup() && IsRepeatGroup(input, *presented_->GetSampleGroup());

    if (repeat) {
      std::vector<std::shared_ptr<MediaTexture>> textures = presented_->GetMediaTextures();
      lock.lock();
      // The lock was released in between, and the entry must still be at the front. Deinit()
      // empties the queue, so it must not run during this call.
      QCHECK(!queue_.empty());
      QCHECK(std::get<0>(queue_.front()) == mediaGroup);
      if (textures.empty()) {
        QLOG(1) << "drop one sample group because loading failed";
        queue_.pop_front();
        queueCond_.notify_all();
        continue;
      }
      mediaGroup->SetTextures(textures);
      const Samples next = AllSamples(input);
      const Samples shown = AllSamples(*presented_->GetSampleGroup());
      for (size_t i = 0; i < next.size() && i < shown.size(); ++i) {
        // The upload frames move along with the textures, because recycle() will later read them
        // from the group presented last.
        next[i]->SetGpuFriendlyFrame(shown[i]->GetGpuFriendlyFrame());
      }
      presentedSharesTextures_ = true;
      std::get<2>(queue_.front()) = LOADED;
      continue;
    }

    std::vector<std::shared_ptr<TextureFrame>> frames = LoadSampleGroup(input);
    QCHECK(this->appContext_) << "this->appContext";
    Torvik::Gfx* gfx = appContext_->gfx();
    gfx->ResetStateCache();
    lock.lock();
    QCHECK(!queue_.empty());
    QCHECK(std::get<0>(queue_.front()) == mediaGroup);
    // A failed LoadFrames() arrives as an empty list and gives code 1.
    const int code = CheckCurrTextureFramesNativeValid(frames);
    if (code == 0) {
      std::vector<std::shared_ptr<MediaTexture>> textures;
      for (const auto& frame : frames) {
        textures.push_back(std::make_shared<MediaTexture>(gfx, frame->GetWidth(), frame->GetHeight(), frame));
      }
      mediaGroup->SetTextures(textures);
      presentedSharesTextures_ = false;
      std::get<2>(queue_.front()) = LOADED;
    } else {
      QLOG(1) << "Drop one sample group because texture frames is invalid. ErrorCode is" << code;
      if (errorCode) *errorCode = code;
      queue_.pop_front();
      queueCond_.notify_all();
    }
  }
  // Gc() may wait for the GPU, so producers get the queue back in the meantime.
  lock.unlock();
  Gc();
  lock.lock();
  return !queue_.empty() && std::get<2>(queue_.front()) == LOADED;
}

std::vector<std::shared_ptr<TextureFrame>> GLVideoTexture::LoadSampleGroup(const zor::VideoSampleGroup& group) {
  const Samples samples = AllSamples(group);
  for (const auto& sample : samples) {
    QCHECK(sample && sample->GetFrame()) << "sample without a decoded frame";
    // -1 is AV_PIX_FMT_NONE, a frame whose pixel format was never set.
    CHECK_NE(sample->GetFrame()->format, -1);
  }
  return LoadFrames(samples);
}

// First matches pooled frames to samples, then creates frames for the rest, and only then loads
// them all. The result is all or nothing: if one sample finds no loader or fails to load, the list
// is empty, and frames taken from the pool are let go, not put back.
std::vector<std::shared_ptr<TextureFrame>> GLVideoTexture::LoadFrames(const Samples& samples) {
  std::vector<std::pair<std::shared_ptr<TextureFrame>, TextureLoader*>> slots(samples.size());
  {
    std::lock_guard<std::mutex> lock(poolMutex_);
    for (size_t i = 0; i < samples.size(); ++i) {
      for (auto it = framePool_.begin(); it != framePool_.end() && !slots[i].first; ++it) {
        // Only a frame the GPU has finished with may be overwritten. Gc() is what sets consumed.
        if (!it->consumed || it->awaitingGpu || !it->frame) continue;
        for (const auto& loader : loaders_) {
          // The owner test comes before the reuse test, so a loader judges only frames it created
          // itself.
          if (loader->CanLoadFrame(samples[i]) && it->frame->owner == loader.get() &&
              loader->CanResuseTextureFrame(it->frame, samples[i])) {
            slots[i] = {it->frame, loader.get()};
            break;
          }
        }
        if (slots[i].first) {
          // The break that follows also ends the pool loop, so ++it never runs on the erased
          // iterator.
          framePool_.erase(it);
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < samples.size(); ++i) {
    if (slots[i].first) continue;
    for (const auto& loader : loaders_) {
      if (!loader->CanLoadFrame(samples[i])) continue;
      std::shared_ptr<TextureFrame> frame = loader->CreateTextureFrame(samples[i]);
      // A loader that accepts the sample may still yield no frame; the next one is then tried.
      if (frame) {
        frame->owner = loader.get();
        slots[i] = {frame, loader.get()};
        break;
      }
    }
    if (!slots[i].first) return {};
  }
  std::vector<std::shared_ptr<TextureFrame>> frames;
  for (size_t i = 0; i < samples.size(); ++i) {
    // The index counts through the whole group: after two main samples, the first cutscene sample
    // gets index 2.
    if (!slots[i].second->LoadFrame(samples[i], slots[i].first, static_cast<int>(i))) return {};
    frames.push_back(slots[i].first);
  }
  return frames;
}

int GLVideoTexture::CheckCurrTextureFramesNativeValid(const std::vector<std::shared_ptr<TextureFrame>>& frames) {
  auto fail = [this](int code, const char* text) {
    // Logs at most 50 warnings in total, all codes together. The code is returned either way.
    if (warningCount_ < 50) {
      ::zor::LLogMessage("TraceableGLVideoTexture", "operator()", __LINE__, 2).self() << text;
      ++warningCount_;
    }
    return code;
  };
  if (frames.empty()) return fail(1, "Warning: current textureFrames are empty.");
  for (const auto& frame : frames) {
    if (!frame) return fail(2, "Warning: current texture frame is null.");
    // Tested before the native textures, so an empty size gives code 4 even if a native texture is
    // null as well.
    if (frame->GetWidth() <= 0 || frame->GetHeight() <= 0) {
      return fail(4, "Warning: current texture frame's size is zero or negative.");
    }
    for (const auto& native : frame->GetNativeTextures()) {
      if (!native) return fail(3, "Warning: current texture frame has null native tex.");
      if (native->NativeId() == 0) return fail(5, "Warning: current texture frame's native ID is zero, which is invalid.");
    }
  }
  return 0;
}

std::shared_ptr<MediaTextureGroup> GLVideoTexture::Update() {
  std::shared_ptr<MediaTextureGroup> result;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Call this only after PrepareAndCheckUpdate() has returned true; an empty queue or an
    // unloaded front fails the check.
    QCHECK(!queue_.empty() && std::get<2>(queue_.front()) == FrameLoadingState::LOADED);
    result = std::get<0>(queue_.front());
    queue_.pop_front();
    queueCond_.notify_all();
  }
  // Shared textures stay out of the pool because the new group still shows them. If B repeats A,
  // nothing is recycled when B arrives; when C comes with its own textures, they are recycled
  // through B.
  if (presented_ && !presentedSharesTextures_) recycle(presented_);
  presented_ = result;
  hasPresented_.exchange(true);
  return result;
}

void GLVideoTexture::recycle(const std::shared_ptr<MediaTextureGroup>& group) {
  const Samples samples = AllSamples(*group->GetSampleGroup());
  const std::vector<std::shared_ptr<MediaTexture>> textures = group->GetMediaTextures();
  // Textures are matched to samples by position, so the counts have to agree.
  CHECK_EQ(samples.size(), textures.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    std::shared_ptr<TextureFrame> frame = textures[i]->BackendFrame();
    if (!frame) continue;
    bool awaitingGpu = false;
    {
      std::lock_guard<std::mutex> lock(poolMutex_);
      std::shared_ptr<AVFrame> upload = samples[i]->GetGpuFriendlyFrame();
      awaitingGpu = upload && NeedsGpuCompletionWait(upload->format);
      // Enters as not consumed, so it cannot be reused until Gc() has seen the GPU finish. While
      // awaitingGpu is set, Gc() leaves the entry alone.
      framePool_.push_back(PoolEntry{frame, false, awaitingGpu});
    }
    if (!awaitingGpu || !workers_) continue;
    std::shared_ptr<zor::MediaSample> sample = samples[i];
    std::weak_ptr<TextureFrame> weak = frame;
    TextureFrame* raw = frame.get();
    // Capturing the sample keeps its upload buffer alive during the wait. The texture is held
    // weakly, and raw serves only to find the pool entry.
    workers_->enqueue([this, sample, weak, raw] {
      std::shared_ptr<TextureFrame> texture = weak.lock();
      QCHECK(texture != nullptr);
      // After a timeout the flag is still cleared. consumed stays false, so Gc() tests the frame
      // again.
      if (!texture->WaitConsumed(300)) QLOG(3) << "wait texture drawing complete failed";
      QCHECK(sample->GetGpuFriendlyFrame() != nullptr);
      // Locked only after the wait, so loading and Gc() can use the pool meanwhile.
      std::lock_guard<std::mutex> lock(poolMutex_);
      bool found = false;
      for (PoolEntry& entry : framePool_) {
        if (entry.frame.get() == raw) {
          entry.awaitingGpu = false;
          found = true;
        }
      }
      QCHECK(found) << "texture: " << static_cast<const void*>(raw);
    });
  }
}

// The first pass marks finished frames and drops surplus ones with a zero wait; the second waits
// for the oldest until the bound is met. With capacity 3 the bound is 6: of 8 frames with one
// finished, the first pass drops that one and the second waits for one more.
void GLVideoTexture::Gc() {
  std::lock_guard<std::mutex> lock(poolMutex_);
  const size_t bound = 2 * capacity_;
  for (auto it = framePool_.begin(); it != framePool_.end();) {
    if (!it->awaitingGpu && !it->consumed && it->frame->WaitConsumed(0)) it->consumed = true;
    if (it->consumed && framePool_.size() > bound) {
      it = framePool_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = framePool_.begin(); it != framePool_.end() && framePool_.size() > bound;) {
    // A worker task still has to find this entry, so it is passed over, and the pool may stay
    // above the bound.
    if (it->awaitingGpu) {
      ++it;
      continue;
    }
    // A frame that outlasts the wait is logged and dropped all the same.
    if (!it->frame->WaitConsumed(200)) QLOG(3) << "wait texture draw command complete failed";
    it = framePool_.erase(it);
  }
}

void GLVideoTexture::AbortQueue() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Set under the lock so that a producer in AddFrame() cannot miss it between testing the
    // condition and going to sleep. Init() does not clear it, so later groups are refused.
    aborted_ = true;
  }
  queueCond_.notify_all();
}

// Follows the destructor's order: release blocked producers, stop the workers, then drop frames,
// and loaders last. uploadRunner_ is left for the destructor.
void GLVideoTexture::Deinit() {
  AbortQueue();
  workers_.reset();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(poolMutex_);
    framePool_.clear();
  }
  presented_.reset();
  loaders_.clear();
}

// Only looks at the state; the loading itself happens in PrepareAndCheckUpdate().
bool GLVideoTexture::HasLoadedFront() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return !queue_.empty() && std::get<2>(queue_.front()) == LOADED;
}

// Counts entries in any state but not the presented group, unlike the count that AddFrame()
// compares with the capacity.
size_t GLVideoTexture::QueuedCount() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_.size();
}

// Includes frames that the GPU has not finished with yet.
size_t GLVideoTexture::PooledFrameCount() const {
  std::lock_guard<std::mutex> lock(poolMutex_);
  return framePool_.size();
}

}  // namespace kovrender
