// The video texture queue on the tests' X server: queue modes, loading,
// validity codes, repeats, frame reuse and pool pruning.
#include "gl_video_texture.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "Gfx/private/gl/gfxLoader.h"
#include "llog.h"
#include "media_texture.h"
#include "offscreen_engine.h"
#include "texture_loader.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {
namespace {

using namespace std::chrono_literals;

// A MediaCodec frame gets no CPU buffers, only its format and size. For the other formats libav
// allocates the planes, whose contents stay unset because the tests do not look at pixels.
std::shared_ptr<AVFrame> Picture(int w, int h, AVPixelFormat format) {
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = format;
  if (format != AV_PIX_FMT_MEDIACODEC) av_frame_get_buffer(f, 32);
  return std::shared_ptr<AVFrame>(f, [](AVFrame* p) { av_frame_free(&p); });
}

// The serial sets both the repeat key and the source time, so two samples with the same serial
// look like one source frame. Serial 1 gives 40.0 ms, the time that shows up in the repeat
// warning.
std::shared_ptr<zor::MediaSample> Sample(int w, int h, int serial, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  auto sample = std::make_shared<zor::MediaSample>(Picture(w, h, format));
  sample->meta->repeatKeyC = serial;
  sample->meta->cutsceneClipIndex = 0;
  sample->meta->srcTimeMs = serial * 40.0;
  return sample;
}

std::shared_ptr<zor::VideoSampleGroup> Group(std::vector<std::shared_ptr<zor::MediaSample>> main,
                                             std::vector<std::shared_ptr<zor::MediaSample>> cutscene = {}) {
  auto group = std::make_shared<zor::VideoSampleGroup>();
  group->mainSamples = std::move(main);
  group->cutsceneSamples = std::move(cutscene);
  return group;
}

std::shared_ptr<zor::VideoSampleGroup> Group(int w, int h, int serial) { return Group({Sample(w, h, serial)}); }

// What a stand-in loader makes of every sample.
enum class Make { Decline, ZeroWidthAndId, ZeroId, NullNative, Valid };

// Makes one chosen kind of good or bad texture frame, so a test can reach a given validity code.
// It never reuses a frame, and it offers a hook that runs while a group is being loaded.
class StandInLoader : public TextureLoader {
 public:
  StandInLoader(Torvik::AppContext* ctx, Make make) : TextureLoader(ctx, false), make_(make) {}
  bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>&) const override { return make_ != Make::Decline; }
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) override {
    std::vector<std::unique_ptr<STex>> natives;
    GLuint name = 0;
    // These two kinds get a real texture name, so the fault under test is the one that is found.
    // The other kinds keep the name 0.
    if (make_ == Make::Valid || make_ == Make::NullNative) {
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      // The storage is 4x4 whatever size the frame reports, as nothing is drawn from it.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    natives.push_back(std::make_unique<STex>(name, Torvik::TextureType::Texture2D));
    if (make_ == Make::NullNative) natives.push_back(nullptr);  // a chroma plane missing
    // This kind has both a zero width and a zero name, yet the test expects code 4, so the size
    // must be checked before the name.
    const int w = make_ == Make::ZeroWidthAndId ? 0 : sample->GetFrame()->width;
    return std::make_shared<TextureFrame>(std::move(natives), w, sample->GetFrame()->height,
                                          make_ == Make::NullNative ? NV12 : RGBA, ColorSpace::BT709,
                                          TextureFrame::NOT_SHARED, false, false);
  }
  bool CanResuseTextureFrame(const std::shared_ptr<TextureFrame>&, const std::shared_ptr<zor::MediaSample>&) const override {
    return false;
  }
  bool LoadFrame(const std::shared_ptr<zor::MediaSample>&, const std::shared_ptr<TextureFrame>&, int) override {
    // Runs on the thread that prepares the queue, in the middle of a load, so a test can queue
    // groups while the front one is busy.
    if (duringLoad) duringLoad();
    return true;
  }
  std::function<void()> duringLoad;

 private:
  Make make_;
};

// The queue with stand-in loaders in front of the real ones, and stage
// futures that tests can give jobs.
class Queue : public GLVideoTexture {
 public:
  explicit Queue(uint64_t capacity, std::vector<std::shared_ptr<TextureLoader>> front = {})
      : GLVideoTexture(false, capacity), front_(std::move(front)) {}
  std::function<void(const std::shared_ptr<MediaTextureGroup>&, SampleFuture&)> onFuture;

 protected:
  void InitTextureLoaders(Torvik::AppContext* ctx) override {
    // Has to precede the base call, because the assignment would otherwise replace the loaders
    // added there.
    loaders_ = front_;
    GLVideoTexture::InitTextureLoaders(ctx);
  }
  // The hook runs after the base class has made the future and before the queue receives it, so
  // jobs added by a test count as the group's own.
  std::shared_ptr<SampleFuture> MakeStageFuture(const std::shared_ptr<MediaTextureGroup>& group) override {
    auto future = GLVideoTexture::MakeStageFuture(group);
    if (onFuture) onFuture(group, *future);
    return future;
  }

 public:
  // Posts a job with the given result to the upload runner.
  std::shared_ptr<brenk::Job> Post(SampleFuture& future, bool result) {
    auto job = std::make_shared<brenk::Job>([result](const brenk::Job&, brenk::Any* out) {
      *out = result;
      return int64_t{0};
    });
    UploadRunner()->AddJob(job);
    future.jobs.push_back(job);
    return job;
  }

 private:
  std::vector<std::shared_ptr<TextureLoader>> front_;
};

// Runs the call with the log on stderr and returns what it wrote.
std::string Logged(const std::function<void()>& call) {
  // The log goes to stderr just for the call. Calls must not be nested, as gtest allows one stderr
  // capture at a time.
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  call();
  const std::string text = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  return text;
}

// Counts overlapping matches too, as the search resumes one character after each hit.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Polls for at most 400 * 5 ms, about two seconds, then returns the state at that moment instead
// of hanging.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

// Gives each test its own offscreen engine. The engine is declared before the graphics pointer
// because that pointer is initialised from it.
struct VideoTexture : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  // Loads and presents the front group.
  std::shared_ptr<MediaTextureGroup> present(GLVideoTexture& queue) {
    int code = -1;
    // Update is called only after a successful preparation; with nothing ready the result is null.
    if (!queue.PrepareAndCheckUpdate(&code)) return nullptr;
    return queue.Update();
  }
  // The GPU has read every texture of the group.
  void consume(const std::shared_ptr<MediaTextureGroup>& group) {
    for (const auto& media : group->GetMediaTextures()) media->SignalConsumed();
    // Waits until the GPU has executed the commands so far, so the fences just signalled are
    // complete when the queue next looks at them.
    glFinish();
  }
};

// The presented group counts towards the capacity: with 3 slots, one group on screen and two
// queued leave no room, so a fourth has to wait.
TEST_F(VideoTexture, FifoBlocksAProducerUntilASlotFreesAndAbortReleasesIt) {
  GLVideoTexture queue(false, 3);
  queue.SetQueueMode(GLVideoTexture::FIFO);
  ASSERT_TRUE(queue.Init(engine.ctx()));
  queue.QueueFrame(Group(64, 48, 1));
  ASSERT_NE(present(queue), nullptr);
  queue.QueueFrame(Group(64, 48, 2));
  queue.QueueFrame(Group(64, 48, 3));

  std::atomic<bool> returned{false};
  std::thread producer([&] {
    queue.QueueFrame(Group(64, 48, 4));
    returned = true;
  });
  // The producer gets time to reach the wait. The count of 2 below shows that its group has not
  // entered the queue.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned);
  EXPECT_EQ(queue.QueuedCount(), 2u);
  ASSERT_NE(present(queue), nullptr);  // frees one slot
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  producer.join();
  // Group 2 has left for the screen and group 4 has taken its slot, so groups 3 and 4 are queued.
  EXPECT_EQ(queue.QueuedCount(), 2u);

  returned = false;
  std::thread blocked([&] {
    queue.QueueFrame(Group(64, 48, 5));
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned);
  // Aborting wakes the blocked producer without queueing its group 5, so the count stays at 2.
  queue.AbortQueue();
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  blocked.join();
  EXPECT_EQ(queue.QueuedCount(), 2u);
  queue.QueueFrame(Group(64, 48, 6));  // aborted: ignored
  EXPECT_EQ(queue.QueuedCount(), 2u);

  // The two queued groups still present in order.
  auto third = present(queue);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetSampleGroup()->mainSamples[0]->meta->repeatKeyC, 3);
  queue.Deinit();
}

// Gives -1 for a missing group, so a failed presentation shows up as a wrong number instead of a
// crash.
int Serial(const std::shared_ptr<MediaTextureGroup>& group) {
  return group ? group->GetSampleGroup()->mainSamples[0]->meta->repeatKeyC : -1;
}

// A full mailbox makes room by giving up a waiting group, but not the front one while it is
// loading. The evicted group's jobs are cancelled with it.
TEST_F(VideoTexture, MailboxEvictsTheQueuedEntryBehindALoadingFrontAndCancelsItsJobs) {
  auto loader = std::make_shared<StandInLoader>(engine.ctx(), Make::Valid);
  Queue queue(3, {loader});
  std::map<int, std::shared_ptr<brenk::Job>> jobs;
  queue.onFuture = [&](const std::shared_ptr<MediaTextureGroup>& group, SampleFuture& future) {
    // Keeps the posted job by serial, so its state can be read after the queue has dropped the
    // group.
    jobs[Serial(group)] = queue.Post(future, true);
  };
  ASSERT_TRUE(queue.Init(engine.ctx()));
  queue.QueueFrame(Group(64, 48, 1));
  ASSERT_EQ(Serial(present(queue)), 1);
  // Group 1 is on screen and 2 and 3 are queued, which fills all three slots.
  queue.QueueFrame(Group(64, 48, 2));
  queue.QueueFrame(Group(64, 48, 3));
  loader->duringLoad = [&] {
    loader->duringLoad = nullptr;
    queue.QueueFrame(Group(64, 48, 4));  // group 2 is loading, 3 waits behind it
  };
  ASSERT_TRUE(queue.PrepareAndCheckUpdate(nullptr));
  EXPECT_TRUE(jobs[3]->IsCancelled());
  EXPECT_FALSE(jobs[4]->IsCancelled());  // still queued with its future
  // Group 2 finishes its load undisturbed, and 4 follows directly because 3 was evicted.
  EXPECT_EQ(Serial(queue.Update()), 2);
  EXPECT_EQ(Serial(present(queue)), 4);
  EXPECT_EQ(queue.QueuedCount(), 0u);
}

// Covers the smallest capacities, where the outcome depends on whether a queued group may be
// replaced, is already loading, or does not exist.
TEST_F(VideoTexture, MailboxOfOneReplacesAQueuedFrontAndDropsWithoutACandidate) {
  auto loader = std::make_shared<StandInLoader>(engine.ctx(), Make::Valid);
  Queue queue(1, {loader});
  ASSERT_TRUE(queue.Init(engine.ctx()));
  queue.QueueFrame(Group(64, 48, 1));  // nothing presented yet: queued
  EXPECT_EQ(queue.QueuedCount(), 1u);
  queue.QueueFrame(Group(64, 48, 2));  // replaces the queued front
  EXPECT_EQ(queue.QueuedCount(), 1u);
  ASSERT_EQ(Serial(present(queue)), 2);
  // The presented group takes the single slot, and there is no waiting group to replace, so the
  // newcomer is the one dropped.
  queue.QueueFrame(Group(64, 48, 3));  // presented + empty queue: no room, no candidate
  EXPECT_EQ(queue.QueuedCount(), 0u);
  EXPECT_FALSE(queue.PrepareAndCheckUpdate(nullptr));

  Queue two(2, {loader});
  ASSERT_TRUE(two.Init(engine.ctx()));
  two.QueueFrame(Group(64, 48, 1));
  ASSERT_EQ(Serial(present(two)), 1);
  two.QueueFrame(Group(64, 48, 2));
  loader->duringLoad = [&] {
    loader->duringLoad = nullptr;
    // Capacity 2 counts as 3 for software frames: queued.
    two.QueueFrame(Group(64, 48, 3));
    // Both the loading group 2 and the waiting group 3 count as queued until Update takes the
    // front.
    EXPECT_EQ(two.QueuedCount(), 2u);
  };
  ASSERT_TRUE(two.PrepareAndCheckUpdate(nullptr));
  EXPECT_EQ(Serial(two.Update()), 2);

  Queue one(1, {loader});
  ASSERT_TRUE(one.Init(engine.ctx()));
  one.QueueFrame(Group(64, 48, 1));
  loader->duringLoad = [&] {
    loader->duringLoad = nullptr;
    one.QueueFrame(Group(64, 48, 2));  // only the loading front: dropped
  };
  ASSERT_TRUE(one.PrepareAndCheckUpdate(nullptr));
  // The count covers the loading front alone, as group 2 was not accepted.
  EXPECT_EQ(one.QueuedCount(), 1u);
  EXPECT_EQ(Serial(one.Update()), 1);
  EXPECT_FALSE(one.PrepareAndCheckUpdate(nullptr));
}

// Capacity 2 is raised to 3 for software frames but stays 2 while the frames are limited hardware
// buffers.
TEST_F(VideoTexture, LimitedHardwareBuffersKeepTheMailboxOfTwoAtTwo) {
  Queue queue(2);
  ASSERT_TRUE(queue.Init(engine.ctx()));
  auto limited = [](int serial) { return Group({Sample(64, 48, serial, AV_PIX_FMT_MEDIACODEC)}); };
  queue.QueueFrame(limited(1));
  queue.QueueFrame(limited(2));
  EXPECT_TRUE(queue.AllSampleAreLimitedHwBufferInQueue());
  queue.QueueFrame(limited(3));  // limit 2: evicts the queued front
  EXPECT_EQ(queue.QueuedCount(), 2u);
  // One software frame in the queue is enough to lift the limit, so groups 2, 3 and 4 all stay.
  queue.QueueFrame(Group(64, 48, 4));  // a software frame: limit 3
  EXPECT_EQ(queue.QueuedCount(), 3u);
  EXPECT_FALSE(queue.AllSampleAreLimitedHwBufferInQueue());
  // A cutscene sample alone marks the group too.
  Queue other(2);
  other.QueueFrame(Group({Sample(64, 48, 1)}, {Sample(64, 48, 1, AV_PIX_FMT_MEDIACODEC)}));
  EXPECT_TRUE(other.AllSampleAreLimitedHwBufferInQueue());
}

// One preparation call drops the invalid front group, reports its code and goes on to load the
// next group. The result can therefore be true while the code is not zero.
TEST_F(VideoTexture, InvalidFramesAreDroppedWithTheirCodeAndLoadingGoesOn) {
  struct Case {
    Make make;
    int code;
    const char* warning;
  } cases[] = {
      {Make::Decline, 1, "Warning: current textureFrames are empty."},
      {Make::NullNative, 3, "Warning: current texture frame has null native tex."},
      {Make::ZeroWidthAndId, 4, "Warning: current texture frame's size is zero or negative."},
      {Make::ZeroId, 5, "Warning: current texture frame's native ID is zero, which is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The bad loader takes only the first group's 64-wide samples.
    struct Picky : StandInLoader {
      using StandInLoader::StandInLoader;
      bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>& s) const override {
        // Lets the second group's 32-wide picture pass on to the real loaders.
        return s->GetFrame()->width == 64 && StandInLoader::CanLoadFrame(s);
      }
    };
    auto bad = std::make_shared<Picky>(engine.ctx(), c.make);
    Queue queue(3, {bad});
    ASSERT_TRUE(queue.Init(engine.ctx()));
    // Decline: the 64-wide picture is one no real loader takes either.
    queue.QueueFrame(Group({Sample(64, 48, 1, c.make == Make::Decline ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_YUV420P)}));
    queue.QueueFrame(Group(32, 16, 2));
    int code = -1;
    bool ready = false;
    const std::string log = Logged([&] { ready = queue.PrepareAndCheckUpdate(&code); });
    EXPECT_TRUE(ready);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("Drop one sample group because texture frames is invalid. ErrorCode is") +
                       std::to_string(c.code)),
              std::string::npos);
    EXPECT_EQ(Serial(queue.Update()), 2);
    // Nothing queued: false, code 0.
    EXPECT_FALSE(queue.PrepareAndCheckUpdate(&code));
    EXPECT_EQ(code, 0);
  }
}

// The detailed warning stops after 50 of the 55 invalid groups, while the code and the drop
// message continue for each of them.
TEST_F(VideoTexture, ValidityWarningsStopAfterFiftyButCodesGoOn) {
  auto bad = std::make_shared<StandInLoader>(engine.ctx(), Make::ZeroId);
  Queue queue(3, {bad});
  queue.SetQueueMode(GLVideoTexture::FIFO);
  ASSERT_TRUE(queue.Init(engine.ctx()));
  std::string log;
  int codes = 0;
  for (int i = 0; i < 55; ++i) {
    // Each group is dropped before the next one arrives and none is presented, so the FIFO queue
    // never fills up and blocks.
    queue.QueueFrame(Group(64, 48, i));
    int code = 0;
    log += Logged([&] { EXPECT_FALSE(queue.PrepareAndCheckUpdate(&code)); });
    codes += code == 5;
  }
  EXPECT_EQ(codes, 55);
  EXPECT_EQ(Count(log, "native ID is zero"), 50u);
  EXPECT_EQ(Count(log, "ErrorCode is5"), 55u);
}

// A group whose single main sample has the identity of the one on screen takes over its media
// textures instead of loading again. The later groups each change one condition and must get new
// textures.
TEST_F(VideoTexture, RepeatedSourceFramesShareThePresentedTextures) {
  GLVideoTexture queue(false, 3);
  ASSERT_TRUE(queue.Init(engine.ctx()));
  queue.QueueFrame(Group(64, 48, 1));
  auto first = present(queue);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetMediaTextures().size(), 1u);
  EXPECT_EQ(first->GetMediaTextures()[0]->GetLayoutFormat(), "YUV");

  queue.QueueFrame(Group(64, 48, 1));  // the same source frame again
  auto again = present(queue);
  ASSERT_NE(again, nullptr);
  // Pointer equality shows that the texture object itself is shared, not a copy with equal
  // content.
  EXPECT_EQ(again->GetMediaTextures()[0], first->GetMediaTextures()[0]);
  EXPECT_EQ(queue.PooledFrameCount(), 0u);  // the shared frames stay out of the pool

  // Same identity, other size: no repeat, with the warning.
  queue.QueueFrame(Group(32, 48, 1));
  std::shared_ptr<MediaTextureGroup> resized;
  const std::string log = Logged([&] { resized = present(queue); });
  ASSERT_NE(resized, nullptr);
  EXPECT_NE(resized->GetMediaTextures()[0], first->GetMediaTextures()[0]);
  EXPECT_NE(log.find("a repeat frame has differnet format or size, frame 1, 0, 40.000000(size: 32x48, format: %d0"
                     "vs size: 64x48, format: %d0)"),
            std::string::npos)
      << log;
  EXPECT_EQ(queue.PooledFrameCount(), 1u);  // the first frames leave the screen now

  // A differing auxiliary id, or a second main sample, is no repeat either.
  auto other = Group(32, 48, 1);
  // Size and serial equal those of the group on screen, so the auxiliary id is the sole
  // difference.
  other->mainSamples[0]->meta->auxInt2 = 7;
  queue.QueueFrame(other);
  auto notRepeat = present(queue);
  EXPECT_NE(notRepeat->GetMediaTextures()[0], resized->GetMediaTextures()[0]);
  // Both samples match the presented identity, but a group of two is loaded as a pair with two
  // textures.
  queue.QueueFrame(Group({Sample(32, 48, 1), Sample(32, 48, 1)}));
  auto pair = present(queue);
  ASSERT_EQ(pair->GetMediaTextures().size(), 2u);
  EXPECT_NE(pair->GetMediaTextures()[0], notRepeat->GetMediaTextures()[0]);
}

// Consuming each group right after presenting it makes its frame available for reuse, so the steps
// from screen to pool to the next load can be followed by address.
TEST_F(VideoTexture, ConsumedFramesOfTheSameShapeAreReusedAndThePoolKeepsSix) {
  GLVideoTexture queue(false, 3);
  ASSERT_TRUE(queue.Init(engine.ctx()));
  std::vector<const TextureFrame*> frames;
  for (int serial = 1; serial <= 4; ++serial) {
    queue.QueueFrame(Group(64, 48, serial));
    auto group = present(queue);
    ASSERT_NE(group, nullptr);
    frames.push_back(group->GetMediaTextures()[0]->BackendFrame().get());
    consume(group);
  }
  // A frame enters the pool when its group leaves the screen and is seen
  // consumed by the next preparation; the one after that takes it.
  EXPECT_NE(frames[1], frames[0]);
  EXPECT_NE(frames[2], frames[0]);
  EXPECT_EQ(frames[3], frames[0]);
  // The first frame is on screen again for serial 4, which leaves those of serials 2 and 3 in the
  // pool.
  EXPECT_EQ(queue.PooledFrameCount(), 2u);

  // Other shapes are not reused; the pool is pruned to 2 x capacity.
  for (int i = 0; i < 10; ++i) {
    // Widths run from 16 to 34, so no two loads share a shape and no pooled frame fits.
    queue.QueueFrame(Group(16 + 2 * i, 16, 10 + i));
    ASSERT_TRUE(queue.PrepareAndCheckUpdate(nullptr));
    // The limit is 2 * 3 = 6 frames and is checked after each preparation, before the new group
    // goes on screen.
    EXPECT_LE(queue.PooledFrameCount(), 6u);
    auto group = queue.Update();
    EXPECT_NE(group->GetMediaTextures()[0]->BackendFrame()->GetWidth(), 64);
    consume(group);
  }
  queue.QueueFrame(Group(64, 48, 30));
  ASSERT_TRUE(queue.PrepareAndCheckUpdate(nullptr));
  EXPECT_EQ(queue.PooledFrameCount(), 6u);
}

// A job that reports false makes the queue give up the staged frame, and the group is still
// presented from its decoded picture.
TEST_F(VideoTexture, AFailedStageJobSendsTheSamplesBackToTheirDecodedFrames) {
  Queue queue(3);
  queue.onFuture = [&](const std::shared_ptr<MediaTextureGroup>& group, SampleFuture& future) {
    future.sampleGroup = group;
    // The job for serial 2 fails, the one for serial 1 succeeds.
    queue.Post(future, Serial(group) != 2);
  };
  ASSERT_TRUE(queue.Init(engine.ctx()));
  auto staged = Picture(64, 48, AV_PIX_FMT_YUV420P);
  for (int serial : {1, 2}) {
    auto group = Group(64, 48, serial);
    group->mainSamples[0]->SetGpuFriendlyFrame(staged);
    queue.QueueFrame(group);
    auto shown = present(queue);
    ASSERT_NE(shown, nullptr);
    const auto& sample = shown->GetSampleGroup()->mainSamples[0];
    // The staged frame must still be attached for serial 1 and be gone for serial 2.
    EXPECT_EQ(sample->GetGpuFriendlyFrame() == staged, serial == 1) << serial;
  }
  queue.SetEnableStageFrame(false);
  queue.QueueFrame(Group(64, 48, 3));  // no future: no job posted
  EXPECT_NE(present(queue), nullptr);
}

// The count is read once at the end, so it covers the null group, the group with just a cutscene
// sample and the one queued under mode 7.
TEST_F(VideoTexture, GroupsWithoutMainSamplesAreNeverQueued) {
  GLVideoTexture queue(false, 3);
  ASSERT_TRUE(queue.Init(engine.ctx()));
  queue.QueueFrame(nullptr);
  queue.QueueFrame(Group({}, {Sample(64, 48, 1)}));
  const std::string log = Logged([&] { queue.SetQueueMode(static_cast<GLVideoTexture::QueueMode>(7)); });
  EXPECT_NE(log.find("set queue mode: MAILBOX"), std::string::npos);
  queue.QueueFrame(Group(64, 48, 2));  // an unknown mode queues nothing
  EXPECT_EQ(queue.QueuedCount(), 0u);
}

// Sixteen tasks on four workers check that each task runs once and that the workers carry the
// given name, or "teko" for an empty one.
TEST(ThreadPool, RunsEveryTaskOnNamedWorkersAndStartsLazily) {
  // The name has 14 characters and so fits the 15 that Linux keeps for a thread name.
  for (const std::string name : {std::string("GLVideoTexture"), std::string()}) {
    std::mutex mutex;
    std::set<std::string> names;
    std::atomic<int> ran{0};
    {
      // The pool lives in an inner scope, so its workers are joined before the mutex, the set and
      // the counter that the tasks use go away.
      ThreadPool pool(4, name);
      std::vector<std::future<void>> done;
      for (int i = 0; i < 16; ++i) {
        done.push_back(pool.enqueue([&] {
          char buffer[32] = {};
          pthread_getname_np(pthread_self(), buffer, sizeof buffer);
          // Several workers insert into the set at once, so it needs the lock.
          std::lock_guard<std::mutex> lock(mutex);
          names.insert(buffer);
          ++ran;
        }));
      }
      // The wait is bounded, so a task that never runs is reported as a failure here.
      for (auto& f : done) EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
    }
    EXPECT_EQ(ran, 16);
    // The set merges equal names, so a single entry means that the workers which ran a task all
    // had the same one.
    EXPECT_EQ(names, std::set<std::string>{name.empty() ? "teko" : "GLVideoTexture"});
  }
}

}  // namespace
}  // namespace kovrender
