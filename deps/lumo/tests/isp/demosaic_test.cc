#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "demosaic.h"
#include "isp_test_images.h"
#include "simple_demosaic.h"
#include "tiled_frame.h"

namespace lumo {
namespace isp {
namespace {

using isp_test::AllLayouts;
using isp_test::ColourFlatMosaic;
using isp_test::LogOf;
using isp_test::RandomMosaic;
using isp_test::Mosaic;

using Algo = Demosaic::Algo;
const Algo kAll[] = {Demosaic::ALGO_RCD, Demosaic::ALGO_DFPD, Demosaic::ALGO_SIMPLE, Demosaic::ALGO_LDI,
                     Demosaic::ALGO_LINEAR};

cv::Mat Demosaiced(Algo algo, const cv::Mat& mosaic, zor::RAWTYPE type, Demosaic::OutputType out = Demosaic::OUTPUT_BGR,
            float white = 65535.f) {
  auto d = Demosaic::Create(type, white, algo, out);
  cv::Mat result;
  d->Exec(mosaic, result);
  return result;
}

TEST(DemosaicFrame, CreateAndTileGrid) {
  for (int algo : {5, -1}) {
    std::string log = LogOf([&] {
      EXPECT_EQ(Demosaic::Create(zor::RAW_RGGB, 65535.f, static_cast<Algo>(algo), Demosaic::OUTPUT_RGB), nullptr);
    });
    EXPECT_NE(log.find("lumo: not implemented yet."), std::string::npos);
  }
  // An unknown layout still makes a demosaicer; every photosite counts as red.
  std::string log = LogOf([&] {
    EXPECT_NE(Demosaic::Create(static_cast<zor::RAWTYPE>(9), 65535.f, Demosaic::ALGO_LINEAR, Demosaic::OUTPUT_BGR),
              nullptr);
  });
  EXPECT_NE(log.find("lumo: unknown raw type."), std::string::npos);

  auto tiles = MakeDemosaicTiles(4000, 3000, 128, 128);
  ASSERT_EQ(tiles.size(), 32u * 24u);
  EXPECT_EQ(tiles[31].w, 86);
  EXPECT_EQ(tiles[31].x, 126 * 31 + 4);
  EXPECT_EQ(tiles.back().y + tiles.back().h, 3000 - 4);
  EXPECT_TRUE(MakeDemosaicTiles(10, 100, 64, 64).empty());
  EXPECT_TRUE(MakeDemosaicTiles(100, 10, 64, 64).empty());
  EXPECT_EQ(MakeDemosaicTiles(11, 11, 64, 64).size(), 1u);

  // Owned rectangles cover columns 4 .. W - 5 and rows 4 .. H - 5 exactly once.
  tiles = MakeDemosaicTiles(300, 140, 64, 64);
  cv::Mat cover(140, 300, CV_8U, cv::Scalar(0));
  for (size_t i = 0; i < tiles.size(); ++i) cover(OwnedTileRect(tiles, static_cast<int>(i))) += 1;
  EXPECT_EQ(cv::countNonZero(cover != 1), 300 * 140 - (300 - 8) * (140 - 8));
  EXPECT_EQ(cv::countNonZero(cover(cv::Rect(4, 4, 292, 132)) != 1), 0);
}

TEST(DemosaicFrame, BorderCornerAndChannelOrder) {
  cv::Mat m = RandomMosaic(40, 30, 3);
  const uint16_t r = m.at<uint16_t>(0, 0), g = (m.at<uint16_t>(0, 1) + m.at<uint16_t>(1, 0)) / 2,
                 b = m.at<uint16_t>(1, 1);
  for (Algo algo : kAll) {
    SCOPED_TRACE(algo);
    const cv::Mat bgr = Demosaiced(algo, m, zor::RAW_RGGB, Demosaic::OUTPUT_BGR);
    const cv::Mat rgb = Demosaiced(algo, m, zor::RAW_RGGB, Demosaic::OUTPUT_RGB);
    EXPECT_EQ(bgr.at<cv::Vec3w>(0, 0), cv::Vec3w(b, g, r));
    EXPECT_EQ(rgb.at<cv::Vec3w>(0, 0), cv::Vec3w(r, g, b));
    // Red in channel 0 everywhere with OUTPUT_RGB, border and interior alike.
    std::vector<cv::Mat> a, c;
    cv::split(bgr, a);
    cv::split(rgb, c);
    EXPECT_EQ(cv::countNonZero(a[2] != c[0]), 0);
    EXPECT_EQ(cv::countNonZero(a[0] != c[2]), 0);
    EXPECT_EQ(cv::countNonZero(a[1] != c[1]), 0);
  }
}

TEST(DemosaicFrame, SkippedFramesAndReusedBuffers) {
  auto d = Demosaic::Create(zor::RAW_BGGR, 65535.f, Demosaic::ALGO_LINEAR, Demosaic::OUTPUT_BGR);
  cv::Mat m = RandomMosaic(32, 24, 4);
  cv::UMat umat_out;
  std::string log = LogOf([&] { d->Exec(m, umat_out); });
  EXPECT_NE(log.find("lumo: Unknown input data type, or input out type not matching. "), std::string::npos);
  EXPECT_TRUE(umat_out.empty());
  cv::UMat umat_in = m.getUMat(cv::ACCESS_READ), umat_res;
  log = LogOf([&] { d->Exec(umat_in, umat_res); });
  EXPECT_NE(log.find("lumo: Data Type not supported."), std::string::npos);

  // Frames failing the checks leave the caller's buffer as it was.
  cv::Mat wrong_src(24, 32, CV_8UC1, cv::Scalar(1)), out;
  log = LogOf([&] { d->Exec(wrong_src, out); });
  EXPECT_NE(log.find("lumo: input must be CV_16UC1"), std::string::npos);
  EXPECT_TRUE(out.empty());
  cv::Mat small_out(10, 10, CV_16UC3, cv::Scalar::all(7));
  log = LogOf([&] { d->Exec(m, small_out); });
  EXPECT_NE(log.find("lumo: output must be CV_16UC3 with same size as input"), std::string::npos);
  EXPECT_EQ(cv::countNonZero(small_out.reshape(1) != 7), 0);

  cv::Mat reused(24, 32, CV_16UC3, cv::Scalar::all(0));
  const uchar* data = reused.data;
  d->Exec(m, reused);
  EXPECT_EQ(reused.data, data);
  EXPECT_EQ(cv::norm(reused, Demosaiced(Demosaic::ALGO_LINEAR, m, zor::RAW_BGGR), cv::NORM_INF), 0);

  // A result that is a window of a larger image is written in place.
  cv::Mat canvas(40, 50, CV_16UC3, cv::Scalar::all(5));
  cv::Mat window = canvas(cv::Rect(3, 2, 32, 24));
  d->Exec(m, window);
  EXPECT_EQ(window.data, canvas.data + canvas.step * 2 + 3 * 6);
  EXPECT_EQ(cv::norm(window, Demosaiced(Demosaic::ALGO_LINEAR, m, zor::RAW_BGGR), cv::NORM_INF), 0);
  EXPECT_EQ(canvas.at<cv::Vec3w>(0, 0), cv::Vec3w(5, 5, 5));
}

TEST(DemosaicFrame, SameResultWithOneThreadAndAll) {
  // Several tiles each way, noise so that tile edges matter.
  for (Algo algo : kAll) {
    SCOPED_TRACE(algo);
    const cv::Mat m = RandomMosaic(algo == Demosaic::ALGO_LDI ? 700 : 300, algo == Demosaic::ALGO_LDI ? 530 : 270, 11);
    cv::Mat one;
    {
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = Demosaiced(algo, m, zor::RAW_GBRG);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cv::norm(one, Demosaiced(algo, m, zor::RAW_GBRG), cv::NORM_INF), 0);
  }
}

TEST(DemosaicAlgorithms, FlatMosaicsGiveTheirValue) {
  for (Algo algo : kAll) {
    for (zor::RAWTYPE type : AllLayouts()) {
      for (uint16_t v : {0, 777, 40001, 65535}) {
        SCOPED_TRACE(testing::Message() << "algo " << algo << " type " << type << " v " << v);
        const cv::Mat m(37, 141, CV_16UC1, cv::Scalar(v));
        const cv::Mat out = Demosaiced(algo, m, type);
        EXPECT_EQ(cv::countNonZero(out.reshape(1) != v), 0);
      }
    }
  }
  // Colour-flat mosaics come back as their colour in Simple's tiles (all gradients 0).
  for (zor::RAWTYPE type : AllLayouts()) {
    const cv::Mat m = ColourFlatMosaic(60, 40, type, 30000, 20000, 9000);
    const cv::Mat out = Demosaiced(Demosaic::ALGO_SIMPLE, m, type, Demosaic::OUTPUT_RGB);
    for (int y = 5; y < 35; ++y) {
      for (int x = 5; x < 55; ++x) ASSERT_EQ(out.at<cv::Vec3w>(y, x), cv::Vec3w(30000, 20000, 9000)) << y << "," << x;
    }
  }
}

TEST(DemosaicAlgorithms, SimpleWeightTable) {
  BuildInvGradTable();
  ASSERT_EQ(invgrad.size(), 0x30000u);
  const int entries[][2] = {{0, 8192}, {1, 7327}, {2, 6688}, {4, 5792}, {12, 4096},
                            {60, 2048}, {1000, 517}, {65535, 63}, {196607, 36}};
  for (auto& e : entries) EXPECT_EQ(invgrad[e[0]], e[1]) << e[0];
}

TEST(DemosaicAlgorithms, LinearNeighbourRules) {
  cv::Mat m = RandomMosaic(20, 20, 5);
  const cv::Mat out = Demosaiced(Demosaic::ALGO_LINEAR, m, zor::RAW_RGGB);
  auto raw = [&](int y, int x) { return static_cast<int>(m.at<uint16_t>(y, x)); };
  // Red site (8, 8): green from the axis neighbours, blue from the diagonals (fractions cut off).
  const cv::Vec3w red = out.at<cv::Vec3w>(8, 8);
  EXPECT_EQ(red[2], raw(8, 8));
  EXPECT_EQ(red[1], (raw(7, 8) + raw(9, 8) + raw(8, 7) + raw(8, 9)) >> 2);
  EXPECT_EQ(red[0], (raw(7, 7) + raw(7, 9) + raw(9, 7) + raw(9, 9)) >> 2);
  // Green in a red row (8, 9): red from left and right, blue from above and below.
  const cv::Vec3w gr = out.at<cv::Vec3w>(8, 9);
  EXPECT_EQ(gr[2], (raw(8, 8) + raw(8, 10)) >> 1);
  EXPECT_EQ(gr[0], (raw(7, 9) + raw(9, 9)) >> 1);
  // Green in a blue row (9, 8): blue from left and right.
  const cv::Vec3w gb = out.at<cv::Vec3w>(9, 8);
  EXPECT_EQ(gb[0], (raw(9, 7) + raw(9, 9)) >> 1);
  EXPECT_EQ(gb[2], (raw(8, 8) + raw(10, 8)) >> 1);

  // One bright photosite at a red site reaches only its own pixel and its eight neighbours.
  cv::Mat flat(24, 24, CV_16UC1, cv::Scalar(1000));
  cv::Mat bright = flat.clone();
  bright.at<uint16_t>(12, 12) = 60000;
  cv::Mat diff;
  cv::absdiff(Demosaiced(Demosaic::ALGO_LINEAR, bright, zor::RAW_RGGB), Demosaiced(Demosaic::ALGO_LINEAR, flat, zor::RAW_RGGB), diff);
  std::vector<cv::Mat> ch;
  cv::split(diff, ch);
  cv::Mat any = (ch[0] | ch[1] | ch[2]) != 0;
  EXPECT_EQ(cv::countNonZero(any), 9);
  EXPECT_EQ(cv::countNonZero(any(cv::Rect(11, 11, 3, 3))), 9);
}

TEST(DemosaicAlgorithms, LdiFollowsAHorizontalEdge) {
  // Rows above 20 dark, from row 20 bright: green at the edge comes from left and right.
  cv::Mat m(40, 40, CV_16UC1, cv::Scalar(2000));
  m.rowRange(20, 40).setTo(50000);
  const cv::Mat out = Demosaiced(Demosaic::ALGO_LDI, m, zor::RAW_RGGB);
  // (20, 20) is a red site on the first bright row: its green stays bright, not a blend.
  EXPECT_GT(out.at<cv::Vec3w>(20, 20)[1], 47000);
  EXPECT_LT(out.at<cv::Vec3w>(19, 21)[1], 5000);
}

TEST(DemosaicAlgorithms, SamplesAboveWhite) {
  const float white = 40000.f;
  cv::Mat m(64, 64, CV_16UC1, cv::Scalar(20000));
  m.at<uint16_t>(30, 31) = 60000;  // a green site of RGGB, inside the tiles
  m.at<uint16_t>(0, 2) = 60000;    // a red site in the border
  for (Algo algo : kAll) {
    SCOPED_TRACE(algo);
    const cv::Mat out = Demosaiced(algo, m, zor::RAW_RGGB, Demosaic::OUTPUT_BGR, white);
    EXPECT_EQ(out.at<cv::Vec3w>(0, 2)[2], 60000);  // the border keeps the raw value
    if (algo == Demosaic::ALGO_LINEAR || algo == Demosaic::ALGO_LDI) {
      EXPECT_EQ(out.at<cv::Vec3w>(30, 31)[1], 60000);  // raw greens are copied as they are
      continue;
    }
    EXPECT_EQ(out.at<cv::Vec3w>(30, 31)[1], 40000);
    cv::Mat interior = out(cv::Rect(6, 6, 52, 52)).clone().reshape(1);
    EXPECT_EQ(cv::countNonZero(interior > 40000), 0);
  }
}

TEST(DemosaicAlgorithms, WhiteLevelsAbove16BitsClipAt65535) {
  // Noise with saturated 2 x 2 blocks, so that interpolation overshoots 65535 at their edges. A white
  // level beyond the samples' range clips there as 65535 does, and never wraps to a dark value.
  cv::Mat m = RandomMosaic(80, 70, 12);
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) {
      if ((x / 2 + y / 2) % 2) m.at<uint16_t>(y, x) = 65535;
    }
  }
  for (Algo algo : kAll) {
    const cv::Mat at_top = Demosaiced(algo, m, zor::RAW_GRBG, Demosaic::OUTPUT_BGR, 65535.f);
    for (float white : {70000.f, 131070.f, 1e10f}) {
      SCOPED_TRACE(testing::Message() << "algo " << algo << " white " << white);
      const cv::Mat out = Demosaiced(algo, m, zor::RAW_GRBG, Demosaic::OUTPUT_BGR, white);
      if (algo != Demosaic::ALGO_RCD) {
        EXPECT_EQ(cv::norm(out, at_top, cv::NORM_INF), 0);
        continue;
      }
      // RCD clips its float planes at the white level, so its interpolation differs; bright stays bright.
      // (Its gradient epsilon is not scaled with the white level, so 1e10 is outside its range.)
      if (white > 1e6f) continue;
      const cv::Mat o = out.reshape(1), t = at_top.reshape(1);
      EXPECT_EQ(cv::countNonZero((t >= 60000) & (o < 30000)), 0);
      EXPECT_GT(isp_test::Psnr16(out, at_top, 6), 30.0);
    }
  }
}

TEST(DemosaicAlgorithms, RcdTileEdgesAndTinyImages) {
  // Width 71: one tile column of inner width 63, written columns 6 .. 64; the rest is the border.
  cv::Mat m = RandomMosaic(71, 30, 8);
  const cv::Mat out = Demosaiced(Demosaic::ALGO_RCD, m, zor::RAW_RGGB);
  const cv::Mat border_only = Demosaiced(Demosaic::ALGO_LINEAR, m, zor::RAW_RGGB);  // same 3 x 3 rule at x < 5
  for (int y = 0; y < 30; ++y) {
    for (int x : {0, 3, 67, 70}) EXPECT_EQ(out.at<cv::Vec3w>(y, x), border_only.at<cv::Vec3w>(y, x)) << y << "," << x;
  }
  // Sizes 12 and below: every pixel from the border rule; odd sizes too.
  for (cv::Size s : {cv::Size(12, 12), cv::Size(7, 5), cv::Size(1, 1), cv::Size(13, 9)}) {
    for (Algo algo : kAll) {
      SCOPED_TRACE(testing::Message() << s << " algo " << algo);
      cv::Mat tiny = RandomMosaic(s.width, s.height, 9);
      const cv::Mat r = Demosaiced(algo, tiny, zor::RAW_GRBG);
      ASSERT_EQ(r.size(), s);
      EXPECT_EQ(r.at<cv::Vec3w>(0, 0)[1], tiny.at<uint16_t>(0, 0));  // GRBG: green at (0, 0)
    }
  }
}

TEST(DemosaicAlgorithms, ColourWithoutPhotositesIsZeroInANewResult) {
  // One row or one column of RGGB holds no blue, one pixel red alone. A result made by the
  // demosaicer starts at 0, whatever its memory held before; a caller's result keeps its values.
  for (cv::Size s : {cv::Size(1, 1), cv::Size(9, 1), cv::Size(1, 9)}) {
    for (Algo algo : kAll) {
      SCOPED_TRACE(testing::Message() << s << " algo " << algo);
      const cv::Mat tiny(s, CV_16UC1, cv::Scalar(1000));
      // Freed memory of the result's size, so that the new result is likely to reuse it.
      cv::Mat(s, CV_16UC3, cv::Scalar::all(65535)).release();
      const cv::Mat r = Demosaiced(algo, tiny, zor::RAW_RGGB);
      ASSERT_EQ(r.size(), s);
      const int missing = s.area() == 1 ? 2 : 1;  // blue alone, or blue and green
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          const cv::Vec3w px = r.at<cv::Vec3w>(y, x);
          EXPECT_EQ(px[0], 0) << y << "," << x;
          if (missing == 2) EXPECT_EQ(px[1], 0);
        }
      }
      cv::Mat kept(s, CV_16UC3, cv::Scalar::all(7));
      Demosaic::Create(zor::RAW_RGGB, 65535.f, algo, Demosaic::OUTPUT_BGR)->Exec(tiny, kept);
      EXPECT_EQ(kept.at<cv::Vec3w>(0, 0)[0], 7);
    }
  }
}

TEST(DemosaicAlgorithms, MosaicRoundTrip) {
  cv::Mat bgr(16, 16, CV_16UC3);
  cv::randu(bgr, 0, 65535);
  for (zor::RAWTYPE type : AllLayouts()) {
    auto d = std::make_shared<SimpleDemosaic>();
    d->filter = FilterCodeFromRawType(type);
    cv::Mat m(16, 16, CV_16UC1);
    d->mosaic(bgr, m);
    EXPECT_EQ(cv::norm(m, Mosaic(bgr, type), cv::NORM_INF), 0);
  }
}

}  // namespace
}  // namespace isp
}  // namespace lumo
