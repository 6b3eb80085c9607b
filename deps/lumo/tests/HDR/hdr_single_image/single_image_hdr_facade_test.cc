/*
 * Drives the singleImageHdr facade: which compute types it accepts, which implementation object
 * open() installs, and which code and message a refused call returns. The working order is open(),
 * setPixelFormat(), then a frame or pixel-buffer call, and the first frame that succeeds fixes the
 * input size. Capture and CaptureLog keep the log text of a call, so that silent refusals can be
 * told from logged ones. The Metal cases expect initialisation to fail with -30, so they hold only
 * where no default Metal context can be had.
 */
#include <gtest/gtest.h>

#include <CoreVideo/CoreVideo.h>

#include "llog.h"
#include "log_capture.h"
#include "singleImageHdr.h"
#include "singleImageHdrCpu.h"
#include "singleImageHdrMetal.h"
#include "singleImageHdrMetalV2.h"

namespace lumo {
namespace {

using log_capture::Capture;
using log_capture::CaptureLog;

// Takes width before height, while cv::Mat wants rows first. The upper bound of randu is
// exclusive, so 256 lets each byte reach 255, alpha included.
cv::Mat Bgra(int w, int h) {
  cv::Mat m(h, w, CV_8UC4);
  cv::randu(m, 0, 256);
  return m;
}

TEST(SingleImageHdrFacade, ComputeTypeSupport) {
  EXPECT_TRUE(singleImageHdr::IsComputeTypeSupport(eComputeType::CPU));
  // METAL answers false here although open() takes it in the next test, so this query does not
  // predict whether open() succeeds. The cast 42 checks that a number beyond the listed names is
  // refused as well.
  for (eComputeType t : {eComputeType::METAL, eComputeType::SIMD, eComputeType::OPENCL, eComputeType::CUDA,
                         eComputeType::OPENGL, eComputeType::VULKAN, eComputeType(42)})
    EXPECT_FALSE(singleImageHdr::IsComputeTypeSupport(t)) << int(t);
}

TEST(SingleImageHdrFacade, DefaultsAndOpen) {
  zor::log_to_stderr = true;
  singleImageHdr hdr;
  EXPECT_EQ(hdr.impl(), nullptr);
  EXPECT_FALSE(hdr.inited());
  EXPECT_EQ(hdr.mediaType(), 0);
  EXPECT_EQ(hdr.computeType(), eComputeType::CPU);
  EXPECT_EQ(hdr.algVer(), singleImageHdr::V1);

  // A refused open() has to leave the facade as it was. The request is logged with the type and
  // version asked for, yet impl() stays null and algVer() stays V1 instead of taking V2. The
  // missing "lumo:" shows that the refusal itself is told by the code -3 alone.
  auto l = Capture([&] { return hdr.open(eComputeType::OPENCL, singleImageHdr::V2); });
  EXPECT_EQ(l.result.code, -3);
  EXPECT_EQ(l.result.message, "");
  EXPECT_NE(l.log.find("single image hdr compute type:opencl Alg version:2"), std::string::npos) << l.log;
  EXPECT_EQ(l.log.find("lumo:"), std::string::npos) << l.log;
  EXPECT_EQ(hdr.impl(), nullptr);
  EXPECT_EQ(hdr.algVer(), singleImageHdr::V1);

  // The rows reopen one facade without closing it, so each open() must replace the implementation
  // left by the row before. The CPU class serves both versions and remembers which one it runs,
  // while Metal has a class per version; version 5 lands on the V2 class because it is not 1.
  const struct {
    eComputeType type;
    int ver;
    const char* word;
  } rows[] = {{eComputeType::CPU, 1, "cpu"},
              {eComputeType::CPU, 2, "cpu"},
              {eComputeType::METAL, 1, "metal"},
              {eComputeType::METAL, 2, "metal"},
              {eComputeType::METAL, 5, "metal"}};
  for (const auto& r : rows) {
    l = Capture([&] { return hdr.open(r.type, singleImageHdr::AlgVer(r.ver)); });
    ASSERT_EQ(l.result.code, 0);
    EXPECT_NE(l.log.find(std::string("compute type:") + r.word + " Alg version:" + std::to_string(r.ver)),
              std::string::npos);
    EXPECT_EQ(hdr.computeType(), r.type);
    EXPECT_EQ(int(hdr.algVer()), r.ver);
    singleImageHdrBase* impl = hdr.impl();
    if (r.type == eComputeType::CPU) {
      // The cast gives null when the object is of another class. ASSERT is needed here, unlike in
      // the Metal branches, because the pointer is dereferenced next.
      auto* cpu = dynamic_cast<singleImageHdrCpu*>(impl);
      ASSERT_NE(cpu, nullptr);
      EXPECT_EQ(cpu->algVer(), r.ver);
    } else if (r.ver == 1) {
      EXPECT_NE(dynamic_cast<singleImageHdrMetal*>(impl), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<singleImageHdrMetalV2*>(impl), nullptr);
    }
  }
}

TEST(SingleImageHdrFacade, GuardsBeforeOpen) {
  singleImageHdr hdr;
  // Both calls answer -11 before open(), but setPixelFormat() does so silently and hdrVideoFrame()
  // adds a message and a log line.
  auto l = Capture([&] { return hdr.setPixelFormat(ePixelFormat::BGRA32); });
  EXPECT_EQ(l.result.code, -11);
  EXPECT_EQ(l.result.message, "");
  EXPECT_EQ(l.log, "");
  cv::Mat out;
  l = Capture([&] { return hdr.hdrVideoFrame(Bgra(16, 16), out); });
  EXPECT_EQ(l.result.code, -11);
  EXPECT_EQ(l.result.message, "not open");
  EXPECT_NE(l.log.find("lumo: please open first"), std::string::npos);
  // A default facade is of the cpu type: the pixel-buffer call is refused before anything else.
  l = Capture([&] { return hdr.updateInputCvPixBuffer(false); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_EQ(l.log, "");
  // This open() is refused too, so the facade still counts as not open and the frame below gets
  // -11 again.
  hdr.open(eComputeType::VULKAN, singleImageHdr::V1);
  l = Capture([&] { return hdr.hdrVideoFrame(Bgra(16, 16), out); });
  EXPECT_EQ(l.result.code, -11);
}

TEST(SingleImageHdrFacade, FirstFrameInitialisesAndLaterFramesKeepTheSize) {
  singleImageHdr hdr;
  ASSERT_EQ(hdr.open(eComputeType::CPU, singleImageHdr::V1).code, 0);
  ASSERT_EQ(hdr.setPixelFormat(ePixelFormat::BGRA32).code, 0);
  cv::Mat out;
  // The width is valid but there are no rows. The frame must be turned down without using up the
  // initialisation, so that the next one can still set the size.
  aError err = hdr.hdrVideoFrame(cv::Mat(0, 1920, CV_8UC4), out);
  EXPECT_EQ(err.code, -21);
  EXPECT_EQ(err.message, "");
  EXPECT_FALSE(hdr.inited());
  ASSERT_EQ(hdr.hdrVideoFrame(Bgra(1920, 1080), out).code, 0);
  EXPECT_TRUE(hdr.inited());
  EXPECT_EQ(hdr.mediaType(), 1);
  EXPECT_EQ(hdr.impl()->width(), 1920);
  EXPECT_EQ(hdr.impl()->height(), 1080);
  EXPECT_EQ(hdr.impl()->workWidth(), 480);

  // The output gets a small known shape first. A processed frame would replace it with a 1280x720
  // picture, so the shape tells whether any work was done.
  out = cv::Mat(3, 3, CV_8UC1, cv::Scalar(7));
  auto l = Capture([&] { return hdr.hdrVideoFrame(Bgra(1280, 720), out); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_EQ(l.result.message, "input size change");
  EXPECT_EQ(l.log, "");
  EXPECT_EQ(out.size(), cv::Size(3, 3));  // the implementation was not called
  // After initialisation an empty frame goes to the implementation.
  EXPECT_EQ(hdr.hdrVideoFrame(cv::Mat(), out).code, -21);
  // The two refused frames did no harm: the size fixed by the first good frame is still accepted
  // without a new open().
  EXPECT_EQ(hdr.hdrVideoFrame(Bgra(1920, 1080), out).code, 0);
}

TEST(SingleImageHdrFacade, PlanarYuvHeights) {
  singleImageHdr hdr;
  ASSERT_EQ(hdr.open(eComputeType::CPU, singleImageHdr::V2).code, 0);
  ASSERT_EQ(hdr.setPixelFormat(ePixelFormat::YUV420).code, 0);
  cv::Mat out;
  // A one-row matrix holds no picture row: the implementation refuses it and the next frame tries again.
  aError err = hdr.hdrVideoFrame(cv::Mat(1, 1920, CV_8UC1, cv::Scalar(90)), out);
  EXPECT_EQ(err.code, -10);
  EXPECT_FALSE(hdr.inited());
  // A planar frame stores its chroma below the luma, so the matrix has 3/2 as many rows as the
  // picture: 1620 * 2 / 3 = 1080. The output keeps the planar shape of 1620 rows. The 1626 rows
  // further down stand for a picture of 1084 rows and are therefore a change of size.
  ASSERT_EQ(hdr.hdrVideoFrame(cv::Mat(1620, 1920, CV_8UC1, cv::Scalar(90)), out).code, 0);
  EXPECT_TRUE(hdr.inited());
  EXPECT_EQ(hdr.impl()->height(), 1080);
  EXPECT_EQ(out.size(), cv::Size(1920, 1620));
  err = hdr.hdrVideoFrame(cv::Mat(1626, 1920, CV_8UC1, cv::Scalar(90)), out);
  EXPECT_EQ(err.code, -10);
  EXPECT_EQ(err.message, "input size change");
}

TEST(SingleImageHdrFacade, ExceptionsBecomeMinusFour) {
  singleImageHdr hdr;
  ASSERT_EQ(hdr.open(eComputeType::CPU, singleImageHdr::V1).code, 0);
  ASSERT_EQ(hdr.setPixelFormat(ePixelFormat::BGRA32).code, 0);
  cv::Mat out;
  // A one-channel matrix handed in as BGRA makes the colour conversion throw.
  auto l = Capture([&] { return hdr.hdrVideoFrame(cv::Mat(48, 64, CV_8UC1, cv::Scalar(3)), out); });
  EXPECT_EQ(l.result.code, -4);
  EXPECT_FALSE(l.result.message.empty());
  // Only the first 20 characters are looked for, so the check does not depend on how the log
  // prints the rest of a long or multi-line OpenCV message.
  EXPECT_NE(l.log.find("lumo: exception:" + l.result.message.substr(0, 20)), std::string::npos) << l.log;
}

TEST(SingleImageHdrFacade, PixelBufferCallsOnCpuFacade) {
  CVPixelBufferRef buffer = nullptr;
  // The test owns this reference from the creation until the release at its end.
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 32, kCVPixelFormatType_32BGRA, nullptr, &buffer), kCVReturnSuccess);
  singleImageHdr hdr;
  ASSERT_EQ(hdr.open(eComputeType::CPU, singleImageHdr::V1).code, 0);
  // Binding buffers to a CPU facade passes without a log line; the refusal comes only with the
  // update call, as a bare -10.
  const std::string log = CaptureLog([&] {
    hdr.setInputCvPixBuffer({buffer});
    hdr.setOutputCvPixBuffer(buffer);
  });
  EXPECT_EQ(log, "");
  auto l = Capture([&] { return hdr.updateInputCvPixBuffer(false); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_EQ(l.result.message, "");
  EXPECT_EQ(l.log, "");
  EXPECT_FALSE(hdr.inited());
  CVPixelBufferRelease(buffer);
}

TEST(SingleImageHdrFacade, MetalVersionsFailAtInitWithoutADevice) {
  CVPixelBufferRef src = nullptr, dst = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 1920, 1080, kCVPixelFormatType_32BGRA, nullptr, &src), kCVReturnSuccess);
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 1920, 1080, kCVPixelFormatType_32BGRA, nullptr, &dst), kCVReturnSuccess);
  for (auto ver : {singleImageHdr::V1, singleImageHdr::V2}) {
    SCOPED_TRACE(int(ver));
    // Matrix path: every frame tries the initialisation again.
    singleImageHdr mat;
    ASSERT_EQ(mat.open(eComputeType::METAL, ver).code, 0);
    ASSERT_EQ(mat.setPixelFormat(ePixelFormat::BGRA32).code, 0);
    cv::Mat out;
    for (int i = 0; i < 2; ++i) {
      aError err = mat.hdrVideoFrame(Bgra(320, 180), out);
      EXPECT_EQ(err.code, -30);
      EXPECT_EQ(err.message, "GetDefaultContext");
      EXPECT_FALSE(mat.inited());
    }
    // The sizes are stored before the context is asked for, so they can be read after the failure.
    // Scaled to a width of 480, the 320x180 frame has 180 * 480 / 320 = 270 rows, so the working
    // picture can be larger than the input.
    EXPECT_EQ(mat.impl()->width(), 320);
    EXPECT_EQ(mat.impl()->workHeight(), 270);
    // Planar frames cannot take the matrix path.
    singleImageHdr yuv;
    ASSERT_EQ(yuv.open(eComputeType::METAL, ver).code, 0);
    ASSERT_EQ(yuv.setPixelFormat(ePixelFormat::YUV420).code, 0);
    // The pixels may stay uninitialised because the format alone decides. The code is -10 and not
    // -30, which shows that the format is checked before the context is requested.
    aError err = yuv.hdrVideoFrame(cv::Mat(270, 320, CV_8UC1), out);
    EXPECT_EQ(err.code, -10);
    EXPECT_EQ(err.message, "metal not support yuv420");

    // Pixel-buffer path: the size comes from the bound source buffer.
    singleImageHdr pb;
    ASSERT_EQ(pb.open(eComputeType::METAL, ver).code, 0);
    ASSERT_EQ(pb.setPixelFormat(ePixelFormat::BGRA32).code, 0);
    // Binding already needs the context, and its failure shows up in the log. The update call
    // afterwards returns the same error to the caller.
    const std::string log = CaptureLog([&] {
      pb.setInputCvPixBuffer({src});
      pb.setOutputCvPixBuffer(dst);
    });
    EXPECT_NE(log.find("lumo: -30:metal error GetDefaultContext"), std::string::npos) << log;
    err = pb.updateInputCvPixBuffer(false);
    EXPECT_EQ(err.code, -30);
    EXPECT_EQ(err.message, "GetDefaultContext");
    EXPECT_FALSE(pb.inited());
    EXPECT_EQ(pb.impl()->width(), 1920);
    EXPECT_EQ(pb.impl()->height(), 1080);
    EXPECT_EQ(pb.mediaType(), 0);
  }
  // Both rounds of the loop share the two buffers, so they are released only after it.
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}

}  // namespace
}  // namespace lumo
