/*
 * Exercises block motion analysis from construction to the vector matrix it writes, then the
 * recalculation that refines such a matrix on another grid. Build makes the pyramid first and the
 * analysis on top of it, keeping the log of both steps. A frame test turns two images into matrix
 * lists with the same pyramid, passes source before reference to GetFrameSuper, and reads one
 * integer triple of x, y and SAD per block. Expected vectors follow from images cut or drawn with
 * a known shift, so no stored results are needed.
 */
#include "analyse.h"

#include <gtest/gtest.h>

#include <memory>

#include "../test_images.h"
#include "recalculate.h"
#include "super.h"

namespace lumo {
namespace block_flow {
namespace {

using block_flow_test::LogOf;
using block_flow_test::Texture;

// Holds what Build creates. The analysis is constructed from this same super, so frames for it
// must come from here, or from a pyramid of equal geometry, or binding fails.
struct Stage {
  std::shared_ptr<Super> super;
  std::shared_ptr<Analyse> analysis;
  std::string log;
};

// The analysis with the settings every client passes.
Stage Build(int w, int h, int bw, int bh, int overlap, int pel = 2, int super_levels = 0, int code = 4,
            int param = 2) {
  Stage s;
  // Both constructors run inside the captured call, so the log holds messages from either. The
  // super must exist before the analysis that takes it.
  s.log = LogOf([&] {
    s.super = std::make_shared<Super>(w, h, false, overlap, overlap, super_levels, pel, 2);
    s.analysis = std::make_shared<Analyse>(s.super, bw, bh, overlap, overlap, false, 0, false, 0, code, param, 0, 1000,
                                           1200, 1, true, 50, 50, 0, 10000, 24);
  });
  return s;
}

// Lambda, limit and bad SAD are given for an 8 x 8 block and scale with the area: 16 x 16 is 256 /
// 64 = 4 times, so 1000, 1200 and 10000 become 4000, 4800 and 40000, while 16 x 4 keeps them. With
// overlap 8 the step is 8, giving (1920 - 8) / 8 = 239 columns. Without overlap 1080 / 16 leaves
// 67 whole rows.
TEST(MotionAnalysis, GridsLevelsAndScaledSettings) {
  const struct {
    int w, h, bw, bh, overlap, pel;
    int blocks_x, blocks_y, levels, overlap_used, lambda, limit, bad_sad;
  } cases[] = {
      {1920, 960, 16, 16, 8, 2, 239, 119, 6, 8, 4000, 4800, 40000},
      {1920, 1080, 16, 16, 0, 2, 120, 67, 7, 0, 4000, 4800, 40000},
      {40, 20, 16, 16, 8, 2, 2, 1, 1, 0, 4000, 4800, 40000},  // fewer than two rows: no overlap
      {960, 540, 8, 8, 0, 1, 120, 67, 7, 0, 1000, 1200, 10000},
      {64, 64, 16, 4, 0, 1, 4, 16, 3, 0, 1000, 1200, 10000},
  };
  for (const auto& c : cases) {
    const Stage s = Build(c.w, c.h, c.bw, c.bh, c.overlap, c.pel);
    const Analyse& a = *s.analysis;
    EXPECT_EQ(a.GetBlocksX(), c.blocks_x) << c.w << "x" << c.h;
    EXPECT_EQ(a.GetBlocksY(), c.blocks_y) << c.w << "x" << c.h;
    EXPECT_EQ(a.GetLevelCount(), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(a.GetOverlapX(), c.overlap_used);
    EXPECT_EQ(a.GetLambda(), c.lambda);
    EXPECT_EQ(a.GetLambdaSadLimit(), c.limit);
    EXPECT_EQ(a.GetBadSad(), c.bad_sad);
    EXPECT_EQ(a.GetSearchType(), kSearchHexagon);
    EXPECT_EQ(a.GetPelSearch(), c.pel);
    EXPECT_TRUE(a.CanSearch());
  }
  const Stage directional = Build(64, 64, 16, 16, 0, 1, 0, 9, 5);
  EXPECT_EQ(directional.analysis->GetSearchType(), kSearchDirectional);
  // Parameters below a search type's minimum are raised to it, and the minimum depends on the
  // code: -3 becomes 0 for code 1, while 0 becomes 1 for code 4.
  EXPECT_EQ(Build(64, 64, 16, 16, 0, 1, 0, 1, -3).analysis->GetSearchParam(), 0);
  EXPECT_EQ(Build(64, 64, 16, 16, 0, 1, 0, 4, 0).analysis->GetSearchParam(), 1);
}

// A logged setting is not always a refused one, so the table states the messages and the ability
// to search separately. For the clip with too few levels, 256 / 16 = 16 blocks halve through 8, 4
// and 2 to 1, which asks for 5 levels against the 2 available. A width of 12 holds no 16-pixel
// block, hence 0 levels.
TEST(MotionAnalysis, BadSettingsAreLoggedAndRefused) {
  const struct {
    const char* name;
    int w, h, bw, bh, overlap, pel, super_levels;
    std::vector<std::string> logs;
    bool searches;
  } cases[] = {
      {"16x4", 64, 64, 16, 4, 0, 1, 0, {"Block sizes must be 8 or more for divide mode"}, true},
      {"16x1 has a kernel", 64, 64, 16, 1, 0, 1, 0, {"BlockAnalyse: Invalid block size: 16 x 1"}, true},
      {"4x1", 64, 64, 4, 1, 0, 1, 0, {"BlockAnalyse: Invalid block size: 4 x 1", "8 or more"}, true},
      {"5x5 has no kernel", 64, 64, 5, 5, 0, 1, 0, {"BlockAnalyse: Invalid block size: 5 x 5"}, false},
      {"overlap 9",
       64, 64, 16, 16, 9, 1, 0,
       {"BlockAnalyse: overlap must be less or equal than half block size",
        "BlockAnalyse: wrong overlap for the colorspace subsampling for divide mode"},
       true},
      {"overlap of a whole block", 64, 64, 16, 16, 16, 1, 0, {"overlap must be less or equal"}, false},
      {"pel 4", 64, 64, 16, 16, 0, 4, 0, {"BlockAnalyse: pel has to be 1 or 2"}, false},
      {"too few levels in the clip",
       256, 256, 16, 16, 0, 1, 2,
       {"BlockAnalyse: it is not enough levels  in super clip (2), while BlockAnalyse asks 5"},
       false},
      {"image narrower than a block", 12, 64, 16, 16, 0, 1, 0, {"BlockAnalyse: non-valid number of levels (0)"}, false},
  };
  for (const auto& c : cases) {
    const Stage s = Build(c.w, c.h, c.bw, c.bh, c.overlap, c.pel, c.super_levels);
    // Each text is matched as a part of the log, so an entry may be a fragment, and one case may
    // require several messages.
    for (const std::string& text : c.logs) EXPECT_NE(s.log.find(text), std::string::npos) << c.name << ": " << s.log;
    EXPECT_EQ(s.analysis->CanSearch(), c.searches) << c.name;
    // The pel 4 case ends here too, so its refusal is checked through CanSearch alone.
    if (c.searches || c.pel > 2) continue;
    // A refused search leaves the output as it was.
    std::vector<cv::Mat> a, b;
    s.super->GetFrame(Texture(c.w, c.h, 1), a);
    s.super->GetFrame(Texture(c.w, c.h, 2), b);
    cv::Mat out(1, 1, CV_8UC1, cv::Scalar(5));
    // cv::Mat allocates anew when it is created with another size or type, so an unchanged data
    // pointer shows that the 1 x 1 output was not replaced by a vector matrix.
    const unsigned char* before = out.data;
    s.analysis->GetFrameSuper(a, b, out);
    EXPECT_EQ(out.data, before) << c.name;
  }
  // Valid settings must stay silent, otherwise a message matched above could come from any
  // construction.
  EXPECT_EQ(Build(1920, 960, 16, 16, 8).log, "");
}

// Lists are checked on each call, not at construction: a wrong count, size or type is logged and
// the output stays empty. The 32-pixel-wide pyramid supplies matrices of valid type but foreign
// size.
TEST(MotionAnalysis, ListsThatCannotBeBound) {
  const Stage s = Build(64, 48, 16, 16, 8, 2);
  const Stage other = Build(32, 48, 16, 16, 8, 2);
  std::vector<cv::Mat> a, b, small;
  s.super->GetFrame(Texture(64, 48, 1), a);
  s.super->GetFrame(Texture(64, 48, 2), b);
  other.super->GetFrame(Texture(32, 48, 3), small);
  const struct {
    const char* name;
    std::vector<cv::Mat> src, ref;
  } cases[] = {
      {"two reference matrices", a, {b[0], b[0]}},
      {"empty source list", {}, b},
      {"list of another geometry", a, small},
      {"wrong type", a, {cv::Mat(b[0].size(), CV_16UC1)}},
  };
  for (const auto& c : cases) {
    cv::Mat out;
    const std::string log = LogOf([&] { s.analysis->GetFrameSuper(c.src, c.ref, out); });
    EXPECT_NE(log.find("super error!"), std::string::npos) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
  // The same analysis must still work after the refused calls. Its grid here is (64 - 8) / 8 = 7
  // by (48 - 8) / 8 = 5 blocks.
  cv::Mat out;
  s.analysis->GetFrameSuper(a, b, out);
  EXPECT_EQ(out.type(), CV_32SC3);
  EXPECT_EQ(out.cols, s.analysis->GetBlocksX());
  EXPECT_EQ(out.rows, s.analysis->GetBlocksY());
}

TEST(MotionAnalysis, WideSearchOfBadBlocks) {
  // One whole-pixel level whose own refinement reaches one pixel: a 12-pixel shift is found only
  // by the wide search of bad blocks, which blocks 0 and 1 never get.
  const cv::Mat canvas = Texture(168, 104, 17);
  // Pixel x of a is canvas column 20 + x, which b holds at x + 12, so the true vector is (12, 0).
  const cv::Mat a = canvas(cv::Rect(20, 20, 128, 64)).clone(), b = canvas(cv::Rect(8, 20, 128, 64)).clone();
  // Zero turns the wide search off. Both signs of the range must find the shift, and both
  // magnitudes exceed 12.
  for (int bad_range : {0, 24, -14}) {
    auto super = std::make_shared<Super>(128, 64, false, 16, 16, 1, 1, 2);
    Analyse analysis(super, 16, 16, 0, 0, false, 1, false, 0, 4, 2, 0, 0, 0, 1, false, 50, 50, 0, 200, bad_range);
    // With a second level, a coarser vector could predict the shift and hide whether the wide
    // search ran.
    ASSERT_EQ(analysis.GetLevelCount(), 1);
    std::vector<cv::Mat> sa, sb;
    super->GetFrame(a, sa);
    super->GetFrame(b, sb);
    cv::Mat m;
    analysis.GetFrameSuper(sa, sb, m);
    ASSERT_EQ(m.cols, 8);
    // The last column is left out: its block starts at 112 and, moved by 12, would run past the
    // 128-pixel width.
    for (int r = 0; r < m.rows; ++r)
      for (int c = 0; c < 7; ++c) {
        const cv::Vec3i v = m.at<cv::Vec3i>(r, c);
        const bool found = v[0] == 12 && v[1] == 0;
        // The condition on r and c is a raster index above 1, so the first block of the second
        // row, index 8, counts as searched.
        EXPECT_EQ(found, bad_range != 0 && (r > 0 || c > 1)) << bad_range << " block " << c << "," << r;
      }
  }
}

// Vertical stripes of period 4; the reference is the source moved one pixel left.
cv::Mat Stripes(int w, int h, int shift) {
  cv::Mat m(h, w, CV_8UC1);
  // Values cycle through 0, 40, 80 and 120. With shift 1, column x - 1 holds what column x holds
  // with shift 0, hence the matching vector -1.
  for (int x = 0; x < w; ++x) m.col(x).setTo(((x + shift) % 4) * 40);
  return m;
}

// The two thresholds straddle the boundary: a SAD equal to the threshold keeps the old vector, and
// one above it starts a search.
TEST(VectorRecalculation, SearchesOnlyAboveTheThreshold) {
  // Each 8 x 8 block costs 8 rows x (40 + 40 + 40 + 120) x 2 = 3840 at the zero vector; -1 matches.
  for (int threshold : {3840, 3839}) {
    const Stage s = Build(64, 32, 8, 8, 0, 1);
    Recalculate recalc(s.analysis, threshold, 8, 8, 0, 0, 1, 4, 2, 1000, 50, 0, 1200);
    EXPECT_EQ(recalc.GetSadThreshold(), threshold);
    std::vector<cv::Mat> a, b;
    s.super->GetFrame(Stripes(64, 32, 0), a);
    s.super->GetFrame(Stripes(64, 32, 1), b);
    // An integer matrix of the analysis shape is taken as given vectors, so all blocks start from
    // zero. The call below reads this matrix and replaces it with the result.
    cv::Mat m = cv::Mat::zeros(s.analysis->GetBlocksY(), s.analysis->GetBlocksX(), CV_32SC3);
    recalc.GetFrameSuper(a, b, m);
    ASSERT_EQ(m.type(), CV_32SC3);
    ASSERT_EQ(m.cols, 8);
    // Inner columns: the first cannot point left, the last is clipped to -1 from the start.
    for (int r = 0; r < m.rows; ++r)
      for (int c = 1; c < m.cols - 1; ++c) {
        const cv::Vec3i v = m.at<cv::Vec3i>(r, c);
        EXPECT_EQ(v[0], threshold == 3840 ? 0 : -1) << threshold << " at " << c << "," << r;
        // The third component is the block's SAD: unchanged for a kept vector, 0 after the exact
        // match is found.
        EXPECT_EQ(v[2], threshold == 3840 ? 3840 : 0);
      }
  }
}

TEST(VectorRecalculation, OldVectorsInOtherUnitsAndGrids) {
  // Given vectors in half pixels go to whole pixels by an arithmetic shift, and back.
  const struct {
    // For -3 half pixels the shift gives -2, where a division would give -1.
    int old_pel, pel, given, expected;
  } cases[] = {{2, 1, -3, -2}, {2, 1, 5, 2}, {1, 2, 3, 6}, {1, 2, -2, -4}, {2, 2, -3, -3}};
  for (const auto& c : cases) {
    Super super(64, 64, false, 8, 8, 1, c.pel, 2);
    std::vector<cv::Mat> a;
    super.GetFrame(Texture(64, 64, 7), a);
    GroupOfFrames src(1, 64, 64, c.pel, 8, 8, kPlaneY, 1, 1), ref(1, 64, 64, c.pel, 8, 8, kPlaneY, 1, 1);
    ASSERT_TRUE(BindSuperImages(a, kPlaneY, &src));
    ASSERT_TRUE(BindSuperImages(a, kPlaneY, &ref));
    // The old field is uniform and on the same 4 x 4 grid as the new level, so mapping between
    // grids cannot change a vector and only the unit conversion shows.
    cv::Mat given(4, 4, CV_32SC3, cv::Scalar(c.given, c.given, 0));
    const Motions old(given, c.old_pel, 16, 16, 0, 0);
    GroupOfPlanes level(16, 16, 1, c.pel, 0, 0, 0, 4, 4, 1, 1, 0);
    std::vector<int> buffer(static_cast<size_t>(level.GetArraySize()), 0);
    // A threshold above any SAD keeps every predictor.
    level.RecalculateMVs(old, &src, &ref, kSearchHexagon, 2, 1000, 1200, 50, 0, buffer.data(), 0, 1 << 30, 1);
    // The buffer starts with its total length, 51, and a validity flag. Next comes the level's own
    // length, 49, which counts its slot, and then three integers per block.
    EXPECT_EQ(buffer[0], 3 * 16 + 3);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[2], 3 * 16 + 1);
    const cv::Mat m = level.GetSearchMotions(0);
    // Block (1, 1): inside the range whatever the vector.
    EXPECT_EQ(m.at<cv::Vec3i>(1, 1)[0], c.expected) << c.old_pel << "->" << c.pel << " " << c.given;
    EXPECT_EQ(m.at<cv::Vec3i>(1, 1)[1], c.expected);
    // Block (1, 1) is number 1 * 4 + 1 = 5, so its x lies at 3 + 3 * 5 = 18.
    EXPECT_EQ(buffer[2 + 1 + 3 * 5], c.expected);
  }
  // A matrix that is not CV_32SC3 is logged and yields no vectors.
  EXPECT_NE(LogOf([] { Motions bad(cv::Mat(2, 2, CV_32FC3), 1, 16, 16, 0, 0); }).find(
                "motions input flow is empty or type error"),
            std::string::npos);
}

TEST(VectorRecalculation, WhenTheAnalysisRuns) {
  const cv::Mat canvas = Texture(200, 160, 11);
  const cv::Mat a_image = canvas(cv::Rect(20, 20, 160, 120)).clone();
  // The window starts 3 pixels further left and 2 lower than the source window, so content moves
  // by (3, -2), or (6, -4) in half pixels.
  const cv::Mat b_image = canvas(cv::Rect(17, 22, 160, 120)).clone();
  auto run = [&](cv::Mat m) {
    const Stage s = Build(160, 120, 16, 16, 0, 2);
    // Recalculation uses overlap 8 although the analysis has none, so a 10 x 7 field is refined to
    // 19 x 14 blocks.
    Recalculate recalc(s.analysis, 150, 16, 16, 8, 8, 1, 4, 2, 1000, 50, 0, 1200);
    std::vector<cv::Mat> a, b;
    s.super->GetFrame(a_image, a);
    s.super->GetFrame(b_image, b);
    recalc.GetFrameSuper(a, b, m);
    return m;
  };
  const cv::Mat fresh = run(cv::Mat());
  ASSERT_EQ(fresh.cols, 19);  // (160 - 8) / 8
  ASSERT_EQ(fresh.rows, 14);
  // Interior blocks find the shift (3, -2) pixels in half pixels.
  EXPECT_EQ(fresh.at<cv::Vec3i>(7, 9)[0], 6);
  EXPECT_EQ(fresh.at<cv::Vec3i>(7, 9)[1], -4);
  // A float matrix of the analysis shape is not read as vectors: the analysis runs.
  const cv::Mat from_float = run(cv::Mat(7, 10, CV_32FC3, cv::Scalar(100, 100, 100)));
  // The infinity norm compares x, y and SAD of all blocks; one differing number fails the test.
  EXPECT_EQ(cv::norm(from_float, fresh, cv::NORM_INF), 0);
  // Given vectors of the analysis shape are used as they are: a wrong but uniform field is searched
  // from, and blocks whose predictor stays under the threshold keep it.
  const cv::Mat given = run(cv::Mat(7, 10, CV_32SC3, cv::Scalar(6, -4, 0)));
  EXPECT_EQ(given.at<cv::Vec3i>(7, 9)[0], 6);
}

}  // namespace
}  // namespace block_flow
}  // namespace lumo
