// The image fusion facade: back-ends per algorithm, its log line, forwarding
// and the results of exceptions.
#include "image_fusion2.h"

#include <gtest/gtest.h>

#include "exception_guard.h"
#include "fusion_test_util.h"
#include "image_fusion_mgp_cpu.h"
#include "image_fusion_mlp_cpu.h"
#include "image_fusion_mvc_cpu.h"

namespace lumo {
namespace {

// An algorithm number outside the enum still yields a working back-end: 7 and -1 are logged as
// "unknown" yet get the MVC one, just as 2 does.
TEST(ImageFusion2Test, BackEndsAndLogWords) {
  struct {
    int algo;
    std::string word;
    // Expected code of GetRatioMapFast: 0 from MGP, -2 with an empty message from the MLP and MVC
    // back-ends.
    int fast_code;
  } cases[] = {{0, "mlp", -2}, {1, "mgp", 0}, {2, "mvc", -2}, {7, "unknown", -2}, {-1, "unknown", -2}};
  for (const auto& c : cases) {
    std::unique_ptr<ImageFusion2> f;
    // The log line is written during construction, so the object must be created inside the
    // capture; f outlives the lambda for the checks below.
    const std::string log =
        test::CaptureLog([&] { f.reset(new ImageFusion2(eComputeType::CPU, ImageFusion2::Algo(c.algo))); });
    EXPECT_NE(log.find("image fusion compute type:cpu alg:" + c.word), std::string::npos) << log;
    ImageFusionBase* b = f->backend();
    if (c.algo == 0)
      EXPECT_NE(dynamic_cast<ImageFusionMLPCpu*>(b), nullptr);
    else if (c.algo == 1)
      EXPECT_NE(dynamic_cast<ImageFusionMGPCpu*>(b), nullptr);
    else
      EXPECT_NE(dynamic_cast<ImageFusionMVCCpu*>(b), nullptr);
    ASSERT_EQ(f->Init(200, 100).code, 0);
    // cv::Mat takes rows first, so 100, 200 matches the width 200 and height 100 given to Init.
    cv::Mat a(100, 200, CV_8UC3, cv::Scalar::all(100)), l(100, 200, CV_32FC3), r(100, 200, CV_32FC3);
    const aError err = f->GetRatioMapFast(a, a.clone(), l, r, cv::Mat());
    EXPECT_EQ(err.code, c.fast_code) << c.algo;
    if (c.fast_code) EXPECT_EQ(err.message, "");
  }
}

// With METAL the back-end is null, and both calls return -11 instead of dereferencing it.
TEST(ImageFusion2Test, WithoutBackEndCallsAreRefused) {
  ImageFusion2 f(eComputeType::METAL, ImageFusion2::ALGO_MGP);
  EXPECT_EQ(f.backend(), nullptr);
  EXPECT_EQ(f.Init(200, 100).code, -11);
  cv::Mat a, l, r;
  EXPECT_EQ(f.GetRatioMapFast(a, a, l, r, cv::Mat()).code, -11);
}

TEST(ImageFusion2Test, ExceptionsBecomeResults) {
  ImageFusion2 f(eComputeType::CPU, ImageFusion2::ALGO_MGP);
  // Init has to succeed here, or the call below would return -11 before reaching OpenCV.
  ASSERT_EQ(f.Init(200, 100).code, 0);
  // Inputs of another size than the working size fail OpenCV's checks.
  cv::Mat a(50, 200, CV_8UC3, cv::Scalar::all(100)), l(100, 200, CV_32FC3), r(100, 200, CV_32FC3);
  const test::Logged out = test::Capture([&] { return f.GetRatioMapFast(a, a.clone(), l, r, cv::Mat()); });
  EXPECT_EQ(out.result.code, -4);
  EXPECT_NE(out.result.message.find("OpenCV"), std::string::npos);
  EXPECT_NE(out.log.find("lumo: exception:" + out.result.message), std::string::npos);
  // A thrown int carries no text, hence "unknown". The lambda needs its explicit return type,
  // since a body that only throws would deduce void.
  const test::Logged other = test::Capture([] { return CatchExceptions([]() -> aError { throw 5; }); });
  EXPECT_EQ(other.result.code, -4);
  EXPECT_EQ(other.result.message, "unknown");
  EXPECT_NE(other.log.find("lumo: exception:unknown"), std::string::npos);
}

}  // namespace
}  // namespace lumo
