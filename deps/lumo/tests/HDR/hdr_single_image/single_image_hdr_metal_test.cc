/*
 * Checks the parts of the two Metal implementations that need no working context: the kernel names
 * in the embedded sources, and the codes and messages of refused calls. Each refusal test sends a
 * series of bad calls to one object, so their order matters where an earlier call changes its
 * state.
 */
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "singleImageHdrMetal.h"
#include "singleImageHdrMetalV2.h"

namespace lumo {
namespace {

using log_capture::Capture;
using log_capture::CaptureLog;

TEST(SingleImageHdrMetal, KernelTextsNameTheirKernels) {
  const struct {
    const char* source;
    std::vector<std::string> kernels;
  } libs[] = {{kSingleImageHdrV1KernelSrc, {"BGRA2ScaledGrayArea", "BGRA2ScaledGrayAreaWithSkin", "enhance"}},
              {kSingleImageHdrV2KernelSrc, {"cvt2ScaledGrayKernel", "hdrKernel"}}};
  for (const auto& lib : libs) {
    const std::string src = lib.source;
    EXPECT_NE(src.find("#include <metal_stdlib>"), std::string::npos);
    EXPECT_NE(src.find("using namespace metal;"), std::string::npos);
    // The opening parenthesis belongs to the search text; without it BGRA2ScaledGrayArea would
    // also be found inside BGRA2ScaledGrayAreaWithSkin.
    for (const auto& k : lib.kernels) EXPECT_NE(src.find("kernel void " + k + "("), std::string::npos) << k;
  }
  EXPECT_EQ(singleImageHdrMetal().libraryName(), "SIHV1");
}

TEST(SingleImageHdrMetal, V1RefusalsWithoutResources) {
  singleImageHdrMetal v1;
  aError err = v1.updateInputCvPixBuffer(false);
  EXPECT_EQ(err.code, -10);
  EXPECT_EQ(err.message, "invalid intput cvPiexBuffer count");
  cv::Mat out;
  err = v1.hdrImage(cv::Mat(), out);
  EXPECT_EQ(err.code, -10);
  EXPECT_EQ(err.message, "input is empty.");
  // A flush before any frame finishes the object.
  EXPECT_EQ(v1.hdrVideoFrame(cv::Mat(), out).code, -21);
  // This frame has pixels and still gets -21, so the state left by the empty frame decides and not
  // the argument.
  EXPECT_EQ(v1.hdrVideoFrame(cv::Mat(8, 8, CV_8UC4), out).code, -21);
  EXPECT_EQ(v1.init(0, 0).code, -10);

  std::vector<CVPixelBufferRef> three(3, nullptr);
  // The setter reports the oversized list in the log; the update call after it returns the count
  // error to its caller.
  const std::string log = CaptureLog([&] { v1.setInputCvPixBuffer(three); });
  EXPECT_NE(log.find("lumo: setInputCvPixBuffer: src.size() > 2"), std::string::npos) << log;
  EXPECT_EQ(v1.updateInputCvPixBuffer(false).message, "invalid intput cvPiexBuffer count");
}

TEST(SingleImageHdrMetal, V2RefusalsWithoutResources) {
  singleImageHdrMetalV2 v2;
  auto l = Capture([&] { return v2.update(false); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_EQ(l.result.message, "dst pixel buffer not set");
  EXPECT_NE(l.log.find("lumo: dst pixel buffer not set"), std::string::npos);
  // Neither side is bound in either call. The form with one argument names the destination, while
  // the form given a null source names the source.
  l = Capture([&] { return v2.update(nullptr, true); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_EQ(l.result.message, "src pixel buffer not set");
  EXPECT_NE(l.log.find("lumo: src pixel buffer not set"), std::string::npos);
  cv::Mat out;
  EXPECT_EQ(v2.hdrImage(cv::Mat(), out).code, -21);
  EXPECT_EQ(v2.hdrVideoFrame(cv::Mat(), out).code, -21);
  EXPECT_EQ(v2.init(0, 0).code, -10);
  // A size of 0x0 stops at the size check with -10, whereas 640x360 passes it and fails at the
  // context with -30. The work width is already set by then.
  l = Capture([&] { return v2.init(640, 360); });
  EXPECT_EQ(l.result.code, -30);
  EXPECT_EQ(l.result.message, "GetDefaultContext");
  EXPECT_EQ(v2.workWidth(), 480);

  std::vector<CVPixelBufferRef> three(3, nullptr);
  const std::string log = CaptureLog([&] { v2.setSrcTexture(three); });
  EXPECT_NE(log.find("lumo: setSrcTexture: src.size() > 2"), std::string::npos) << log;
}

}  // namespace
}  // namespace lumo
