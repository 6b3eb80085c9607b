#include "block_flow.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "../../guarded_mat.h"
#include "test_images.h"

namespace lumo {
namespace {

using block_flow_test::Crop;
using block_flow_test::LogOf;
using block_flow_test::Texture;

// The two clients' settings: optical flow (block 16, overlap 8, pel 2) and the denoiser's half-size
// search (overlap 0, pel 1).
struct Setting {
  const char* name;
  int block, overlap, pel;
};
const Setting kSettings[] = {{"flow", 16, 8, 2}, {"denoiser", 16, 0, 1}};

constexpr int kW = 256, kH = 192;

cv::Mat Vectors(const Setting& s, const cv::Mat& a, const cv::Mat& b) {
  BlockFlow flow(a.cols, a.rows, false, s.block, s.overlap, false, 8, 150, s.pel);
  cv::Mat m;
  flow.ComputeFlow(a, b, m, false, false);
  return m;
}

// Calls f(column, row, block rectangle) for blocks lying `margin` pixels inside the image whose
// content in `a` is textured.
template <typename F>
void ForInteriorBlocks(const Setting& s, const cv::Mat& a, const cv::Mat& m, int margin, F f) {
  const int step = s.block - s.overlap;
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.cols; ++c) {
      const cv::Rect block(c * step, r * step, s.block, s.block);
      if (block.x < margin || block.y < margin || block.br().x + margin > a.cols || block.br().y + margin > a.rows)
        continue;
      cv::Scalar mean, dev;
      cv::meanStdDev(a(block), mean, dev);
      if (dev[0] > 8) f(c, r, block);
    }
}

TEST(BlockFlowSearch, WholePixelShift) {
  const cv::Mat canvas = Texture(kW + 40, kH + 40, 21);
  const cv::Mat a = Crop(canvas, 20, 20, kW, kH), b = Crop(canvas, 15, 23, kW, kH);
  for (const Setting& s : kSettings) {
    const cv::Mat m = Vectors(s, a, b);
    ASSERT_EQ(m.type(), CV_32SC3) << s.name;
    int checked = 0;
    // Without a border the pyramid's coarse levels cannot follow motion through the image edge,
    // so the blocks next to the edge blocks keep part of their prediction.
    ForInteriorBlocks(s, a, m, 20, [&](int c, int r, const cv::Rect&) {
      const cv::Vec3i v = m.at<cv::Vec3i>(r, c);
      EXPECT_EQ(v[0], 5 * s.pel) << s.name << " block " << c << "," << r;
      EXPECT_EQ(v[1], -3 * s.pel) << s.name << " block " << c << "," << r;
      ++checked;
    });
    EXPECT_GE(checked, m.total() / 3) << s.name;
  }
}

cv::Mat Shifted(const cv::Mat& image, double dx, double dy) {
  cv::Mat out;
  const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(image, out, t, image.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
  return out;
}

TEST(BlockFlowSearch, HalfPixelShiftAndDenseFlow) {
  const Setting& s = kSettings[0];
  const cv::Mat a = Texture(kW, kH, 4), b = Shifted(a, 2.5, 1.5);
  const cv::Mat m = Vectors(s, a, b);
  ForInteriorBlocks(s, a, m, 12, [&](int c, int r, const cv::Rect&) {
    const cv::Vec3i v = m.at<cv::Vec3i>(r, c);
    EXPECT_LE(std::abs(v[0] - 5), 1) << c << "," << r;
    EXPECT_LE(std::abs(v[1] - 3), 1) << c << "," << r;
  });
  // The dense field at image size: mean endpoint error under half a pixel away from the edges.
  BlockFlow flow(kW, kH, false, 16, 8, false, 8, 150, 2);
  cv::Mat field;
  flow.ComputeFlow(a, b, field, true, true);
  ASSERT_EQ(field.type(), CV_32FC2);
  ASSERT_EQ(field.size(), cv::Size(kW, kH));
  double sum = 0;
  int n = 0;
  for (int y = 16; y < kH - 16; ++y)
    for (int x = 16; x < kW - 16; ++x) {
      const cv::Vec2f f = field.at<cv::Vec2f>(y, x);
      sum += std::hypot(f[0] - 2.5, f[1] - 1.5), ++n;
    }
  EXPECT_LT(sum / n, 0.5);
}

TEST(BlockFlowSearch, MovingSquareOnStillBackground) {
  const cv::Mat background = Texture(kW, kH, 8), square = Texture(64, 64, 9);
  cv::Mat a = background.clone(), b = background.clone();
  const cv::Rect in_a(80, 60, 64, 64), in_b(84, 62, 64, 64);
  square.copyTo(a(in_a));
  square.copyTo(b(in_b));
  for (const Setting& s : kSettings) {
    const cv::Mat m = Vectors(s, a, b);
    int inside = 0, outside = 0;
    ForInteriorBlocks(s, a, m, 8, [&](int c, int r, const cv::Rect& block) {
      const cv::Vec3i v = m.at<cv::Vec3i>(r, c);
      const cv::Rect grown(block.x - 12, block.y - 12, block.width + 24, block.height + 24);
      if ((block & in_a) == block && (block & in_b) == block) {
        EXPECT_EQ(v, cv::Vec3i(4 * s.pel, 2 * s.pel, v[2])) << s.name << " inside " << c << "," << r;
        ++inside;
      } else if ((grown & in_a).empty() && (grown & in_b).empty()) {
        EXPECT_EQ(v, cv::Vec3i(0, 0, v[2])) << s.name << " outside " << c << "," << r;
        ++outside;
      }
    });
    EXPECT_GE(inside, 4) << s.name;
    EXPECT_GE(outside, 20) << s.name;
  }
}

TEST(BlockFlowSearch, SmallRotation) {
  const Setting& s = kSettings[0];
  const cv::Mat a = Texture(kW, kH, 12);
  const cv::Point2f centre(kW / 2.0f, kH / 2.0f);
  const cv::Mat r = cv::getRotationMatrix2D(centre, 1.0, 1.0);
  cv::Mat b;
  cv::warpAffine(a, b, r, a.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
  const cv::Mat m = Vectors(s, a, b);
  ForInteriorBlocks(s, a, m, 12, [&](int c, int row, const cv::Rect& block) {
    // b(R p) = a(p): the true motion at a block centre p is R p - p.
    const double px = block.x + block.width / 2.0 - 0.5, py = block.y + block.height / 2.0 - 0.5;
    const double tx = r.at<double>(0, 0) * px + r.at<double>(0, 1) * py + r.at<double>(0, 2) - px;
    const double ty = r.at<double>(1, 0) * px + r.at<double>(1, 1) * py + r.at<double>(1, 2) - py;
    const cv::Vec3i v = m.at<cv::Vec3i>(row, c);
    EXPECT_LE(std::abs(v[0] / 2.0 - tx), 1.0) << c << "," << row;
    EXPECT_LE(std::abs(v[1] / 2.0 - ty), 1.0) << c << "," << row;
  });
}

TEST(BlockFlowSearch, FlatFramesWithAnExposureStepStayStill) {
  // Every candidate matches a flat block equally well, so the zero vector must win. Grids that
  // end on the image edge (without a border, or on the coarse levels where the border is gone)
  // must not push edge blocks off it. The pyramids lie in guarded copies: the search reaching
  // the full border at the right and bottom must stay inside them.
  const struct {
    int w, h, block, overlap, pel;
  } cases[] = {{512, 256, 16, 8, 2}, {256, 192, 16, 0, 2}, {256, 192, 16, 0, 1}, {250, 190, 16, 0, 1}};
  for (const auto& c : cases) {
    const cv::Mat a(c.h, c.w, CV_8UC1, cv::Scalar(120)), b(c.h, c.w, CV_8UC1, cv::Scalar(132));
    BlockFlow flow(c.w, c.h, false, c.block, c.overlap, false, 8, 150, c.pel);
    std::vector<cv::Mat> sa, sb;
    flow.GetSuperImages(a, sa);
    flow.GetSuperImages(b, sb);
    ASSERT_EQ(sa.size(), 1u);
    guarded::GuardedMat ga(sa[0].rows, sa[0].cols, CV_8UC1, sa[0].step[0]);
    guarded::GuardedMat gb(sb[0].rows, sb[0].cols, CV_8UC1, sb[0].step[0]);
    ASSERT_FALSE(ga.mat.empty() || gb.mat.empty());
    sa[0].copyTo(ga.mat);
    sb[0].copyTo(gb.mat);
    const std::vector<cv::Mat> guarded_a = {ga.mat}, guarded_b = {gb.mat};
    cv::Mat m;
    flow.ComputeFlow(guarded_a, guarded_b, m, false, false);
    ASSERT_EQ(m.type(), CV_32SC3) << c.w << "x" << c.h << " overlap " << c.overlap << " pel " << c.pel;
    int moved = 0;
    for (int r = 0; r < m.rows; ++r)
      for (int k = 0; k < m.cols; ++k) moved += m.at<cv::Vec3i>(r, k)[0] != 0 || m.at<cv::Vec3i>(r, k)[1] != 0;
    EXPECT_EQ(moved, 0) << c.w << "x" << c.h << " overlap " << c.overlap << " pel " << c.pel << ": of "
                        << m.total();
  }
}

TEST(BlockFlowSearch, SameVectorsOnOneThreadAndAll) {
  const cv::Mat canvas = Texture(kW + 40, kH + 40, 30);
  const cv::Mat a = Crop(canvas, 20, 20, kW, kH), b = Crop(canvas, 22, 19, kW, kH);
  for (const Setting& s : kSettings) {
    const cv::Mat all = Vectors(s, a, b);
    cv::Mat one;
    {
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = Vectors(s, a, b);
    }
    // The wide search of bad blocks depends on how many were met before: none here.
    double max_sad;
    cv::minMaxLoc(all.reshape(1).col(2), nullptr, &max_sad);
    ASSERT_LT(max_sad, 10000 * 4) << s.name;
    EXPECT_EQ(cv::norm(all, one, cv::NORM_INF), 0) << s.name;
  }
}

TEST(BlockFlowSearch, PlanarYuvInput) {
  // Y textured and shifted, U and V planes of their own: the vectors follow the luma.
  const cv::Mat canvas = Texture(kW + 40, kH + 40, 60);
  auto yuv = [&](int x, int y) {
    cv::Mat m(kH * 3 / 2, kW, CV_8UC1, cv::Scalar(128));
    Crop(canvas, x, y, kW, kH).copyTo(m.rowRange(0, kH));
    return m;
  };
  const cv::Mat a = yuv(20, 20), b = yuv(15, 23);
  std::string log;
  std::unique_ptr<BlockFlow> flow;
  log = LogOf([&] { flow = std::make_unique<BlockFlow>(kW, kH, true, 16, 8, false, 8, 150, 2); });
  EXPECT_EQ(log, "");
  std::vector<cv::Mat> sa;
  flow->GetSuperImages(a, sa);
  ASSERT_EQ(sa.size(), 3u);
  EXPECT_EQ(sa[1].cols, kW / 2 + 8);
  cv::Mat m;
  flow->ComputeFlow(a, b, m, false, false);
  ASSERT_EQ(m.type(), CV_32SC3);
  const Setting s{"yuv", 16, 8, 2};
  int checked = 0;
  ForInteriorBlocks(s, a.rowRange(0, kH), m, 20, [&](int c, int r, const cv::Rect&) {
    EXPECT_EQ(m.at<cv::Vec3i>(r, c), cv::Vec3i(10, -6, m.at<cv::Vec3i>(r, c)[2])) << c << "," << r;
    ++checked;
  });
  EXPECT_GT(checked, 100);
  // Borderless pyramids (recalculation mode) halve chroma downward: odd geometries still search
  // inside their planes (the sanitizer run checks the reads) or leave the output alone.
  const struct {
    int w, h, block, pel;
  } odd[] = {{70, 54, 16, 2}, {98, 66, 8, 1}, {34, 18, 16, 2}, {50, 100, 8, 2}};
  for (const auto& g : odd) {
    BlockFlow f(g.w, g.h, true, g.block, 0, true, 0, 150, g.pel);
    cv::Mat image(g.h * 3 / 2, g.w, CV_8UC1);
    Texture(g.w, g.h * 3 / 2, 5).copyTo(image);
    cv::Mat out(1, 1, CV_8UC1, cv::Scalar(3));
    LogOf([&] { f.ComputeFlow(image, image, out, false, false); });
    if (out.type() == CV_32SC3) {
      EXPECT_EQ(out.cols, g.w / g.block) << g.w << "x" << g.h;
      EXPECT_EQ(out.at<cv::Vec3i>(0, 0)[2], 0) << g.w << "x" << g.h;  // the same image matches in place
    } else {
      EXPECT_EQ(out.at<unsigned char>(0, 0), 3) << g.w << "x" << g.h;
    }
  }
  // Luma alone is not a 4:2:0 image.
  EXPECT_NE(LogOf([&] { flow->GetSuperImages(a.rowRange(0, kH).clone(), sa); }).find("blockflow: input image error"),
            std::string::npos);
}

TEST(BlockFlowFacade, GridsAndConversion) {
  const struct {
    int w, h, block, overlap, pel;
    int blocks_x, blocks_y, levels;
  } grids[] = {{1920, 960, 16, 8, 2, 239, 119, 6}, {1920, 1080, 16, 0, 2, 120, 67, 7}, {8, 64, 16, 0, 1, 0, 4, 0}};
  for (const auto& g : grids) {
    std::unique_ptr<BlockFlow> built;
    LogOf([&] { built = std::make_unique<BlockFlow>(g.w, g.h, false, g.block, g.overlap, false, 8, 150, g.pel); });
    const BlockFlow& f = *built;
    EXPECT_EQ(f.GetBlocksX(), g.blocks_x);
    EXPECT_EQ(f.GetBlocksY(), g.blocks_y);
    EXPECT_EQ(f.GetLevelCount(), g.levels);
  }

  const cv::Mat a = Texture(kW, kH, 40), b = Shifted(a, 1.5, -2.0);
  for (const Setting& s : kSettings) {
    BlockFlow flow(kW, kH, false, s.block, s.overlap, false, 8, 150, s.pel);
    std::vector<cv::Mat> sa, sb;
    flow.GetSuperImages(a, sa);
    flow.GetSuperImages(b, sb);
    ASSERT_EQ(sa.size(), 1u);
    if (s.overlap == 0) EXPECT_EQ(sa[0].cols, kW);  // the denoiser relies on it
    // Raw vectors, even when a resize is asked.
    cv::Mat raw;
    flow.ComputeFlow(sa, sb, raw, false, true);
    ASSERT_EQ(raw.type(), CV_32SC3);
    EXPECT_EQ(raw.cols, (kW - s.overlap) / (s.block - s.overlap));
    // The same search by a second facade, converted: components divided by pel, half pixels as .5;
    // a field of the right size and type is written in place.
    cv::Mat field(raw.rows, raw.cols, CV_32FC2, cv::Scalar(-99, -99));
    const unsigned char* kept = field.data;
    BlockFlow twin(kW, kH, false, s.block, s.overlap, false, 8, 150, s.pel);
    twin.ComputeFlow(sa, sb, field, true, false);
    EXPECT_EQ(field.data, kept) << s.name;
    bool half_seen = false;
    for (int r = 0; r < raw.rows; ++r)
      for (int c = 0; c < raw.cols; ++c) {
        const cv::Vec3i v = raw.at<cv::Vec3i>(r, c);
        const cv::Vec2f f = field.at<cv::Vec2f>(r, c);
        EXPECT_EQ(f[0], float(v[0]) / float(s.pel));
        EXPECT_EQ(f[1], float(v[1]) / float(s.pel));
        half_seen |= v[0] == 3 && v[1] == -4 && f[0] == 1.5f && f[1] == -2.0f;
      }
    EXPECT_EQ(half_seen, s.pel == 2) << s.name;
    // A field of another type is replaced; resize gives the image size.
    cv::Mat other(2, 2, CV_8UC1);
    twin.ComputeFlow(sa, sb, other, true, true);
    EXPECT_EQ(other.type(), CV_32FC2);
    EXPECT_EQ(other.size(), cv::Size(kW, kH));
  }
}

TEST(BlockFlowFacade, RejectedImagesLeaveOutputsUntouched) {
  BlockFlow flow(64, 48, false, 16, 8, false, 8, 150, 2);
  const cv::Mat good = Texture(64, 48, 2);
  const struct {
    const char* name;
    cv::Mat image;
  } bad[] = {{"empty", cv::Mat()},
             {"narrow", cv::Mat(48, 63, CV_8UC1, cv::Scalar(1))},
             {"tall", cv::Mat(49, 64, CV_8UC1, cv::Scalar(1))},
             {"three channels", cv::Mat(48, 64, CV_8UC3, cv::Scalar(1))}};
  for (const auto& c : bad) {
    std::vector<cv::Mat> list = {cv::Mat(1, 1, CV_8UC1)};
    const unsigned char* before = list[0].data;
    EXPECT_NE(LogOf([&] { flow.GetSuperImages(c.image, list); }).find("blockflow: input image error"),
              std::string::npos)
        << c.name;
    EXPECT_EQ(list[0].data, before) << c.name;
    cv::Mat out(3, 3, CV_8UC1, cv::Scalar(7));
    // A rejected first image is the only log line.
    const std::string log = LogOf([&] { flow.ComputeFlow(c.image, c.image, out, true, true); });
    EXPECT_NE(log.find("blockflow: input image error"), std::string::npos);
    EXPECT_EQ(log.find("blockflow: input image error"), log.rfind("blockflow: input image error")) << c.name;
    EXPECT_EQ(out.rows, 3) << c.name;
    EXPECT_EQ(out.at<unsigned char>(1, 1), 7);
    LogOf([&] { flow.ComputeFlow(good, c.image, out, true, true); });
    EXPECT_EQ(out.rows, 3) << c.name;
  }
  // A facade with no level to search logs at construction and leaves outputs alone.
  std::string log;
  std::unique_ptr<BlockFlow> narrow;
  log = LogOf([&] { narrow = std::make_unique<BlockFlow>(8, 64, false, 16, 0, false, 8, 150, 1); });
  EXPECT_NE(log.find("BlockAnalyse: non-valid number of levels"), std::string::npos);
  cv::Mat out(3, 3, CV_8UC1, cv::Scalar(7));
  LogOf([&] { narrow->ComputeFlow(Texture(8, 64, 1), Texture(8, 64, 2), out, true, false); });
  EXPECT_EQ(out.rows, 3);
}

TEST(BlockFlowFacade, SettingsWithoutASearchLeaveOutputsAlone) {
  const struct {
    const char* name;
    int w, h, block, overlap, pel;
    bool recalculate;
    int recalculation_overlap;
  } cases[] = {
      {"empty size", 0, 0, 16, 8, 2, false, 8},      {"negative width", -5, 32, 16, 0, 1, false, 0},
      {"block 0", 64, 64, 0, 0, 1, false, 0},        {"overlap of a block", 64, 64, 16, 16, 2, false, 8},
      {"pel 0", 64, 64, 16, 0, 0, false, 0},         {"pel 3", 64, 64, 16, 0, 3, false, 0},
      {"block 5", 64, 64, 5, 0, 1, false, 0},        {"recalculation overlap of a block", 64, 64, 16, 0, 1, true, 16},
      {"recalculation block 5", 64, 64, 5, 0, 2, true, 0},
      {"negative overlap", 64, 64, 16, -4, 2, false, 8},
  };
  for (const auto& c : cases) {
    std::unique_ptr<BlockFlow> flow;
    LogOf([&] { flow = std::make_unique<BlockFlow>(c.w, c.h, false, c.block, c.overlap, c.recalculate,
                                                   c.recalculation_overlap, 150, c.pel); });
    const cv::Mat image = c.w > 0 ? Texture(c.w, c.h, 3) : cv::Mat();
    cv::Mat out(2, 2, CV_8UC1, cv::Scalar(4));
    std::vector<cv::Mat> sa, sb;
    LogOf([&] {
      flow->GetSuperImages(image, sa);
      flow->GetSuperImages(image, sb);
      flow->ComputeFlow(sa, sb, out, true, true);
      flow->ComputeFlow(image, image, out, false, false);
    });
    EXPECT_EQ(out.size(), cv::Size(2, 2)) << c.name;
    EXPECT_EQ(out.at<unsigned char>(0, 0), 4) << c.name;
  }
}

TEST(BlockFlowFacade, RecalculationMode) {
  // Analysis without overlap (120 x 60 blocks), vectors carried over to a step of 8 (239 x 119).
  BlockFlow flow(1920, 960, false, 16, 8, true, 8, 150, 2);
  EXPECT_EQ(flow.GetBlocksX(), 239);
  EXPECT_EQ(flow.GetBlocksY(), 119);
  const cv::Mat canvas = Texture(1960, 1000, 50);
  const cv::Mat a = Crop(canvas, 20, 20, 1920, 960), b = Crop(canvas, 18, 21, 1920, 960);
  cv::Mat m;
  flow.ComputeFlow(a, b, m, false, false);
  ASSERT_EQ(m.type(), CV_32SC3);
  ASSERT_EQ(m.cols, 239);
  ASSERT_EQ(m.rows, 119);
  int matched = 0;
  for (int r = 2; r < 117; ++r)
    for (int c = 2; c < 237; ++c) matched += m.at<cv::Vec3i>(r, c) == cv::Vec3i(4, -2, m.at<cv::Vec3i>(r, c)[2]);
  EXPECT_GT(matched, 235 * 115 * 95 / 100);
}

}  // namespace
}  // namespace lumo
