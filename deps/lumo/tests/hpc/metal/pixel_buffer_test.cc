// Pixel-buffer copies and texture views over the video layer's real pixel buffers.
#include <CoreVideo/CoreVideo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "cv_pixel_buffer_pack.h"
#include "metal_texture.h"

namespace lumo {
namespace {

// The calls tested here both return a message and log it; the two are compared separately.
struct Logged {
  aError result;
  std::string log;
};

// Runs fn with stderr redirected. Captures cannot be nested, and fn has to return before the text
// can be read.
Logged Capture(const std::function<aError()>& fn) {
  testing::internal::CaptureStderr();
  aError r = fn();
  return {r, testing::internal::GetCapturedStderr()};
}

// The seed fixes the content, so a failing case repeats exactly. The upper bound 256 is exclusive
// and gives bytes from 0 to 255. A seed of 0 must be avoided: the generator's state would stay 0
// and the image would be flat. Setting the state also changes the thread's shared generator.
cv::Mat Noise(int rows, int cols, int type, int seed) {
  cv::Mat m(rows, cols, type);
  cv::theRNG().state = uint64_t(seed);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
  return m;
}

// The caller owns the returned buffer and has to release it. A failed creation is recorded as a
// test failure but does not stop the test.
CVPixelBufferRef Buffer(size_t width, size_t height, OSType format) {
  CVPixelBufferRef pb = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(nullptr, width, height, format, nullptr, &pb), kCVReturnSuccess);
  return pb;
}

// A BGRA buffer over caller memory with the given row stride.
struct StridedBuffer {
  // CoreVideo uses this memory in place and does not copy it, so the vector must neither be
  // resized nor freed while pb is in use.
  std::vector<uint8_t> bytes;
  CVPixelBufferRef pb = nullptr;
  // The fill value 0xab marks the bytes behind each row, so a write into the padding can be found
  // afterwards. No release callback is passed: the vector stays the owner of the memory.
  StridedBuffer(size_t width, size_t height, size_t stride) : bytes(stride * height, 0xab) {
    EXPECT_EQ(CVPixelBufferCreateWithBytes(nullptr, width, height, kCVPixelFormatType_32BGRA, bytes.data(), stride,
                                           nullptr, nullptr, nullptr, &pb),
              kCVReturnSuccess);
  }
  // The destructor body runs before the members are destroyed, so pb is released while bytes still
  // exists. A copy of this struct would release the same buffer twice.
  ~StridedBuffer() { CVPixelBufferRelease(pb); }
};

// Compares the pixels of each row and skips what lies between rows, since the two Mats may have
// different steps. Both must have the same size and type; b is not checked for it.
bool SameRows(const cv::Mat& a, const cv::Mat& b) {
  for (int y = 0; y < a.rows; ++y)
    if (memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
  return true;
}

// Round trips through buffers and Mats whose rows are 5120 or 5184 bytes apart: one block
// when both agree, row by row otherwise, never past a row's pixels.
TEST(CVPixelBufferPackTest, CopiesInOneBlockOrRowByRow) {
  // At four bytes a pixel, 1280 columns make 5120 bytes and the 1296 columns of the wide image
  // below make 5184. That gives two strides, and the cases pair them in all four ways.
  const int kWidth = 1280, kHeight = 6;
  CVPixelBufferRef packed = Buffer(kWidth, kHeight, kCVPixelFormatType_32BGRA);
  // CoreVideo is free to pad rows. If it did so here, the 5120 cases would no longer test what
  // their names say, so the test stops.
  ASSERT_EQ(CVPixelBufferGetBytesPerRow(packed), 5120u);
  StridedBuffer padded(kWidth, kHeight, 5184);
  cv::Mat wide = Noise(kHeight, 1296, CV_8UC4, 3);
  // The last case starts 64 bytes into the wide image and ends at its final byte. Copying 6 x 5184
  // bytes in one block from there would read 64 bytes too far, so equal strides do not permit
  // copying the full stride of the last row.
  struct Case {
    const char* name;
    CVPixelBufferRef buffer;
    cv::Mat src;
  } cases[] = {
      {"both 5120", packed, Noise(kHeight, kWidth, CV_8UC4, 1)},
      {"buffer 5184", padded.pb, Noise(kHeight, kWidth, CV_8UC4, 2)},
      {"mat 5184", packed, wide(cv::Rect(0, 0, kWidth, kHeight))},
      {"both 5184", padded.pb, wide(cv::Rect(16, 0, kWidth, kHeight))},  // ends at its image's last byte
  };
  // Each buffer serves two cases with different noise, so an Upload that did nothing would leave
  // the earlier image behind and fail the comparison.
  for (auto& c : cases) {
    CVPixelBufferPack pack(c.buffer);
    ASSERT_TRUE(pack.Upload(c.src).ok()) << c.name;
    cv::Mat back(kHeight, kWidth, CV_8UC4, cv::Scalar::all(0));
    ASSERT_TRUE(pack.Download(back).ok()) << c.name;
    EXPECT_TRUE(SameRows(back, c.src)) << c.name;
    // A region at the right edge of a wider image: its neighbours stay as they were.
    cv::Mat whole(kHeight, 1300, CV_8UC4, cv::Scalar::all(7));
    // The rows of the whole image are 5200 bytes apart, a third stride that matches neither
    // buffer. The region leaves 20 columns free on the left.
    cv::Mat region = whole(cv::Rect(1300 - kWidth, 0, kWidth, kHeight));
    ASSERT_TRUE(pack.Download(region).ok()) << c.name;
    EXPECT_TRUE(SameRows(region, c.src)) << c.name;
    // Reshaping to one channel makes the comparison count single bytes, so a change in one channel
    // of one neighbour is enough to fail.
    EXPECT_EQ(cv::countNonZero(whole(cv::Rect(0, 0, 1300 - kWidth, kHeight)).reshape(1) != 7), 0) << c.name;
  }
  // The padding behind each row of the buffer is left alone.
  for (int y = 0; y < kHeight; ++y)
    for (size_t x = kWidth * 4; x < 5184; ++x) ASSERT_EQ(padded.bytes[y * 5184 + x], 0xab) << y;
  // The padded buffer is released by its own destructor; this one came from Buffer and must be
  // released by hand.
  CVPixelBufferRelease(packed);
}

// Cases are built so that one input breaks several rules, and the message shows which is tested
// first. A 9 x 17 three-channel Mat is wrong in rows, columns and element size and must be refused
// for its rows; with the rows right, the columns are named, and then the element size.
TEST(CVPixelBufferPackTest, RefusalsInOrder) {
  CVPixelBufferRef bgra = Buffer(16, 8, kCVPixelFormatType_32BGRA);
  // A two-plane buffer has no single element size, so even a Mat of one byte per pixel with the
  // right rows and columns is refused.
  CVPixelBufferRef nv12 = Buffer(16, 8, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
  struct Case {
    CVPixelBufferRef buffer;
    cv::Mat mat;
    int code;
    const char* upload;
    const char* download;
  } cases[] = {
      {nullptr, cv::Mat(8, 16, CV_8UC4), -11, "nullptr == cv_px_buf_", "nullptr == cv_px_buf_"},
      {bgra, cv::Mat(9, 17, CV_8UC3), -10, "src_mat.rows != height_", "dst_mat.rows != height_"},
      {bgra, cv::Mat(8, 17, CV_8UC3), -10, "src_mat.cols != width_", "dst_mat.cols != width_"},
      {bgra, cv::Mat(8, 16, CV_8UC3), -10, "src_mat.elemSize() != GetPixelBufferFormatSize(format_)",
       "dst_mat.elemSize() != GetPixelBufferFormatSize(format_)"},
      {nv12, cv::Mat(8, 16, CV_8UC1), -10, "src_mat.elemSize() != GetPixelBufferFormatSize(format_)",
       "dst_mat.elemSize() != GetPixelBufferFormatSize(format_)"},
  };
  for (auto& c : cases) {
    CVPixelBufferPack pack(c.buffer);
    // Upload and Download make the same checks with their own variable names in the text. The log
    // line is checked for Upload alone.
    Logged up = Capture([&] { return pack.Upload(c.mat); });
    EXPECT_EQ(up.result.code, c.code);
    EXPECT_EQ(up.result.message, c.upload);
    EXPECT_NE(up.log.find(std::string("lumo: Upload: ") + c.upload), std::string::npos) << up.log;
    Logged down = Capture([&] { return pack.Download(c.mat); });
    EXPECT_EQ(down.result.code, c.code);
    EXPECT_EQ(down.result.message, c.download);
  }
  CVPixelBufferRelease(bgra);
  CVPixelBufferRelease(nv12);
}

// The checks made on the buffer come before the texture cache, which this platform lacks.
TEST(PixelBufferTextureTest, ChecksOnTheBufferThenTheMissingCache) {
  // These two buffers separate the checks: one has planes, the other has a single block of
  // four-byte pixels.
  CVPixelBufferRef bgra = Buffer(16, 8, kCVPixelFormatType_32BGRA);
  CVPixelBufferRef nv12 = Buffer(16, 8, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
  // Row by row the input gets one check further. Planes are refused first, then a one-byte texture
  // format over four-byte pixels. The last two formats have four bytes and pass to the cache.
  // kR32Float shows that the size is compared and not the number of channels.
  struct Case {
    CVPixelBufferRef buffer;
    MetalPixelFormat format;
    int code;
    const char* message;
  } cases[] = {
      {nv12, MetalPixelFormat::kR8Unorm, -3, "0 != CVPixelBufferGetPlaneCount(pixel_buf_ref)"},
      {bgra, MetalPixelFormat::kR8Unorm, -10, "GetPixelBufferFormatSize(buf_format) != GetMetalFormatSize(format)"},
      {bgra, MetalPixelFormat::kR32Float, -30, "CVMetalTextureCacheCreate error: -6660"},
      {bgra, MetalPixelFormat::kRGBA8Unorm, -30, "CVMetalTextureCacheCreate error: -6660"},
  };
  for (auto& c : cases) {
    MetalTexture tex;
    Logged r = Capture([&] { return tex.CreatePixelBufferTexture(nullptr, c.buffer, c.format); });
    EXPECT_EQ(r.result.code, c.code) << c.message;
    EXPECT_EQ(r.result.message, c.message);
    // A failed creation leaves the width at 0, so the texture does not claim the size of the
    // buffer it was refused.
    EXPECT_EQ(tex.GetWidth(), 0);
  }
  // CreateSharedTexture accepts both layouts as far as the cache, unlike the call above, which
  // turns the two-plane buffer away.
  for (CVPixelBufferRef pb : {bgra, nv12}) {
    MetalTexture tex;
    Logged r = Capture([&] { return tex.CreateSharedTexture(nullptr, pb, MetalTextureUsage(3)); });
    EXPECT_EQ(r.result.message, "CVMetalTextureCacheCreate error: -6660");
    EXPECT_EQ(tex.GetSharedTextureId(0), nullptr);
  }
  CVPixelBufferRelease(bgra);
  CVPixelBufferRelease(nv12);
}

TEST(PixelBufferTextureTest, PlaneFormatsOfTheCoreVideoTable) {
  // The value planes is the expected return value. Types with fewer than two planes expect
  // kInvalid in the unused places, and a type outside the table expects 0 planes.
  struct Row {
    OSType type;
    int planes;
    MetalPixelFormat first, second;
  } rows[] = {
      {kCVPixelFormatType_32BGRA, 1, MetalPixelFormat::kRGBA8Unorm, MetalPixelFormat::kInvalid},
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 2, MetalPixelFormat::kR8Unorm, MetalPixelFormat::kRG8Unorm},
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 2, MetalPixelFormat::kR8Unorm, MetalPixelFormat::kRG8Unorm},
      {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 2, MetalPixelFormat::kR16Unorm, MetalPixelFormat::kRG16Unorm},
      {kCVPixelFormatType_420YpCbCr10BiPlanarFullRange, 2, MetalPixelFormat::kR16Unorm, MetalPixelFormat::kRG16Unorm},
      {kCVPixelFormatType_422YpCbCr8, 0, MetalPixelFormat::kInvalid, MetalPixelFormat::kInvalid},
  };
  for (const auto& r : rows) {
    // Both entries start as kInvalid, so the rows with fewer planes hold whether the function
    // leaves an unused entry alone or writes kInvalid itself.
    MetalPixelFormat planes[2] = {MetalPixelFormat::kInvalid, MetalPixelFormat::kInvalid};
    EXPECT_EQ(GetPixelBufferPlaneFormats(r.type, planes), r.planes) << r.type;
    EXPECT_EQ(planes[0], r.first) << r.type;
    EXPECT_EQ(planes[1], r.second) << r.type;
  }
}

}  // namespace
}  // namespace lumo
