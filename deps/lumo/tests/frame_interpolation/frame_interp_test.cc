/*
 * Checks frame interpolation for flat video frames and for panoramas. A pair is either set with
 * setFrame and then sampled by getInterpImage, which computes the flows on first need and keeps
 * them until the next setFrame, or passed whole to a list call that returns all frames between.
 * Moving clips have three frames: the outer two are the input and the middle one is the truth,
 * compared by PSNR. The panorama tests add the polar caps, which are mapped to square planes and
 * back, and the seam between the left and right edges.
 */
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>

#include "frame_interp.h"
#include "video_fixtures.h"

namespace lumo {
namespace {

using video_fixtures::Layout;
using video_fixtures::Psnr;

std::string CaptureStdout(const std::function<void()>& fn) {
  // Only one capture of stdout can be open at a time, so fn must not start another.
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

cv::Mat FlatBgr(int v, int w = 96, int h = 64) { return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(v)); }

TEST(FrameInterp, IdenticalFramesGiveTheFrame) {
  auto frames = video_fixtures::CleanTestsrc(160, 120, 1, Layout::BGR24);
  ASSERT_EQ(frames.size(), 1u);
  cv::Mat a = frames[0], b = frames[0].clone();
  FrameInterp fi;
  fi.setFrame(a, b, 0);
  cv::Mat out;
  fi.getInterpImage(1, 0, out);
  EXPECT_GT(Psnr(out, a), 40.0);
  std::vector<cv::Mat> list;
  fi.frameInterpolation(a, b, 1.0f, 2, list, 0);
  ASSERT_EQ(list.size(), 2u);
  for (const cv::Mat& m : list) EXPECT_GT(Psnr(m, a), 40.0);
}

TEST(FrameInterp, TimeOfEachIndex) {
  // Flat frames have no motion: the blend shows the time directly.
  cv::Mat a = FlatBgr(0), b = FlatBgr(200);
  // Index i of n stands for the time (i + 1) / (n + 1). For n = 3 and i = 0 that is 1/4, and 1/4
  // of the way from 0 to 200 is 50.
  const struct {
    int n, i, value;
  } cases[] = {{1, 0, 100}, {3, 0, 50}, {3, 1, 100}, {3, 2, 150}};
  FrameInterp fi;
  fi.setFrame(a, b, 0);
  for (const auto& c : cases) {
    cv::Mat out;
    fi.getInterpImage(c.n, c.i, out);
    ASSERT_EQ(out.size(), a.size());
    EXPECT_NEAR(out.at<cv::Vec3b>(32, 48)[1], c.value, 1) << c.n << " " << c.i;
  }
  // Flows are computed once per pair, kept between requests, and again after setFrame.
  EXPECT_TRUE(fi.flow_ready());
  // The images are the same as before, yet the flows must be dropped: setFrame does not look for a
  // repeated pair.
  fi.setFrame(a, b, 1);
  EXPECT_FALSE(fi.flow_ready());
}

TEST(FrameInterp, PanMidpointIsNearerTheTruthThanTheAverage) {
  auto pan = video_fixtures::Pan(320, 240, 3, 6, false, Layout::BGR24, 60);
  ASSERT_EQ(pan.size(), 3u);
  cv::Mat average;
  cv::addWeighted(pan[0], 0.5, pan[2], 0.5, 0.0, average);
  // Leaves out 16 px on each side, where the pan brings in content that one of the two frames
  // lacks.
  const cv::Rect inner(16, 16, 288, 208);
  FrameInterp fi;
  fi.setFrame(pan[0], pan[2], 0);
  cv::Mat mid;
  fi.getInterpImage(1, 0, mid);
  // A gain of 3 dB means about half the squared error of the plain average.
  EXPECT_GT(Psnr(mid(inner), pan[1](inner)), Psnr(average(inner), pan[1](inner)) + 3.0);

  // The list way at half scale: the flow found on half-size images, applied doubled.
  std::vector<cv::Mat> list;
  fi.frameInterpolation(pan[0], pan[2], 0.5f, 1, list, 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size(), pan[0].size());
  EXPECT_GT(Psnr(list[0](inner), pan[1](inner)), Psnr(pan[0](inner), pan[1](inner)) + 3.0);
}

TEST(FrameInterp, FormatCodes) {
  auto yuv = video_fixtures::Pan(160, 120, 3, 4, false, Layout::I420, 60);
  auto bgra = video_fixtures::Pan(160, 120, 3, 4, false, Layout::BGRA32, 60);
  ASSERT_EQ(yuv.size(), 3u);
  ASSERT_EQ(bgra.size(), 3u);
  FrameInterp fi;
  cv::Mat out;
  fi.setFrame(yuv[0], yuv[2], 2);
  fi.getInterpImage(1, 0, out);
  // I420 is one 8-bit channel with half as many rows again for the chroma, 180 rows for 120, and
  // the result has to keep that layout.
  EXPECT_EQ(out.size(), yuv[0].size());
  EXPECT_EQ(out.type(), CV_8UC1);
  EXPECT_GT(Psnr(out, yuv[1]), 25.0);
  fi.setFrame(bgra[0], bgra[2], 4);
  fi.getInterpImage(1, 0, out);
  EXPECT_EQ(out.type(), CV_8UC4);
  std::vector<cv::Mat> list;
  fi.frameInterpolation(yuv[0], yuv[2], 1.0f, 2, list, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].size(), yuv[0].size());
  // The list still holds two frames from the call above, so asking for none has to clear it.
  fi.frameInterpolation(yuv[0], yuv[2], 1.0f, 0, list, 2);
  EXPECT_TRUE(list.empty());

  // Code 3 and codes outside the table: a message, and nothing written.
  std::string said = CaptureStdout([&] { fi.setFrame(yuv[0], yuv[2], 3); });
  EXPECT_EQ(said, "FrameInterp::setFrame() : invalid image format\n");
  // The rejected code is recorded all the same, and the request that follows writes nothing.
  EXPECT_EQ(fi.image_type(), 3);
  cv::Mat untouched;
  fi.getInterpImage(1, 0, untouched);
  EXPECT_TRUE(untouched.empty());
  std::vector<cv::Mat> kept(1);
  said = CaptureStdout([&] { fi.frameInterpolation(yuv[0], yuv[2], 1.0f, 1, kept, 5); });
  EXPECT_EQ(said, "FrameInterp::frameInterpolation(): unsupported format.\n");
  EXPECT_TRUE(kept[0].empty());
  EXPECT_EQ(CaptureStdout([&] { fi.setFrame(yuv[0], yuv[2], -1); }), "FrameInterp::setFrame() : invalid image format\n");
}

TEST(FrameInterp, RequestsOutsideThePairWriteNothing) {
  cv::Mat a = FlatBgr(0), b = FlatBgr(200), small = FlatBgr(0, 48, 32);
  FrameInterp fresh;
  cv::Mat out;
  fresh.getInterpImage(1, 0, out);  // before any setFrame
  EXPECT_TRUE(out.empty());

  FrameInterp fi;
  fi.setFrame(a, b, 0);
  fi.getInterpImage(3, 1, out);
  // Clones keep their own pixels; without them a rejected request that overwrote the flows could
  // also change the reference.
  const cv::Mat forward = fi.forward_flow().clone(), backward = fi.backward_flow().clone();
  // Valid indices run from 0 to n - 1 and n must be at least 1. The cases are one past the end, a
  // negative index, a zero count and a negative count.
  for (auto [n, i] : {std::pair<int, int>{3, 3}, {3, -1}, {0, 0}, {-2, 0}}) {
    cv::Mat none;
    fi.getInterpImage(n, i, none);
    EXPECT_TRUE(none.empty()) << n << " " << i;
  }
  EXPECT_EQ(cv::norm(fi.forward_flow(), forward, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(fi.backward_flow(), backward, cv::NORM_INF), 0);

  // Frames of unequal size are taken without an exception; it is the later request that yields
  // nothing.
  fi.setFrame(a, small, 0);
  cv::Mat unequal;
  fi.getInterpImage(1, 0, unequal);
  EXPECT_TRUE(unequal.empty());
}

TEST(FrameInterp, GenerateMapSplatsAndFillsHoles) {
  cv::Mat zero(5, 6, CV_32FC2, cv::Scalar::all(0)), xmap, ymap;
  FrameInterp::generateMap(zero, xmap, ymap);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(xmap.at<float>(y, x), x);
      EXPECT_EQ(ymap.at<float>(y, x), y);
    }
  cv::Mat right(5, 6, CV_32FC2, cv::Scalar(1, 0));
  // The map is the inverse of the flow: pixel x moves to x + 1, so place x has to read from x - 1.
  // Nothing lands in column 0, which is left as a hole to be filled.
  FrameInterp::generateMap(right, xmap, ymap);
  for (int y = 0; y < 5; ++y)
    for (int x = 1; x < 6; ++x) EXPECT_EQ(xmap.at<float>(y, x), x - 1) << y << "," << x;
  // The hole at the first row and column has no neighbour to weigh: it keeps its own place.
  EXPECT_EQ(xmap.at<float>(0, 0), 0.f);
  EXPECT_EQ(ymap.at<float>(0, 0), 0.f);
  for (int y = 0; y < 5; ++y) {
    // A hole is filled from weighted neighbours, so a zero weight sum must not turn into NaN or
    // infinity.
    EXPECT_TRUE(std::isfinite(xmap.at<float>(y, 0)));
    EXPECT_TRUE(std::isfinite(ymap.at<float>(y, 0)));
  }
  // The only pixel is thrown out of the image, so its place is a hole without neighbours and falls
  // back to its own position.
  cv::Mat one(1, 1, CV_32FC2, cv::Scalar(5, 5));
  FrameInterp::generateMap(one, xmap, ymap);
  EXPECT_EQ(xmap.at<float>(0, 0), 0.f);
}

TEST(FrameInterp, BGRToNV12InterleavesTheChroma) {
  cv::Mat rgb(2, 2, CV_8UC3, cv::Scalar(200, 30, 90)), i420, nv12;
  // The reference is converted as RGB, so BGRToNV12 must take the first channel as red, whatever
  // its name says.
  cv::cvtColor(rgb, i420, cv::COLOR_RGB2YUV_I420);
  FrameInterp fi;
  fi.BGRToNV12(rgb, nv12);
  // Four luma bytes and one byte each of U and V. With a single chroma pair NV12 and I420 are
  // identical, so the order only shows on the larger image below.
  ASSERT_EQ(nv12.total(), 6u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(nv12.data[k], i420.data[k]);
  EXPECT_EQ(nv12.data[4], i420.data[4]);
  EXPECT_EQ(nv12.data[5], i420.data[5]);
  // In place on a larger image.
  cv::Mat big(16, 8, CV_8UC3, cv::Scalar(10, 120, 240)), ref;
  cv::cvtColor(big, ref, cv::COLOR_RGB2YUV_I420);
  cv::Mat same = big.clone();
  fi.BGRToNV12(same, same);
  EXPECT_EQ(same.rows, 24);
  // The 8x16 image has 128 luma bytes and 32 in each chroma plane. I420 therefore starts V at 160,
  // while NV12 puts the first V right after the first U, at 129.
  EXPECT_EQ(same.data[128], ref.data[128]);
  EXPECT_EQ(same.data[129], ref.data[128 + 32]);
}

TEST(PanoInterp, Geometry) {
  cv::Mat pano(1920, 3840, CV_8UC3, cv::Scalar::all(0)), top, bottom, plane;
  FrameInterp::getTopBotPart(pano, top, bottom);
  // Each cap is 15 % of the height, 288 of 1920 rows, and its plane is a square of twice that,
  // 576.
  EXPECT_EQ(top.rows, 288);
  EXPECT_EQ(bottom.rows, 288);
  FrameInterp fi;
  fi.panoToPlane(top, plane, false);
  EXPECT_EQ(plane.size(), cv::Size(576, 576));
  cv::Mat band;
  FrameInterp::planeToPano(plane, band, 3840, false);
  EXPECT_EQ(band.size(), cv::Size(3840, 288));
  const struct {
    int input_rows, top, bottom;
  } pastes[] = {{1920, 192, 96}, {2880, 144, 144}};
  for (const auto& p : pastes) {
    int t = 0, b = 0;
    FrameInterp::polarPasteRows(p.input_rows, 288, t, b);
    EXPECT_EQ(t, p.top) << p.input_rows;
    EXPECT_EQ(b, p.bottom) << p.input_rows;
  }

  cv::Mat hundred(100, 4, CV_8UC1);
  // Each row holds its own number, so the values below show which rows were cut: 0 to 14 for the
  // top, 85 to 99 for the bottom.
  for (int y = 0; y < 100; ++y) hundred.row(y).setTo(y);
  FrameInterp::getTopBotPart(hundred, top, bottom);
  EXPECT_EQ(top.rows, 15);
  EXPECT_EQ(top.at<uchar>(14, 0), 14);
  EXPECT_EQ(bottom.at<uchar>(0, 0), 85);
  EXPECT_EQ(bottom.at<uchar>(14, 0), 99);

  cv::Mat abcd = (cv::Mat_<uchar>(1, 4) << 'a', 'b', 'c', 'd'), ext;
  // The extension wraps around as a full circle does: the last column is repeated on the left and
  // the first on the right.
  FrameInterp::extendImage(abcd, ext, 1);
  EXPECT_EQ(std::string(ext.ptr<char>(0), 6), "dabcda");
}

TEST(PanoInterp, CapsCentreAndRim) {
  // Band columns hold their own index, rows their own: the plane shows where it samples.
  cv::Mat band(30, 180, CV_8UC3);
  for (int y = 0; y < band.rows; ++y)
    for (int x = 0; x < band.cols; ++x) band.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), 0);
  FrameInterp fi;
  cv::Mat plane;
  fi.panoToPlane(band, plane, false);
  EXPECT_EQ(plane.at<cv::Vec3b>(30, 30), cv::Vec3b(30, 0, 0));  // row 0, column w / 6
  // The flag reverses the radius, so the band's last row now lies at the centre and row 0 at the
  // rim.
  fi.panoToPlane(band, plane, true);
  EXPECT_EQ(plane.at<cv::Vec3b>(30, 0)[1], 0);  // radius 30 > h - 1: nearest of band row 0
  EXPECT_EQ(plane.at<cv::Vec3b>(30, 30)[1], 29);  // the pole is the band's last row
}

TEST(PanoInterp, ListsCodesAndTheSeam) {
  const int W = 384, H = 192;
  auto rgb = video_fixtures::ScrolledPano(W, H, 3, 12, Layout::RGB24);
  ASSERT_EQ(rgb.size(), 3u);
  FrameInterp fi;
  std::vector<cv::Mat> out;
  fi.panoImageInterp(rgb[0], rgb[2], 0, out, 0);
  EXPECT_TRUE(out.empty());
  // Unlike a request for zero frames, which empties the list, an unsupported code leaves the list
  // at its old length.
  std::vector<cv::Mat> kept(2);
  std::string said = CaptureStdout([&] { fi.panoImageInterp(rgb[0], rgb[2], 1, kept, 5); });
  EXPECT_EQ(said, "FrameInterp::panoImageInterp(): imageType is unsupported.\n");
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].empty());

  fi.panoImageInterp(rgb[0], rgb[2], 1, out, 0);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), rgb[0].size());
  // The frame crossing the seam matches the truth at both edges as in the middle.
  const int h = int(H * 0.15);
  const cv::Rect left(0, h, 32, H - 2 * h), right(W - 32, h, 32, H - 2 * h), middle(W / 2 - 16, h, 32, H - 2 * h);
  const double mid = Psnr(out[0](middle), rgb[1](middle));
  for (const cv::Rect& edge : {left, right}) {
    EXPECT_GT(Psnr(out[0](edge), rgb[1](edge)), mid - 3.0);
    EXPECT_GT(Psnr(out[0](edge), rgb[1](edge)), Psnr(rgb[0](edge), rgb[1](edge)) + 3.0);
  }

  // I420 and NV12 come back in their own layout.
  auto yuv = video_fixtures::ScrolledPano(W, H, 3, 12, Layout::I420);
  ASSERT_EQ(yuv.size(), 3u);
  fi.panoImageInterp(yuv[0], yuv[2], 2, out, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), yuv[0].size());
  EXPECT_EQ(out[0].type(), CV_8UC1);
  // NV12 goes the I420 way, its chroma interleaved U first on both sides.
  auto interleave = [](const cv::Mat& i420) {
    cv::Mat nv12 = i420.clone();
    // The total is six parts: four of luma, then one of U and one of V. For 384x192 that is 110592
    // bytes, with U starting at 73728 and V at 92160.
    const size_t T = nv12.total(), Y = 4 * T / 6;
    for (size_t k = 0; k < T / 6; ++k) {
      nv12.data[Y + 2 * k] = i420.data[Y + k];
      nv12.data[Y + 2 * k + 1] = i420.data[5 * T / 6 + k];
    }
    return nv12;
  };
  std::vector<cv::Mat> via_i420, via_nv12;
  fi.panoImageInterp(yuv[0], yuv[2], 1, via_i420, 2);
  cv::Mat a = interleave(yuv[0]), b = interleave(yuv[2]);
  // Code 3 is NV12 here, although setFrame rejects the same code.
  fi.panoImageInterp(a, b, 1, via_nv12, 3);
  ASSERT_EQ(via_nv12.size(), 1u);
  EXPECT_EQ(via_nv12[0].size(), yuv[0].size());
  // Both layouts carry the same samples, so the two routes may differ by rounding only, at most
  // one level.
  EXPECT_LE(cv::norm(via_nv12[0], interleave(via_i420[0]), cv::NORM_INF), 1.0);
}

}  // namespace
}  // namespace lumo
