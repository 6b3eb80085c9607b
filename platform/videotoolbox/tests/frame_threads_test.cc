// Asynchronous sessions over frame threads: one callback per accepted sample in decode
// order, pictures and times equal to a single-threaded software decode, pictures held
// by the threads given up at the end, on a mid-stream wait and on destruction.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "layer_media.h"

extern "C" int zvt_default_decoder_threads(void);

namespace {

using vttest::Decoded;
using vttest::OracleClip;
using vttest::Stream;

struct Session {
  Session(const Stream& s, int threads) {
    fmt = vttest::MakeFormat(s);
    VTDecompressionOutputCallbackRecord record = collector.Record();
    status = VTDecompressionSessionCreate(nullptr, fmt, nullptr, nullptr, &record, &session);
    if (status || threads <= 0) return;
    int32_t n = threads;
    CFNumberRef value = CFNumberCreate(nullptr, kCFNumberSInt32Type, &n);
    status = VTSessionSetProperty(session, kVTDecompressionPropertyKey_ThreadCount, value);
    CFRelease(value);
  }
  ~Session() {
    if (session) CFRelease(session);
    if (fmt) CFRelease(fmt);
  }
  // Sends packets [from, to) asynchronously, the refcon being the packet's index + 1.
  void Send(const Stream& s, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
      CMSampleBufferRef sample = vttest::MakeSample(s.packets[i].data, fmt, s.packets[i].pts, s.time_base);
      ASSERT_EQ(VTDecompressionSessionDecodeFrame(session, sample, kVTDecodeFrame_EnableAsynchronousDecompression,
                                                  (void*)(intptr_t)(i + 1), nullptr),
                0);
      CFRelease(sample);
    }
  }
  int32_t BeingDecoded() {
    CFTypeRef value = nullptr;
    int32_t n = -1;
    if (VTSessionCopyProperty(session, kVTDecompressionPropertyKey_NumberOfFramesBeingDecoded, nullptr, &value) == 0) {
      CFNumberGetValue((CFNumberRef)value, kCFNumberSInt32Type, &n);
      CFRelease(value);
    }
    return n;
  }
  CMVideoFormatDescriptionRef fmt = nullptr;
  vttest::Collector collector;
  VTDecompressionSessionRef session = nullptr;
  OSStatus status = 0;
};

// Releases what the collector retained; returns how many were delivered.
size_t Release(std::vector<Decoded> got) {
  for (auto& d : got)
    if (d.image) CVPixelBufferRelease(d.image);
  return got.size();
}

bool Load(const std::string& name, OracleClip* clip, Stream* s) {
  return vttest::LoadOracleClip(name, clip) && vttest::ReadVideo(clip->path, s);
}

// Each callback i is packet i's, with its time and the oracle's picture of that time.
void ExpectPictures(const Stream& s, const OracleClip& clip, const std::vector<Decoded>& got, size_t count) {
  std::map<int64_t, std::string> by_pts;
  for (const auto& sum : clip.sums) by_pts[sum.pts] = sum.md5;
  ASSERT_EQ(got.size(), count);
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(got[i].refcon, (intptr_t)(i + 1)) << "callbacks leave in decode order";
    EXPECT_FALSE(got[i].on_caller_thread);
    ASSERT_EQ(got[i].status, 0);
    ASSERT_NE(got[i].image, nullptr);
    EXPECT_EQ(got[i].pts_value, s.packets[i].pts * s.time_base.num);
    ASSERT_TRUE(by_pts.count(s.packets[i].pts));
    EXPECT_EQ(vttest::PictureMd5(got[i].image), by_pts[s.packets[i].pts]);
  }
}

struct ThreadCase {
  const char* clip;
  int threads;  // 0: the layer's default
};

class FrameThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(FrameThreads, PicturesAndTimesEqualTheSoftwareDecode) {
  OracleClip clip;
  Stream s;
  ASSERT_TRUE(Load(GetParam().clip, &clip, &s));
  ASSERT_EQ(clip.sums.size(), s.packets.size());
  Session session(s, GetParam().threads);
  ASSERT_EQ(session.status, 0);
  session.Send(s, 0, s.packets.size());
  ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session.session), 0);
  std::vector<Decoded> got = session.collector.Take();
  ExpectPictures(s, clip, got, s.packets.size());
  Release(std::move(got));
  EXPECT_EQ(session.BeingDecoded(), 0);
}

std::vector<ThreadCase> Cases() {
  std::vector<ThreadCase> cases;
  for (const char* clip : {"h264_high_b", "hevc8", "hevc10", "odd60", "vfr"})
    for (int threads : {1, 2, 0}) cases.push_back({clip, threads});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameThreads, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ThreadCase>& i) {
                           return std::string(i.param.clip) + "_" +
                                  (i.param.threads ? std::to_string(i.param.threads) + "threads" : "cores");
                         });

// Where a run of samples ends: each accepted sample is called back once, in order, with
// the oracle's picture, the pictures after a mid-stream wait included.
TEST(FrameThreadEnds, EverySampleIsDeliveredOnce) {
  OracleClip clip;
  Stream s;
  ASSERT_TRUE(Load("h264_high_b", &clip, &s));
  ASSERT_GT(s.packets.size(), 40u);
  const size_t cut = 31;  // inside the second group of pictures
  ASSERT_FALSE(s.packets[cut].key);
  enum End { kCut, kWaitInTheMiddle, kDestroyed };
  for (End end : {kCut, kWaitInTheMiddle, kDestroyed}) {
    SCOPED_TRACE(end == kCut ? "cut mid-GOP" : end == kWaitInTheMiddle ? "wait in the middle" : "destroyed");
    auto session = std::make_unique<Session>(s, 4);
    ASSERT_EQ(session->status, 0);
    size_t sent = end == kCut ? cut : s.packets.size();
    if (end == kWaitInTheMiddle) {
      session->Send(s, 0, cut);
      ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session->session), 0);
      EXPECT_EQ(Release(session->collector.Take()), cut) << "the wait gives up the held pictures";
      session->Send(s, cut, sent);
    } else {
      session->Send(s, 0, sent);
    }
    std::vector<Decoded> got;
    if (end == kDestroyed) {
      // The last reference goes without a wait or an invalidation, pictures still held.
      VTDecompressionSessionRef last = session->session;
      session->session = nullptr;
      CFRelease(last);
      got = session->collector.Take();
    } else {
      ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session->session), 0);
      got = session->collector.Take();
    }
    if (end == kWaitInTheMiddle) {
      ASSERT_EQ(got.size(), sent - cut);
      for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].refcon, (intptr_t)(cut + i + 1));
        ASSERT_EQ(got[i].status, 0);
        EXPECT_EQ(vttest::PictureMd5(got[i].image), [&] {
          for (const auto& sum : clip.sums)
            if (sum.pts == s.packets[cut + i].pts) return sum.md5;
          return std::string();
        }()) << "references survive the wait, sample "
             << cut + i;
      }
    } else {
      ExpectPictures(s, clip, got, sent);
    }
    Release(std::move(got));
  }
}

// The pictures led by an open key frame (an HEVC clean random access picture) refer to
// pictures before it: a wait just before that key frame, or the key frame decoded
// synchronously, leaves them decodable, as they are in one run.
TEST(FrameThreadEnds, PicturesLedByAnOpenKeyFrameSurviveAWait) {
  fftest::TempDir dir;
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=1", "-c:v", "libx265",
                                     "-tag:v", "hvc1", "-x265-params",
                                     "log-level=error:open-gop=1:keyint=8:min-keyint=8:bframes=3",
                                     dir.Path("open.mp4")}));
  Stream s;
  ASSERT_TRUE(vttest::ReadVideo(dir.Path("open.mp4"), &s));
  size_t cra = 1;  // the first key frame that leads pictures shown before it
  while (cra + 1 < s.packets.size() && !(s.packets[cra].key && s.packets[cra + 1].pts < s.packets[cra].pts))
    cra++;
  ASSERT_LT(cra + 1, s.packets.size());
  std::map<int64_t, std::shared_ptr<AVFrame>> by_pts;
  for (auto& f : vttest::SoftwareDecode(s)) by_pts[f->pts] = f;
  ASSERT_EQ(by_pts.size(), s.packets.size());
  for (bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous ? "key frame decoded synchronously" : "wait before the key frame");
    Session session(s, 4);
    ASSERT_EQ(session.status, 0);
    session.Send(s, 0, cra);
    if (synchronous) {
      CMSampleBufferRef sample =
          vttest::MakeSample(s.packets[cra].data, session.fmt, s.packets[cra].pts, s.time_base);
      ASSERT_EQ(VTDecompressionSessionDecodeFrame(session.session, sample, 0, (void*)(intptr_t)(cra + 1), nullptr),
                0);
      CFRelease(sample);
    } else {
      ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session.session), 0);
      session.Send(s, cra, cra + 1);
    }
    session.Send(s, cra + 1, s.packets.size());
    ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session.session), 0);
    std::vector<Decoded> got = session.collector.Take();
    ASSERT_EQ(got.size(), s.packets.size());
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_EQ(got[i].refcon, (intptr_t)(i + 1));
      EXPECT_EQ(got[i].status, 0) << "sample " << i;
      if (got[i].image) EXPECT_EQ(vttest::ComparePlanes(got[i].image, by_pts[s.packets[i].pts].get()), "") << i;
    }
    Release(std::move(got));
  }
}

// Pictures the frame threads hold until more samples come are not counted as being decoded,
// so a caller waiting for that count to drop sends more instead of waiting for ever.
TEST(FrameThreadCount, HeldPicturesAreNotBeingDecoded) {
  OracleClip clip;
  Stream s;
  ASSERT_TRUE(Load("hevc8", &clip, &s));
  Session session(s, 4);
  ASSERT_EQ(session.status, 0);
  session.Send(s, 0, 3);
  EXPECT_EQ(session.BeingDecoded(), 0);
  ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session.session), 0);
  EXPECT_EQ(Release(session.collector.Take()), 3u);

  CFTypeRef value = nullptr;
  ASSERT_EQ(VTSessionCopyProperty(session.session, kVTDecompressionPropertyKey_ThreadCount, nullptr, &value), 0);
  int32_t n = 0;
  CFNumberGetValue((CFNumberRef)value, kCFNumberSInt32Type, &n);
  CFRelease(value);
  EXPECT_EQ(n, 4);
  EXPECT_GE(zvt_default_decoder_threads(), 1);
  EXPECT_LE(zvt_default_decoder_threads(), 16);
}

// A caller woken by a callback must not still count that sample as being decoded, or it
// waits for a picture that only more input releases.
TEST(FrameThreadCount, ACalledBackSampleIsNoLongerBeingDecoded) {
  OracleClip clip;
  Stream s;
  ASSERT_TRUE(Load("h264_high_b", &clip, &s));
  struct Probe {
    VTDecompressionSessionRef session = nullptr;
    std::vector<int32_t> counts;
    static void Callback(void* self, void*, OSStatus, VTDecodeInfoFlags, CVImageBufferRef, CMTime, CMTime) {
      auto* p = static_cast<Probe*>(self);
      CFTypeRef value = nullptr;
      int32_t n = -1;
      if (VTSessionCopyProperty(p->session, kVTDecompressionPropertyKey_NumberOfFramesBeingDecoded, nullptr,
                                &value) == 0) {
        CFNumberGetValue((CFNumberRef)value, kCFNumberSInt32Type, &n);
        CFRelease(value);
      }
      p->counts.push_back(n);
    }
  } probe;
  CMVideoFormatDescriptionRef fmt = vttest::MakeFormat(s);
  VTDecompressionOutputCallbackRecord record = {&Probe::Callback, &probe};
  ASSERT_EQ(VTDecompressionSessionCreate(nullptr, fmt, nullptr, nullptr, &record, &probe.session), 0);
  for (size_t i = 0; i < 4; i++) {  // synchronous: each callback comes before the call returns
    CMSampleBufferRef sample = vttest::MakeSample(s.packets[i].data, fmt, s.packets[i].pts, s.time_base);
    ASSERT_EQ(VTDecompressionSessionDecodeFrame(probe.session, sample, 0, nullptr, nullptr), 0);
    CFRelease(sample);
  }
  EXPECT_EQ(probe.counts, std::vector<int32_t>(4, 0));
  CFRelease(probe.session);
  CFRelease(fmt);
}

// Buffers come back to the session's pool only once nobody holds them: pictures kept across
// many decodes keep their content and their own memory.
TEST(PixelBufferPool, HeldPicturesAreNeverReused) {
  OracleClip clip;
  Stream s;
  ASSERT_TRUE(Load("h264_high_b", &clip, &s));
  Session session(s, 0);
  ASSERT_EQ(session.status, 0);
  std::vector<Decoded> kept;
  std::set<const void*> released_planes;
  bool reused = false;
  for (size_t i = 0; i < s.packets.size(); i++) {
    session.Send(s, i, i + 1);
    if (i % 8 == 7) ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session.session), 0);
    for (auto& d : session.collector.Take()) {
      const void* plane = CVPixelBufferGetBaseAddressOfPlane(d.image, 0);
      reused |= released_planes.count(plane) > 0;
      if (d.refcon % 3 == 0) {
        kept.push_back(d);
      } else {
        released_planes.insert(plane);
        CVPixelBufferRelease(d.image);
      }
    }
  }
  ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session.session), 0);
  for (auto& d : session.collector.Take())
    if (d.refcon % 3 == 0) kept.push_back(d);
    else CVPixelBufferRelease(d.image);
  EXPECT_TRUE(reused) << "released buffers are handed out again";
  std::set<const void*> held;
  std::map<int64_t, std::string> by_pts;
  for (const auto& sum : clip.sums) by_pts[sum.pts] = sum.md5;
  for (auto& d : kept) {
    EXPECT_TRUE(held.insert(CVPixelBufferGetBaseAddressOfPlane(d.image, 0)).second) << "one memory per held buffer";
    EXPECT_EQ(vttest::PictureMd5(d.image), by_pts[s.packets[d.refcon - 1].pts]) << "sample " << d.refcon - 1;
    CVPixelBufferRelease(d.image);
  }
  EXPECT_EQ(kept.size(), s.packets.size() / 3);
}

TEST(PixelBufferPool, ReleasedBuffersAreHandedOutAgainNotCleared) {
  CFDictionaryRef attrs = vttest::MakeAttributes(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 64, 48);
  CVPixelBufferPoolRef pool = nullptr;
  ASSERT_EQ(CVPixelBufferPoolCreate(nullptr, nullptr, attrs, &pool), kCVReturnSuccess);
  CVPixelBufferRef a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &a), kCVReturnSuccess);
  uint8_t* plane = (uint8_t*)CVPixelBufferGetBaseAddressOfPlane(a, 0);
  plane[0] = 77;
  CVBufferSetAttachment(a, kCVImageBufferYCbCrMatrixKey, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVPixelBufferRelease(a);
  ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &b), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b, 0), plane);
  EXPECT_EQ(plane[0], 77) << "not cleared";
  EXPECT_EQ(CVBufferGetAttachment(b, kCVImageBufferYCbCrMatrixKey, nullptr), nullptr) << "attachments do not carry";
  ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &c), kCVReturnSuccess);
  EXPECT_NE(CVPixelBufferGetBaseAddressOfPlane(c, 0), plane) << "b is still held";
  CVPixelBufferPoolRelease(pool);  // the buffers keep their pool
  EXPECT_EQ(CVPixelBufferGetWidth(b), 64u);
  CVPixelBufferRelease(b);
  CVPixelBufferRelease(c);
  CFRelease(attrs);
}

}  // namespace
