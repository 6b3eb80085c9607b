// The video texture queue: decoded sample groups queued by a producer thread
// are loaded into texture frames on the render thread and presented as media
// texture groups; frames that leave the screen are pooled for reuse.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "Core/AppContext.h"
#include "Job.h"
#include "asset/video_sample_group.h"
#include "media_texture_group.h"
#include "texture_frame.h"
#include "thread_pool.h"

namespace kovrender {

class TextureLoader;

// The upload jobs of one queued group; their cancellation on destruction.
struct SampleFuture {
  ~SampleFuture();
  // Waits for every job; when one reported false, the group's samples drop
  // their GPU-friendly frames.
  void Wait();

  std::shared_ptr<MediaTextureGroup> sampleGroup;
  std::list<std::shared_ptr<brenk::Job>> jobs;
};

class GLVideoTexture {
 public:
  enum QueueMode : int32_t { MAILBOX = 0, FIFO = 1 };
  enum FrameLoadingState : int32_t { QUEUED = 0, LOADING = 1, LOADED = 2 };

  // The flag has no effect.
  GLVideoTexture(bool, uint64_t capacity);
  virtual ~GLVideoTexture();
  GLVideoTexture(const GLVideoTexture&) = delete;
  GLVideoTexture& operator=(const GLVideoTexture&) = delete;

  bool Init(Torvik::AppContext* appContext);
  void SetQueueMode(QueueMode mode);
  void SetEnableStageFrame(bool enable);
  // Producer thread; an empty group is ignored.
  void QueueFrame(const std::shared_ptr<zor::VideoSampleGroup>& group);
  // May block in FIFO mode until a slot frees or the queue is aborted.
  void AddFrame(const std::shared_ptr<MediaTextureGroup>& group);
  bool AllSampleAreLimitedHwBufferInQueue() const;
  // Render thread: loads queued groups until the front one is loaded. The
  // error code gets the validity code of the last group dropped.
  bool PrepareAndCheckUpdate(int* errorCode);
  // Render thread; only after PrepareAndCheckUpdate returned true.
  std::shared_ptr<MediaTextureGroup> Update();
  void AbortQueue();
  void Deinit();
  // Stored only.
  void SetSourceFlag(bool flag) { sourceFlag_ = flag; }

  // Whether the front entry is loaded, so that Update may be called.
  bool HasLoadedFront() const;
  // Queued entries and pooled frames, for owners that watch the queue.
  size_t QueuedCount() const;
  size_t PooledFrameCount() const;

  // Whether a decoder's output buffer is one of a small fixed pool.
  static bool IsLimitedHwBufferFormat(int format);
  // Whether a sample may be released only after the GPU has drawn with it.
  static bool NeedsGpuCompletionWait(int format);

 protected:
  // The loaders in probing order.
  virtual void InitTextureLoaders(Torvik::AppContext* appContext);
  // The stage future of a newly queued group: no group and no jobs. Upload
  // jobs posted to UploadRunner() go into its list.
  virtual std::shared_ptr<SampleFuture> MakeStageFuture(const std::shared_ptr<MediaTextureGroup>& group);
  brenk::JobWeaver* UploadRunner() { return uploadRunner_.get(); }
  std::vector<std::shared_ptr<TextureLoader>> loaders_;

 private:
  using Entry = std::tuple<std::shared_ptr<MediaTextureGroup>, std::shared_ptr<SampleFuture>, FrameLoadingState>;
  struct PoolEntry {
    std::shared_ptr<TextureFrame> frame;
    bool consumed = false;
    bool awaitingGpu = false;
  };

  bool allLimitedLocked() const;
  std::vector<std::shared_ptr<TextureFrame>> LoadSampleGroup(const zor::VideoSampleGroup& group);
  std::vector<std::shared_ptr<TextureFrame>> LoadFrames(const std::vector<std::shared_ptr<zor::MediaSample>>& samples);
  int CheckCurrTextureFramesNativeValid(const std::vector<std::shared_ptr<TextureFrame>>& frames);
  void Gc();
  void recycle(const std::shared_ptr<MediaTextureGroup>& group);

  bool aborted_ = false;
  QueueMode queueMode_ = MAILBOX;
  std::list<Entry> queue_;
  mutable std::mutex queueMutex_;
  std::condition_variable queueCond_;
  uint64_t capacity_;
  std::atomic<bool> hasPresented_{false};
  std::shared_ptr<MediaTextureGroup> presented_;
  bool presentedSharesTextures_ = false;
  int32_t warningCount_ = 0;
  std::list<PoolEntry> framePool_;
  mutable std::mutex poolMutex_;
  std::unique_ptr<ThreadPool> workers_;
  std::unique_ptr<brenk::JobWeaver> uploadRunner_;
  bool enableStageFrame_ = true;
  Torvik::AppContext* appContext_ = nullptr;
  bool sourceFlag_ = false;
};

}  // namespace kovrender
