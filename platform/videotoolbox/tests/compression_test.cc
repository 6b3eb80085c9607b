// Compression sessions: samples carry their frame's time and reference, key frames,
// parameter sets in the format description, and decode again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "layer_media.h"

extern "C" {
#include <libavcodec/avcodec.h>

// Declared by hand for the last test. The argument is the output refcon given to
// VTCompressionSessionCreate, and it selects which sessions to invalidate.
void zvt_compression_invalidate_sessions_of(const void* output_refcon);
}

namespace {

// What one callback delivered. refcon is the frame's own value as an integer, and sample is a
// reference the Sink owns, or null when the callback brought none.
struct Encoded {
  OSStatus status;
  intptr_t refcon;
  CMSampleBufferRef sample;
};

// Collects callbacks for one output. Its address is the session's output refcon, so it has to
// outlive the session's last callback. It owns the samples in items, so a copied list must not
// release them again.
struct Sink {
  std::mutex mu;
  std::vector<Encoded> items;
  ~Sink() {
    for (auto& e : items)
      if (e.sample) CFRelease(e.sample);
  }
  // The session passes back the Sink as the first argument and the frame's value as the second.
  // The sample is retained because the tests read it long after the callback has returned.
  static void Callback(void* self, void* refcon, OSStatus status, VTEncodeInfoFlags, CMSampleBufferRef sample) {
    auto* s = static_cast<Sink*>(self);
    std::lock_guard<std::mutex> lock(s->mu);
    s->items.push_back({status, (intptr_t)refcon, sample ? (CMSampleBufferRef)CFRetain(sample) : nullptr});
  }
};

// A moving gradient in a pool buffer of the session.
CVPixelBufferRef Picture(VTCompressionSessionRef session, int index) {
  // Drawing into the session's own pool gives the encoder buffers of the layout it chose. The
  // caller gets a reference to release, or null when there is no pool or no buffer.
  CVPixelBufferPoolRef pool = VTCompressionSessionGetPixelBufferPool(session);
  CVPixelBufferRef pb = nullptr;
  if (!pool || CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &pb)) return nullptr;
  for (size_t p = 0; p < CVPixelBufferGetPlaneCount(pb); p++) {
    auto* base = (uint8_t*)CVPixelBufferGetBaseAddressOfPlane(pb, p);
    size_t stride = CVPixelBufferGetBytesPerRowOfPlane(pb, p);
    // Fills the whole stride, padding included. Plane 0 changes with index and wraps at 256: x 63,
    // y 47, index 11 gives 189 + 47 + 55 = 291, stored as 35. The other planes ignore index, so
    // only plane 0 moves between frames.
    for (size_t y = 0; y < CVPixelBufferGetHeightOfPlane(pb, p); y++)
      for (size_t x = 0; x < stride; x++) base[y * stride + x] = (uint8_t)(p ? 128 + (x % 7) : x * 3 + y + index * 5);
  }
  return pb;
}

// A sample is sync unless its first attachment dictionary says NotSync is true. Passing false asks
// for no array to be created, so a sample without attachments reads as sync.
bool IsSync(CMSampleBufferRef sample) {
  CFArrayRef att = CMSampleBufferGetSampleAttachmentsArray(sample, false);
  CFDictionaryRef d = att ? (CFDictionaryRef)CFArrayGetValueAtIndex(att, 0) : nullptr;
  return !(d && CFBooleanGetValue((CFBooleanRef)CFDictionaryGetValue(d, kCMSampleAttachmentKey_NotSync)));
}

// One codec to encode with, and the FFmpeg decoder that has to accept the result. The name becomes
// the test's suffix.
struct EncodeCase {
  const char* name;
  CMVideoCodecType type;
  AVCodecID check_with;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

// Encodes twelve pictures, then checks the samples in three passes: times and references, the
// format description, and a full decode by FFmpeg. The format description comes first in the
// decode because its parameter sets tell the decoder how to start.
TEST_P(EncodeTable, SamplesKeepTimesAndReferencesAndDecode) {
  const EncodeCase& c = GetParam();
  Sink sink;
  VTCompressionSessionRef session = nullptr;
  ASSERT_EQ(VTCompressionSessionCreate(nullptr, 64, 48, c.type, nullptr, nullptr, nullptr, &Sink::Callback, &sink,
                                       &session),
            0);
  int32_t gop = 5;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &gop);
  // JPEG and ProRes code each picture on its own, so a key frame interval means nothing to them
  // and is not set.
  if (c.type != kCMVideoCodecType_JPEG && c.type != kCMVideoCodecType_AppleProRes422)
    EXPECT_EQ(VTSessionSetProperty(session, kVTCompressionPropertyKey_MaxKeyFrameInterval, n), 0);
  CFRelease(n);
  EXPECT_EQ(VTSessionSetProperty(session, CFSTR("RealTime"), kCFBooleanTrue), 0);
  // An unknown key has to be reported, not ignored, so callers can tell which settings took
  // effect.
  EXPECT_EQ(VTSessionSetProperty(session, CFSTR("NoSuchProperty"), kCFBooleanTrue), kVTPropertyNotSupportedErr);
  ASSERT_EQ(VTCompressionSessionPrepareToEncodeFrames(session), 0);
  const int kFrames = 12;
  for (int i = 0; i < kFrames; i++) {
    CVPixelBufferRef pb = Picture(session, i);
    ASSERT_NE(pb, nullptr);
    // Times step by 1001/30000 s from an offset of 1234, so frame 3 has 1234 + 3003 = 4237. An
    // encoder that restarts times at zero or rounds them to another timescale fails. The refcon
    // 100 + i names the frame when samples come back out of order.
    ASSERT_EQ(VTCompressionSessionEncodeFrame(session, pb, CMTimeMake(1234 + 1001 * i, 30000), kCMTimeInvalid,
                                              nullptr, (void*)(intptr_t)(100 + i), nullptr),
              0);
    // The test's reference goes right after submission, so an encoder that delays the frame needs
    // its own hold on the picture.
    CVPixelBufferRelease(pb);
  }
  // Flushes the frames the encoder still holds. It has to come before invalidation, or the count
  // below would fall short.
  ASSERT_EQ(VTCompressionSessionCompleteFrames(session, kCMTimeIndefinite), 0);
  VTCompressionSessionInvalidate(session);
  CFRelease(session);

  ASSERT_EQ(sink.items.size(), (size_t)kFrames);
  CMTime last_dts = kCMTimeInvalid;
  // Samples arrive in decode order, so the refcon, not the position in the list, tells which frame
  // each one is: refcon 103 is frame 3 and must carry time 4237.
  for (auto& e : sink.items) {
    ASSERT_EQ(e.status, 0);
    ASSERT_NE(e.sample, nullptr);
    int i = (int)(e.refcon - 100);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, kFrames);
    CMTime pts = CMSampleBufferGetPresentationTimeStamp(e.sample);
    EXPECT_EQ(pts.value, 1234 + 1001 * i);
    EXPECT_EQ(pts.timescale, 30000);
    CMTime dts = CMSampleBufferGetDecodeTimeStamp(e.sample);
    // The decode time has to be present even without reordering. It may not pass the presentation
    // time, and it has to grow strictly from sample to sample, which is what a muxer needs.
    ASSERT_TRUE(CMTIME_IS_VALID(dts));
    EXPECT_LE(dts.value, pts.value);
    if (CMTIME_IS_VALID(last_dts)) EXPECT_GT(dts.value, last_dts.value);
    last_dts = dts;
  }
  EXPECT_TRUE(IsSync(sink.items[0].sample));

  CMFormatDescriptionRef fmt = CMSampleBufferGetFormatDescription(sink.items[0].sample);
  ASSERT_NE(fmt, nullptr);
  EXPECT_EQ(CMFormatDescriptionGetMediaSubType(fmt), c.type);
  // Stays 0 for JPEG and ProRes. Below, that leaves the extradata empty and sends their samples to
  // the decoder unchanged.
  size_t sets = 0;
  if (c.type == kCMVideoCodecType_H264)
    EXPECT_EQ(CMVideoFormatDescriptionGetH264ParameterSetAtIndex(fmt, 0, nullptr, nullptr, &sets, nullptr), 0);
  if (c.type == kCMVideoCodecType_HEVC)
    EXPECT_EQ(CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(fmt, 0, nullptr, nullptr, &sets, nullptr), 0);
  // H.264 needs two sets, SPS and PPS; HEVC adds a VPS and so has three.
  if (c.type == kCMVideoCodecType_H264 || c.type == kCMVideoCodecType_HEVC)
    EXPECT_EQ(sets, c.type == kCMVideoCodecType_H264 ? 2u : 3u);

  // Every sample decodes with FFmpeg's software decoder, given the parameter sets.
  const AVCodec* codec = avcodec_find_decoder(c.check_with);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  std::vector<uint8_t> extradata;
  for (size_t i = 0; i < sets; i++) {
    const uint8_t* p = nullptr;
    size_t size = 0;
    if (c.type == kCMVideoCodecType_H264)
      CMVideoFormatDescriptionGetH264ParameterSetAtIndex(fmt, i, &p, &size, nullptr, nullptr);
    else
      CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(fmt, i, &p, &size, nullptr, nullptr);
    // Each parameter set gets a four-byte start code, which makes the extradata Annex B and
    // matches the form the packets are turned into below.
    extradata.insert(extradata.end(), {0, 0, 0, 1});
    extradata.insert(extradata.end(), p, p + size);
  }
  // FFmpeg wants zeroed padding after the extradata, so the buffer is larger than the size it
  // reports. The context owns it from here and avcodec_free_context releases it.
  dec->extradata = (uint8_t*)av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  if (!extradata.empty()) memcpy(dec->extradata, extradata.data(), extradata.size());
  dec->extradata_size = (int)extradata.size();
  ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  // Takes pictures until the decoder has none ready. One packet may yield no picture or several,
  // so the count is only meaningful after the final flush.
  auto drain = [&]() {
    while (avcodec_receive_frame(dec, frame) == 0) {
      decoded++;
      EXPECT_EQ(frame->width, 64);
      av_frame_unref(frame);
    }
  };
  for (auto& e : sink.items) {
    CMBlockBufferRef block = CMSampleBufferGetDataBuffer(e.sample);
    // Copying out gives one contiguous run of bytes even if the block buffer is made of pieces.
    std::vector<uint8_t> bytes(CMBlockBufferGetDataLength(block));
    ASSERT_EQ(CMBlockBufferCopyDataBytes(block, 0, bytes.size(), bytes.data()), 0);
    if (sets) {  // length-prefixed to Annex B
      std::vector<uint8_t> annexb;
      // Walks the NAL units of a sample, each behind a four-byte big-endian length. With 00 00 00
      // 05 at p = 0, len is 5, bytes 4 to 8 are copied behind a start code, and p moves to 9.
      for (size_t p = 0; p + 4 <= bytes.size();) {
        uint32_t len = (uint32_t)bytes[p] << 24 | bytes[p + 1] << 16 | bytes[p + 2] << 8 | bytes[p + 3];
        // A length that runs past the sample fails here, before the copy could read beyond the
        // vector.
        ASSERT_LE(p + 4 + len, bytes.size());
        annexb.insert(annexb.end(), {0, 0, 0, 1});
        annexb.insert(annexb.end(), bytes.begin() + p + 4, bytes.begin() + p + 4 + len);
        p += 4 + len;
      }
      bytes = annexb;
    }
    av_new_packet(pkt, (int)bytes.size());
    memcpy(pkt->data, bytes.data(), bytes.size());
    EXPECT_EQ(avcodec_send_packet(dec, pkt), 0);
    av_packet_unref(pkt);
    // Emptying the decoder after each packet keeps it able to take the next one; a full decoder
    // would refuse it.
    drain();
  }
  // A null packet starts the flush, which releases the pictures held back for reordering. Only
  // then can the count reach all twelve.
  avcodec_send_packet(dec, nullptr);
  drain();
  EXPECT_EQ(decoded, kFrames);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncodeTable,
                         ::testing::Values(EncodeCase{"H264", kCMVideoCodecType_H264, AV_CODEC_ID_H264},
                                           EncodeCase{"Hevc", kCMVideoCodecType_HEVC, AV_CODEC_ID_HEVC},
                                           EncodeCase{"Jpeg", kCMVideoCodecType_JPEG, AV_CODEC_ID_MJPEG},
                                           EncodeCase{"ProRes422", kCMVideoCodecType_AppleProRes422,
                                                      AV_CODEC_ID_PRORES}),
                         [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

// A frame handed in with ForceKeyFrame comes back as a sync sample, between the key frames
// the interval gives.
TEST(Compression, ForcedKeyFramesAreSyncSamples) {
  // Only the codecs that predict between frames are tried, since with the others each sample is
  // sync and a forced one would not stand out.
  for (CMVideoCodecType type : {kCMVideoCodecType_H264, kCMVideoCodecType_HEVC}) {
    SCOPED_TRACE(type == kCMVideoCodecType_H264 ? "H.264" : "HEVC");
    Sink sink;
    VTCompressionSessionRef session = nullptr;
    ASSERT_EQ(VTCompressionSessionCreate(nullptr, 64, 48, type, nullptr, nullptr, nullptr, &Sink::Callback, &sink,
                                         &session),
              0);
    const void* keys[] = {kVTEncodeFrameOptionKey_ForceKeyFrame};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef force = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    // No interval is set, so the expected result also relies on the default placing no key frame
    // of its own within these 24 frames.
    const int kFrames = 24, kForced = 13;
    for (int i = 0; i < kFrames; i++) {
      CVPixelBufferRef pb = Picture(session, i);
      ASSERT_NE(pb, nullptr);
      // Only frame 13 carries the options; the others pass null.
      ASSERT_EQ(VTCompressionSessionEncodeFrame(session, pb, CMTimeMake(i, 30), CMTimeMake(1, 30),
                                                i == kForced ? force : nullptr, (void*)(intptr_t)i, nullptr),
                0);
      CVPixelBufferRelease(pb);
    }
    ASSERT_EQ(VTCompressionSessionCompleteFrames(session, kCMTimeIndefinite), 0);
    CFRelease(force);
    CFRelease(session);
    ASSERT_EQ(sink.items.size(), (size_t)kFrames);
    std::vector<intptr_t> sync;
    for (auto& e : sink.items)
      if (IsSync(e.sample)) sync.push_back(e.refcon);
    // Compares the whole list, so an extra key frame fails just as a missing one does. Frame 0 is
    // sync because a stream has to start with one.
    EXPECT_EQ(sync, (std::vector<intptr_t>{0, kForced}));
  }
}

TEST(Compression, UnknownCodecAndRefusals) {
  Sink sink;
  VTCompressionSessionRef session = nullptr;
  EXPECT_EQ(VTCompressionSessionCreate(nullptr, 64, 48, ZOR_VT_FOURCC('v', 'p', '0', '9'), nullptr, nullptr, nullptr,
                                       &Sink::Callback, &sink, &session),
            kVTCouldNotFindVideoEncoderErr);
  // The variable pairs an operation with the status it should return, here for creating a
  // compression session.
  setenv(ZOR_VT_REFUSE_ENV, "compress-create=-12915", 1);
  EXPECT_EQ(VTCompressionSessionCreate(nullptr, 64, 48, kCMVideoCodecType_H264, nullptr, nullptr, nullptr,
                                       &Sink::Callback, &sink, &session),
            kVTVideoEncoderNotAvailableNowErr);
  // Replaces the earlier value, so creation works again and only encoding is refused.
  setenv(ZOR_VT_REFUSE_ENV, "encode=-12912", 1);
  ASSERT_EQ(VTCompressionSessionCreate(nullptr, 64, 48, kCMVideoCodecType_H264, nullptr, nullptr, nullptr,
                                       &Sink::Callback, &sink, &session),
            0);
  CVPixelBufferRef pb = Picture(session, 0);
  EXPECT_EQ(VTCompressionSessionEncodeFrame(session, pb, CMTimeMake(0, 30), kCMTimeInvalid, nullptr, nullptr,
                                            nullptr),
            kVTVideoEncoderMalfunctionErr);
  unsetenv(ZOR_VT_REFUSE_ENV);
  CVPixelBufferRelease(pb);
  CFRelease(session);
  // A refused frame is reported by the return value alone; no callback follows.
  EXPECT_TRUE(sink.items.empty());
}

// Invalidating the sessions of one output drops the frames their encoder holds: completing
// them emits nothing and later frames are refused, while a session of another output still
// completes every frame.
TEST(Compression, InvalidatedSessionsOfAnOutputDropTheFramesTheyHold) {
  // Has to exceed the number of frames the encoder delays, or at least leave some of them inside
  // when the last is submitted. The assertion on emitted checks this.
  constexpr int kFrames = 8;
  Sink given_up, kept;
  VTCompressionSessionRef sessions[2] = {nullptr, nullptr};
  Sink* sinks[2] = {&given_up, &kept};
  // Both sessions get the same input and differ only in their output, so any difference afterwards
  // comes from the invalidation.
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(VTCompressionSessionCreate(nullptr, 64, 48, kCMVideoCodecType_H264, nullptr, nullptr, nullptr,
                                         &Sink::Callback, sinks[k], &sessions[k]),
              0);
    for (int i = 0; i < kFrames; ++i) {
      CVPixelBufferRef pb = Picture(sessions[k], i);
      ASSERT_NE(pb, nullptr);
      EXPECT_EQ(VTCompressionSessionEncodeFrame(sessions[k], pb, CMTimeMake(i, 30), CMTimeMake(1, 30), nullptr,
                                                (void*)(intptr_t)i, nullptr),
                0);
      CVPixelBufferRelease(pb);
    }
  }
  // Some samples may already be out. The number is kept so that the later check finds only what
  // was emitted after this point.
  const size_t emitted = given_up.items.size();
  ASSERT_LT(emitted, size_t(kFrames)) << "the encoder holds no frame to drop";
  zvt_compression_invalidate_sessions_of(&given_up);
  EXPECT_EQ(VTCompressionSessionCompleteFrames(sessions[0], kCMTimeIndefinite), kVTInvalidSessionErr);
  // Drawn from the live session's pool, as the other session is already invalid. Both have the
  // same size and codec, so the picture itself gives no reason for a refusal.
  CVPixelBufferRef pb = Picture(sessions[1], 0);
  EXPECT_EQ(VTCompressionSessionEncodeFrame(sessions[0], pb, CMTimeMake(kFrames, 30), kCMTimeInvalid, nullptr, nullptr,
                                            nullptr),
            kVTInvalidSessionErr);
  CVPixelBufferRelease(pb);
  CFRelease(sessions[0]);
  // Checked after the release, so neither completing nor destroying the invalidated session may
  // emit a held frame.
  EXPECT_EQ(given_up.items.size(), emitted);
  EXPECT_EQ(VTCompressionSessionCompleteFrames(sessions[1], kCMTimeIndefinite), 0);
  CFRelease(sessions[1]);
  EXPECT_EQ(kept.items.size(), size_t(kFrames));
  for (const auto& e : kept.items) EXPECT_EQ(e.status, 0);
}

}  // namespace
