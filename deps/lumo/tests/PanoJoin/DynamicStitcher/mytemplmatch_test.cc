/*
 * Checks zor::myMatchTemplate against cv::matchTemplate for single templates, then uses the single
 * run as the reference for the batched run, which matches many rectangles of one image against one
 * search image. The batched run keeps its transform sizes and result buffers between calls;
 * setRemalocDFTFlag and release make the next call prepare again. The last test fixes the texts
 * and codes of the raised errors.
 */
#include "mytemplmatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "belt_fixture.h"

namespace {

cv::Mat Random8U(cv::Size size, uint64_t seed) {
  cv::Mat m(size, CV_8UC1);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

cv::Mat Smooth8U(cv::Size size, uint64_t seed) {
  cv::Mat m = Random8U(size, seed), s;
  // A zero kernel size lets OpenCV derive it from the sigma of 4. The blur makes neighbouring
  // windows nearly alike, so their scores lie close together.
  cv::GaussianBlur(m, s, cv::Size(0, 0), 4.0);
  return s;
}

// Largest difference, relative to the reference's range for the methods
// whose scores are not normalised.
double ScoreError(const cv::Mat& got, const cv::Mat& ref, int method) {
  const double diff = cv::norm(got, ref, cv::NORM_INF);
  const bool normed = method == cv::TM_SQDIFF_NORMED || method == cv::TM_CCORR_NORMED || method == cv::TM_CCOEFF_NORMED;
  // Raw scores grow with template area and pixel values, so they are judged relative to the
  // largest reference score. The floor of 1 avoids dividing by zero when the reference is all
  // zero.
  return normed ? diff : diff / std::max(1.0, cv::norm(ref, cv::NORM_INF));
}

// Returns just the message part of the exception, without function or file. An empty string means
// an error raised without text, whereas "no error" means the call returned. The code is written
// only when a cv::Exception is caught, and other exceptions pass through.
std::string ErrorText(const std::function<void()>& call, int* code = nullptr) {
  try {
    call();
  } catch (const cv::Exception& e) {
    if (code) *code = e.code;
    return e.err;
  }
  return "no error";
}

TEST(MyMatchTemplate, SingleRunEqualsOpenCvForAllMethods) {
  struct Case {
    const char* name;
    cv::Mat image, templ;
  };
  const cv::Mat bigRandom = Random8U(cv::Size(420, 330), 3), bigSmooth = Smooth8U(cv::Size(420, 330), 4);
  const cv::Mat strip = Random8U(cv::Size(60, 52), 5), smoothStrip = Smooth8U(cv::Size(60, 52), 6);
  const Case cases[] = {
      {"random one tile", strip, strip(cv::Rect(10, 9, 8, 35)).clone()},
      {"smooth one tile", smoothStrip, smoothStrip(cv::Rect(30, 2, 8, 35)).clone()},
      {"random many tiles", bigRandom, Random8U(cv::Size(21, 14), 7)},
      {"smooth many tiles", bigSmooth, bigSmooth(cv::Rect(200, 100, 17, 23)).clone()},
  };
  // One matcher serves all sizes and methods, so anything left over from an earlier run would show
  // up as a wrong score.
  zor::myMatchTemplate matcher;
  for (const Case& c : cases)
    for (int method = cv::TM_SQDIFF; method <= cv::TM_CCOEFF_NORMED; ++method) {
      SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
      cv::Mat got, ref;
      matcher.run(c.image, c.templ, got, method);
      cv::matchTemplate(c.image, c.templ, ref, method);
      ASSERT_EQ(got.size(), ref.size());
      ASSERT_EQ(got.type(), CV_32FC1);
      EXPECT_LE(ScoreError(got, ref, method), 1e-4);
    }
}

TEST(MyMatchTemplate, SingleRunOfEqualSizesAndSwappedRoles) {
  zor::myMatchTemplate matcher;
  const cv::Mat patch = Random8U(cv::Size(8, 35), 9);
  cv::Mat res;
  matcher.run(patch, patch.clone(), res, cv::TM_CCOEFF_NORMED);
  ASSERT_EQ(res.size(), cv::Size(1, 1));
  EXPECT_NEAR(res.at<float>(0, 0), 1.f, 1e-5);

  // An image smaller than the template in both directions swaps roles.
  const cv::Mat big = Random8U(cv::Size(30, 20), 10);
  // The 10 by 6 crop acts as the template and slides over the 30 by 20 image, giving 30 - 10 + 1 =
  // 21 by 20 - 6 + 1 = 15 scores. It was cut at x 3, y 4, so the perfect score is at row 4, column
  // 3.
  matcher.run(big(cv::Rect(3, 4, 10, 6)), big, res, cv::TM_CCORR_NORMED);
  EXPECT_EQ(res.size(), cv::Size(21, 15));
  EXPECT_NEAR(res.at<float>(4, 3), 1.f, 1e-5);
  // Neither image contains the other here: the first is narrower but taller. Roles are swapped
  // only when both dimensions allow it.
  EXPECT_EQ(ErrorText([&] { matcher.run(big(cv::Rect(0, 0, 10, 20)), big(cv::Rect(0, 0, 20, 10)), res, 0); }),
            "_img.size().height <= _templ.size().height && _img.size().width <= _templ.size().width");

  // Float images work for the plain correlation, which needs no integrals.
  cv::Mat f1, f2;
  big.convertTo(f1, CV_32F);
  f1(cv::Rect(2, 2, 5, 5)).copyTo(f2);
  cv::Mat ref;
  matcher.run(f1, f2, res, cv::TM_CCORR);
  cv::matchTemplate(f1, f2, ref, cv::TM_CCORR);
  EXPECT_LE(ScoreError(res, ref, cv::TM_CCORR), 1e-5);
  // The mask is not read.
  cv::Mat masked;
  // A mask of zeros would change the scores if it were used, so identical results show that it has
  // no effect.
  matcher.run(f1, f2, masked, cv::TM_CCORR, cv::Mat(5, 5, CV_32FC1, cv::Scalar(0)));
  EXPECT_EQ(cv::norm(masked, res, cv::NORM_INF), 0);
}

// These inputs make the denominator of the normalised score zero, and fixed values replace the
// division. The value depends on the method and on which side is flat: 1 for a flat template, 0
// for a flat window with the correlation coefficient, and 1, a poor match, for a black window with
// the square difference.
TEST(MyMatchTemplate, NormalisationGuards) {
  zor::myMatchTemplate matcher;
  const cv::Mat image = Random8U(cv::Size(40, 30), 12);
  cv::Mat res;
  matcher.run(image, cv::Mat(6, 5, CV_8UC1, cv::Scalar(77)), res, cv::TM_CCOEFF_NORMED);
  EXPECT_EQ(cv::countNonZero(res != 1.f), 0) << "a constant template scores 1 everywhere";

  cv::Mat flat(30, 40, CV_8UC1, cv::Scalar(50));
  const cv::Mat templ = Random8U(cv::Size(5, 6), 13);
  matcher.run(flat, templ, res, cv::TM_CCOEFF_NORMED);
  EXPECT_EQ(cv::countNonZero(res), 0) << "a constant window scores 0";
  matcher.run(cv::Mat(30, 40, CV_8UC1, cv::Scalar(0)), templ, res, cv::TM_SQDIFF_NORMED);
  EXPECT_EQ(cv::countNonZero(res != 1.f), 0) << "a black window scores 1 for the normed square difference";
}

TEST(MyMatchTemplate, BatchedRunEqualsSingleRunPerRectangle) {
  const cv::Mat belt = Random8U(cv::Size(60, 1080), 14);
  const cv::Mat strip = belt(cv::Rect(0, 300, 60, 52));
  std::vector<cv::Rect> rects;
  // Seven rectangles, x from 0 to 48. They index the whole belt, while score positions are
  // relative to the strip, which starts at belt row 300.
  for (int x = 0; x < 56; x += 8) rects.emplace_back(x, 308, 8, 35);
  std::vector<cv::Mat> results(rects.size());
  zor::myMatchTemplate batched, single;
  for (int method = cv::TM_SQDIFF; method <= cv::TM_CCOEFF_NORMED; ++method) {
    // Arms a fresh preparation for the next run, so that no method works with the setup left by
    // the one before.
    batched.setRemalocDFTFlag(true);
    // The run reports newly allocated results on standard output; the text is captured and dropped
    // to keep the test log readable.
    testing::internal::CaptureStdout();
    batched.run(strip, belt, results, rects, method);
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < rects.size(); ++i) {
      cv::Mat ref;
      single.run(strip, belt(rects[i]), ref, method);
      EXPECT_LE(ScoreError(results[i], ref, method), 1e-5) << "method " << method << " rect " << i;
    }
  }
  // 60 - 8 + 1 = 53 by 52 - 35 + 1 = 18 scores. The transform must hold 53 + 8 - 1 = 60 by 18 + 35
  // - 1 = 52 and is rounded up to sizes that OpenCV transforms fast, so 52 becomes 54. One tile
  // then covers all scores.
  EXPECT_EQ(batched.corrSize(), cv::Size(53, 18));
  EXPECT_EQ(batched.dftSize(), cv::Size(60, 54));
  EXPECT_EQ(batched.blockSize(), cv::Size(53, 18));
  EXPECT_EQ(batched.tileCount(), 1);
  // The best match of a block cut from the strip's own rows is itself.
  double v;
  cv::Point p;
  // The loop ended with TM_CCOEFF_NORMED, where the maximum is the best match. Rectangle 2 has x
  // 16 and belt row 308, which is strip row 8.
  cv::minMaxLoc(results[2], nullptr, &v, nullptr, &p);
  EXPECT_EQ(p, cv::Point(16, 8));
  EXPECT_NEAR(v, 1.0, 1e-5);
}

TEST(MyMatchTemplate, BatchedRunPreparesWhenUnarmedAndReportsReallocations) {
  const cv::Mat belt = Random8U(cv::Size(60, 200), 15);
  const cv::Mat strip = belt(cv::Rect(0, 40, 60, 52));
  const std::vector<cv::Rect> rects{{0, 48, 8, 35}, {8, 48, 8, 35}};
  zor::myMatchTemplate matcher;
  std::vector<cv::Mat> results(2);
  // This buffer already has the final size, 18 rows by 53 columns, and type, so only result 0 has
  // to be allocated and reported.
  results[1].create(18, 53, CV_32FC1);
  testing::internal::CaptureStdout();
  matcher.run(strip, belt, results, rects, cv::TM_CCOEFF_NORMED);  // never armed
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "--------------------------- 0\n");
  EXPECT_TRUE(matcher.prepared());
  const uchar* kept = results[0].data;
  testing::internal::CaptureStdout();
  matcher.run(strip, belt, results, rects, cv::TM_CCOEFF_NORMED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The same data pointer shows that the second call wrote into the existing buffer. Callers that
  // keep a result across runs must clone it, as is done below.
  EXPECT_EQ(results[0].data, kept);
  // After release the next call prepares again and gives the same scores.
  const cv::Mat before = results[1].clone();
  matcher.release();
  EXPECT_FALSE(matcher.prepared());
  matcher.run(strip, belt, results, rects, cv::TM_CCOEFF_NORMED);
  EXPECT_EQ(cv::norm(before, results[1], cv::NORM_INF), 0);
}

// The expected texts are the source text of the failed conditions, so rewording a check in the
// matcher, even without changing its meaning, fails this test.
TEST(MyMatchTemplate, ErrorTexts) {
  zor::myMatchTemplate m;
  const cv::Mat img = Random8U(cv::Size(60, 52), 16), templ = img(cv::Rect(0, 0, 8, 35));
  cv::Mat res;
  std::vector<cv::Mat> results(1);
  const std::vector<cv::Rect> one{{0, 0, 8, 35}};
  const std::string method = "TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED";
  cv::Mat f;
  img.convertTo(f, CV_32F);
  struct Case {
    std::function<void()> call;
    std::string text;
    int code;
  } cases[] = {
      {[&] { m.run(img, templ, res, 6); }, method, cv::Error::StsAssert},
      {[&] { m.run(img, templ, res, -1); }, method, cv::Error::StsAssert},
      {[&] { m.run(img, cv::Mat(templ.size(), CV_8UC3), res, 0); },
       "(depth == CV_8U || depth == CV_32F) && type == _templ.type() && _img.dims() <= 2", cv::Error::StsAssert},
      {[&] { m.run(cv::Mat(10, 10, CV_16UC1), cv::Mat(3, 3, CV_16UC1), res, 0); },
       "(depth == CV_8U || depth == CV_32F) && type == _templ.type() && _img.dims() <= 2", cv::Error::StsAssert},
      {[&] { m.run(f, f(cv::Rect(0, 0, 8, 35)), res, cv::TM_CCOEFF_NORMED); }, "", cv::Error::StsUnsupportedFormat},
      {[&] { m.run(img, img, results, one, 7); }, method, cv::Error::StsAssert},
      {[&] { m.run(img, f, results, one, 5); },
       "(depth == CV_8U || depth == CV_32F) && type == templ.type() && img.dims <= 2", cv::Error::StsAssert},
      {[&] { m.run(img, img, results, std::vector<cv::Rect>{}, 5); }, "trects.size() != 0 && trects.size() == results.size()",
       cv::Error::StsAssert},
      {[&] { m.run(img, img, results, {{0, 0, 8, 35}, {8, 0, 8, 35}}, 5); },
       "trects.size() != 0 && trects.size() == results.size()", cv::Error::StsAssert},
      {[&] { m.run(img(cv::Rect(0, 0, 60, 30)), img, results, one, 5); },
       "img.rows >= trects[0].height && img.cols >= trects[0].width", cv::Error::StsAssert},
      {[&] {
         // Two results for two rectangles satisfy the count check, so the call gets as far as
         // comparing sizes, where 9 by 35 differs from 8 by 35.
         std::vector<cv::Mat> two(2);
         m.run(img, img, two, {{0, 0, 8, 35}, {8, 0, 9, 35}}, 5);
       },
       "trects[i].size() == trects[0].size()", cv::Error::StsAssert},
      {[&] { m.run(f, f, results, one, cv::TM_CCORR); }, "", cv::Error::StsUnsupportedFormat},
      {[&] {
         // The correlation is checked against the prepared sizes, so preparation has to come
         // first. It yields a 60 by 54 transform, too small for a template 70 wide and 60 high.
         m.prepareDFT2D(img.size(), cv::Size(8, 35), CV_8UC1, CV_8UC1, CV_32FC1);
         m.crossCorrWithSameSearchImg(cv::Mat(60, 70, CV_8UC1, cv::Scalar(1)), res);
       },
       "templ.cols <= m_dftsz.width && templ.rows <= m_dftsz.height", cv::Error::StsAssert},
      {[&] {
         m.prepareDFT2D(img.size(), cv::Size(8, 35), CV_8UC1, CV_8UC1, CV_32FC1);
         // The template fits the transform, but 30 by 60 scores exceed the prepared 18 rows by 53
         // columns.
         cv::Mat big(30, 60, CV_32FC1);
         m.crossCorrWithSameSearchImg(templ, big);
       },
       "corr.rows <= m_corrsz.height && corr.cols <= m_corrsz.width", cv::Error::StsAssert},
      {[&] {
         cv::Mat corr;
         // A non-zero delta, here 1.0, is accepted only for a single-channel result.
         zor::myMatchTemplate::crossCorr(img, templ, corr, cv::Size(53, 18), CV_32FC2, cv::Point(), 1.0, 0);
       },
       "ccn == 1 || delta == 0", cv::Error::StsAssert},
      {[&] {
         cv::Mat corr;
         // The image is 8-bit, so a 16-bit template has neither the same depth nor CV_32F.
         zor::myMatchTemplate::crossCorr(img, cv::Mat(3, 3, CV_16UC1), corr, cv::Size(5, 5), CV_32FC1, cv::Point(), 0,
                                         0);
       },
       "depth == tdepth || tdepth == CV_32F", cv::Error::StsAssert},
      {[&] {
         cv::Mat corr;
         // Even with partial overlap at both sides there are only 60 + 8 - 1 = 67 horizontal
         // positions, fewer than the 100 asked for.
         zor::myMatchTemplate::crossCorr(img, templ, corr, cv::Size(100, 18), CV_32FC1, cv::Point(), 0, 0);
       },
       "corrsize.height <= img.rows + templ.rows - 1 && corrsize.width <= img.cols + templ.cols - 1",
       cv::Error::StsAssert},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // Starts from zero for each case, so a call that raises nothing cannot pass with the code of
    // the case before.
    int code = 0;
    EXPECT_EQ(ErrorText(cases[i].call, &code), cases[i].text) << "case " << i;
    EXPECT_EQ(code, cases[i].code) << "case " << i;
  }
}

}  // namespace
