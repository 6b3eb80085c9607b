/*
 * Checks how CoreVideo pixel buffers become AVFrames, either copied into plain memory or wrapped
 * as VideoToolbox frames that hold a reference to the buffer. PatternBuffer makes buffers with
 * known bytes; the tests then compare formats, colour ranges and plane contents, and use retain
 * counts to follow ownership. Wrapping takes over one reference from the caller, so a test that
 * still needs the buffer afterwards retains it first. The last test sends a wrapped frame through
 * Scaler.
 */
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "av_toolbox/frame_util.h"
#include "av_toolbox/scaler.h"
#include "test_sources.h"

namespace zor {
namespace {

// A pixel buffer of the type whose bytes follow a pattern per plane.
CVPixelBufferRef PatternBuffer(OSType type, int width, int height) {
  CVPixelBufferRef buffer = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(nullptr, size_t(width), size_t(height), type, nullptr, &buffer), kCVReturnSuccess);
  if (!buffer) return nullptr;
  // The base addresses may be used by the CPU just while the buffer is locked.
  CVPixelBufferLockBaseAddress(buffer, 0);
  const bool planar = CVPixelBufferIsPlanar(buffer);
  const size_t planes = planar ? CVPixelBufferGetPlaneCount(buffer) : 1;
  for (size_t p = 0; p < planes; ++p) {
    auto* base = static_cast<uint8_t*>(planar ? CVPixelBufferGetBaseAddressOfPlane(buffer, p)
                                              : CVPixelBufferGetBaseAddress(buffer));
    const size_t stride = planar ? CVPixelBufferGetBytesPerRowOfPlane(buffer, p) : CVPixelBufferGetBytesPerRow(buffer);
    const size_t rows = planar ? CVPixelBufferGetHeightOfPlane(buffer, p) : size_t(height);
    // Fills whole strides, padding included, and wraps at 256: plane 1, row 2, byte 10 gives 70 +
    // 6 + 50 = 126. The differing steps make a mixed-up row, column or plane show up in the
    // comparisons.
    for (size_t y = 0; y < rows; ++y)
      for (size_t x = 0; x < stride; ++x) base[y * stride + x] = uint8_t(x * 7 + y * 3 + p * 50);
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  return buffer;
}

TEST(PixelBufferFrameTest, CopiesAndFormatsFollowThePixelBufferType) {
  const int kNone = -1;
  struct Case {
    OSType type;
    int copy_format;  // kNone: not copied
    AVColorRange copy_range;
    int sw_format;    // kNone: VideoFrameSwFormat refuses
    AVColorRange sw_range;
  } cases[] = {
      {kCVPixelFormatType_422YpCbCr8, AV_PIX_FMT_UYVY422, AVCOL_RANGE_UNSPECIFIED, kNone, AVCOL_RANGE_UNSPECIFIED},
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AV_PIX_FMT_NV12,
       AVCOL_RANGE_JPEG},
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AV_PIX_FMT_NV12,
       AVCOL_RANGE_MPEG},
      // RGB leaves the range as it was (NB here).
      {kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_BGRA, AVCOL_RANGE_NB},
      {kCVPixelFormatType_420YpCbCr8PlanarFullRange, kNone, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUVJ420P,
       AVCOL_RANGE_JPEG},
      {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, kNone, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_P010LE,
       AVCOL_RANGE_MPEG},
      {kCVPixelFormatType_420YpCbCr10BiPlanarFullRange, kNone, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_P010LE,
       AVCOL_RANGE_JPEG},
      {kCVPixelFormatType_420YpCbCr8Planar, AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P,
       AVCOL_RANGE_MPEG},
  };
  for (const auto& c : cases) {
    // With 34 by 19 the height is odd, so 4:2:0 chroma has to round up to 10 rows, and a stride
    // may well be longer than the 34 pixels of a row.
    CVPixelBufferRef buffer = PatternBuffer(c.type, 34, 19);
    ASSERT_NE(buffer, nullptr);
    test::LogCapture capture;
    auto copy = CopyCVPixelBufferToFrame(buffer, 32);
    // The extra reference goes to the frame, while the one from PatternBuffer stays with the test
    // for the comparisons below.
    auto vt = RefCVPixelBufferToFrame(CVPixelBufferRetain(buffer));
    // No case expects GRAY8, so a format that was never filled in cannot pass for a right answer.
    AVPixelFormat format = AV_PIX_FMT_GRAY8;
    AVColorRange range = AVCOL_RANGE_NB;
    const bool sw = VideoFrameSwFormat(vt.get(), &format, &range);
    const std::string log = capture.Stop();
    ASSERT_EQ(copy != nullptr, c.copy_format != kNone) << c.type;
    ASSERT_EQ(sw, c.sw_format != kNone) << c.type;
    ASSERT_NE(vt, nullptr);
    EXPECT_EQ(vt->format, AV_PIX_FMT_VIDEOTOOLBOX);
    EXPECT_EQ(vt->width, 34);
    EXPECT_EQ(vt->height, 19);
    if (c.copy_format == kNone)
      EXPECT_NE(log.find("Unsupported pixel format:" + std::to_string(c.type)), std::string::npos);
    if (c.sw_format == kNone) EXPECT_NE(log.find("pixel format not support: " + std::to_string(c.type)), std::string::npos);
    if (sw) {
      EXPECT_EQ(format, c.sw_format) << c.type;
      EXPECT_EQ(range, c.sw_range) << c.type;
      // Each plane of the VideoToolbox frame copies like the buffer's own plane.
      for (int p = 0; p < 3; ++p) {
        int row_bytes = av_image_get_linesize(format, 34, p);
        // A plane the format lacks has a line size of 0 or less; at least 1 byte per row keeps the
        // destination pointer valid for that call. 19 rows are enough for chroma too, which has
        // fewer.
        std::vector<uint8_t> dst(size_t(std::max(row_bytes, 1)) * 19, 0);
        const bool planar = CVPixelBufferIsPlanar(buffer);
        const bool has = planar ? size_t(p) < CVPixelBufferGetPlaneCount(buffer) : p == 0;
        // With 0 as the last argument the rows are packed without padding, as the comparison of
        // the second row relies on.
        ASSERT_EQ(CopyVideoPlane(vt.get(), dst.data(), p, 0), has) << c.type << " plane " << p;
        if (!has) continue;
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        const auto* src = static_cast<const uint8_t*>(planar ? CVPixelBufferGetBaseAddressOfPlane(buffer, size_t(p))
                                                             : CVPixelBufferGetBaseAddress(buffer));
        const size_t stride = planar ? CVPixelBufferGetBytesPerRowOfPlane(buffer, size_t(p))
                                     : CVPixelBufferGetBytesPerRow(buffer);
        // Compares the second row, at row_bytes in the packed copy but at stride in the buffer, so
        // a copy that ignores the source's padding fails.
        EXPECT_EQ(memcmp(dst.data() + row_bytes, src + stride, size_t(row_bytes)), 0) << c.type << " plane " << p;
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
      }
    }
    if (copy) {
      EXPECT_EQ(copy->format, c.copy_format);
      EXPECT_EQ(copy->color_range, c.copy_range);
      EXPECT_EQ(copy->width, 34);
      // The copy's planes match what CopyVideoPlane reads from the buffer.
      std::vector<uint8_t> from_copy(34 * 4 * 19), from_vt(34 * 4 * 19);
      // The 4:2:2 type can be copied but has no software format, so there is no VideoToolbox side
      // to compare. The vectors above are sized for BGRA, the widest row at 34 * 4 bytes.
      if (sw) {
        ASSERT_TRUE(CopyVideoPlane(copy.get(), from_copy.data(), 0, 0));
        ASSERT_TRUE(CopyVideoPlane(vt.get(), from_vt.data(), 0, 0));
        EXPECT_EQ(from_copy, from_vt) << c.type;
      }
    }
    vt.reset();
    // The copied frame is still alive here, so a count of 1 also shows that copying keeps no
    // reference to the buffer.
    EXPECT_EQ(CFGetRetainCount(buffer), 1) << "the frame gives its reference back";
    CVPixelBufferRelease(buffer);
  }
}

TEST(PixelBufferFrameTest, WrappedBufferLivesAsLongAsItsLastFrame) {
  CVPixelBufferRef buffer = PatternBuffer(kCVPixelFormatType_32BGRA, 8, 4);
  CVPixelBufferRetain(buffer);
  auto frame = RefCVPixelBufferToFrame(buffer);
  auto clone = CloneAVFrame(frame);
  // One reference is the test's own and the other belongs to the frame. The clone shares the
  // latter instead of retaining the buffer again, so the count stays at 2 until both frames are
  // gone.
  EXPECT_EQ(CFGetRetainCount(buffer), 2);
  frame.reset();
  EXPECT_EQ(CFGetRetainCount(buffer), 2);
  // VideoToolbox frames carry the CVPixelBufferRef itself in data[3], not a pointer to pixels.
  EXPECT_EQ(reinterpret_cast<CVPixelBufferRef>(clone->data[3]), buffer);
  clone.reset();
  EXPECT_EQ(CFGetRetainCount(buffer), 1);
  CVPixelBufferRelease(buffer);

  // A null buffer still gives a frame, one with no size and no pixel data.
  auto empty = RefCVPixelBufferToFrame(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->width, 0);
  EXPECT_EQ(empty->height, 0);
  EXPECT_EQ(empty->data[3], nullptr);
}

TEST(PixelBufferFrameTest, ScalerReadsA420vFrameAsNV12) {
  CVPixelBufferRef buffer = PatternBuffer(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 32, 16);
  // No retain here: the frame takes the sole reference, so the test must not release the buffer,
  // which is freed along with vt.
  auto vt = RefCVPixelBufferToFrame(buffer);
  vt->pts = 5;
  auto reference = CopyCVPixelBufferToFrame(reinterpret_cast<CVPixelBufferRef>(vt->data[3]), 32);
  Scaler scaler(32, 16, AV_PIX_FMT_YUV420P, 0x4 /* bicubic */);
  ASSERT_TRUE(scaler.Init(vt));
  std::shared_ptr<AVFrame> out;
  // The result is the number of output rows, here the full height of 16.
  ASSERT_EQ(scaler.ScaleFrame(vt, out), 16);
  EXPECT_EQ(out->pts, 5);
  // Same size: luma passes through, chroma is split from NV12.
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ(memcmp(out->data[0] + y * out->linesize[0], reference->data[0] + y * reference->linesize[0], 32), 0);
  // NV12 stores Cb and Cr as alternating bytes in plane 1. The pattern starts that plane with 50
  // and 57, so the first U sample has to be 50 and the first V sample 57.
  EXPECT_EQ(out->data[1][0], reference->data[1][0]);
  EXPECT_EQ(out->data[2][0], reference->data[1][1]);
}

}  // namespace
}  // namespace zor
