// Per-row logic of the stitcher on hand-made matches: disparity regions,
// scheduling, re-match bookkeeping, filters and friend chains.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "belt_fixture.h"
#include "dynamic_sticher.h"
#include "sticher_fixture.h"

namespace {

using zor::DynamicSticher;
using zor::dynamic_stitcher::FinalMatch;
using zor::dynamic_stitcher::MatchedRect;

MatchedRect Match(cv::Vec2f dis, float confidence = 0.8f, int row = 0, int x = 8, int width = 8, float score = 0.9f) {
  MatchedRect m;
  m.rect = cv::Rect(x, row * 17, width, 35);
  m.dis = dis;
  m.score = score;
  m.confidence = confidence;
  return m;
}

struct Sticher : testing::Test {
  DynamicSticher s;
  void SetUp() override { belt_test::InitSticher(s); }  // pixelAngle 0.37037: thresholds 4, 8, 16 px
  void Winners(int first, int last, cv::Vec2f dis) {
    for (int r = first; r <= last; ++r) s.winnerMatches[r] = {Match(dis, 0.8f, r)};
  }
  void Finals(int first, int last, cv::Vec2f dis) {
    for (int r = first; r <= last; ++r) {
      s.finalMatches[r] = {FinalMatch{cv::Rect(8, r * 17, 8, 35), dis, 0.9f}};
      s.statusBuffs[r].assign(1, DynamicSticher::StatusBuff{{2, 0.9f}});
    }
  }
  std::vector<std::vector<int>> Regions() const {
    std::vector<std::vector<int>> out;
    for (const auto& g : s.disRegions) out.push_back({g.firstRow, g.lastRow});
    return out;
  }
};

using DisRegions = Sticher;

TEST_F(DisRegions, BuildersSplitAtTheirThresholds) {
  EXPECT_TRUE((s.UpdateDisRegions2(2.f), s.disRegions.empty()));
  const float xs[] = {10, 10, 12};
  for (int r = 0; r < 3; ++r) {
    s.winnerMatches[r] = {Match({xs[r], 0})};
    s.finalMatches[r] = {FinalMatch{cv::Rect(), cv::Vec2f(xs[r], 0), 1}};
  }
  s.AveRowDisFromWinners();
  s.UpdateDisRegions(2.f);
  EXPECT_EQ(Regions(), (std::vector<std::vector<int>>{{0, 1}, {2, 2}}));
  s.UpdateDisRegions2(2.f);
  EXPECT_EQ(Regions(), (std::vector<std::vector<int>>{{0, 1}, {2, 2}}));
  s.UpdateDisRegions2(2.f, 0.87f);
  EXPECT_EQ(Regions(), (std::vector<std::vector<int>>{{0, 2}}));
  EXPECT_NEAR(s.disRegions[0].meanDis[0], 32.f / 3, 1e-5);
  // Invalid rows do not take part in the final-match regions.
  s.rowInvalidFlags[1] = true;
  s.UpdateDisRegions(5.f);
  EXPECT_EQ(Regions(), (std::vector<std::vector<int>>{{0, 0}, {2, 2}}));
}

TEST_F(DisRegions, DriftAndAngles) {
  const cv::Vec2f drift[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  for (int r = 0; r < 4; ++r) s.winnerMatches[r + 10] = {Match(drift[r])};
  s.AveRowDisFromWinners();
  s.UpdateDisRegions2(2.1f);
  EXPECT_EQ(Regions(), (std::vector<std::vector<int>>{{10, 13}})) << "ends 3 apart, each within the running mean";

  struct Case {
    cv::Vec2f a, b;
    size_t regions;
  } cases[] = {{{5, 0}, {0, 5}, 2}, {{0.1f, 0}, {0, 0.1f}, 1}};
  for (const Case& c : cases) {
    s.winnerMatches.assign(60, {});
    s.winnerMatches[20] = {Match(c.a)};
    s.winnerMatches[21] = {Match(c.b)};
    s.AveRowDisFromWinners();
    s.UpdateDisRegions2(8.f, 0.87f);
    EXPECT_EQ(s.disRegions.size(), c.regions) << c.a;
  }
}

TEST_F(DisRegions, FilterDropsRunsOfTwo) {
  Winners(0, 1, {1, 0});
  Winners(3, 5, {1, 0});
  Winners(10, 12, {2, 0});
  s.FilterDisRegions();
  EXPECT_TRUE(s.winnerMatches[0].empty());
  EXPECT_TRUE(s.winnerMatches[1].empty());
  for (int r : {0, 1, 2}) EXPECT_TRUE(s.rowInvalidFlags[r]) << r;
  EXPECT_FALSE(s.rowInvalidFlags[3]);
  EXPECT_EQ(Regions(), (std::vector<std::vector<int>>{{3, 5}, {10, 12}}));
}

using Scheduling = Sticher;

TEST_F(Scheduling, FailureTriggersAndPeriod) {
  using Q = DynamicSticher::StatusBuff;
  struct Case {
    bool isStatic;
    Q history;
    bool flagged;
  } cases[] = {
      {false, {{1, 0.9f}, {0, 0.5f}}, true},
      {false, {{0, 0.5f}, {1, 0.9f}}, false},
      {true, {{1, 0.9f}, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}}, true},
      {true, {{0, 0.5f}, {0, 0.5f}, {1, 0.9f}}, false},
      {true, {{0, 0.5f}, {0, 0.5f}}, false},
  };
  s.frameCount = 7;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    s.statusBuffs[i] = {Q{{1, 0.9f}}, cases[i].history};
    s.staticRowFlags[i] = cases[i].isStatic;
  }
  std::vector<bool> flags(60, false);
  s.UpdateReCalcRowRangeUseStatusBuff(flags);
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) EXPECT_EQ(flags[i], cases[i].flagged) << "case " << i;

  // The periodic refresh takes every non-static row but excluded and
  // invalid ones.
  s.frameCount = 40;
  s.excludedRows = {30, 31};
  s.validRowFlags.assign(60, true);
  s.validRowFlags[50] = false;
  flags.assign(60, false);
  s.UpdateReCalcRowRangeUseStatusBuff(flags);
  for (int r = 0; r < 60; ++r) {
    const bool expect = r != 30 && r != 31 && r != 50 && (!s.staticRowFlags[r] || r == 2);
    EXPECT_EQ(flags[r], expect) << "row " << r;
  }
}

TEST_F(Scheduling, RangesAndSeeds) {
  struct Case {
    std::vector<std::pair<int, int>> regions;
    std::vector<int> seedRows;
  } cases[] = {
      {{{0, 9}, {15, 20}}, {10, 14}}, {{{11, 12}}, {11}}, {{{3, 30}}, {12}},
      {{{16, 20}}, {}},               {{{10, 12}}, {12}},
  };
  for (const Case& c : cases) {
    s.finalMatches.assign(60, {});
    float d = 1;
    for (const auto& g : c.regions) Finals(g.first, g.second, {d++, 0});
    std::vector<bool> flags(60, false);
    for (int r = 10; r <= 14; ++r) flags[r] = true;
    s.UpdateReCalcRowRangePostProc(flags);
    ASSERT_EQ(s.recalcRanges, (std::vector<std::pair<int, int>>{{10, 14}}));
    std::vector<int> rows;
    for (const auto& seed : s.recalcSeeds[0]) rows.push_back(seed.row);
    EXPECT_EQ(rows, c.seedRows) << "first region " << c.regions[0].first;
    if (!rows.empty()) EXPECT_EQ(s.recalcSeeds[0][0].dis, cv::Vec2f(1, 0));
  }
  std::vector<bool> none(60, false), all(60, true);
  s.UpdateReCalcRowRangePostProc(none);
  EXPECT_TRUE(s.recalcRanges.empty());
  EXPECT_TRUE(s.recalcSeeds.empty());
  s.UpdateReCalcRowRangePostProc(all);
  EXPECT_EQ(s.recalcRanges, (std::vector<std::pair<int, int>>{{0, 59}}));
}

TEST_F(Scheduling, PushKeepsTenEntries) {
  s.statusBuffs[3].assign(1, {});
  for (int i = 0; i < 12; ++i) s.PushStatusFixedSize({1, static_cast<float>(i)}, 3, 0);
  ASSERT_EQ(s.statusBuffs[3][0].size(), 10u);
  EXPECT_EQ(s.statusBuffs[3][0].front().second, 2.f);
  EXPECT_EQ(s.statusBuffs[3][0].back().second, 11.f);
  s.PushStatusFixedSize({1, 0}, 3, 5);  // no such match: ignored
  s.PushStatusFixedSize({1, 0}, 99, 0);
}

TEST_F(Scheduling, StaticRows) {
  using Q = DynamicSticher::StatusBuff;
  Q steady{{2, 0.5f}};
  for (int i = 0; i < 9; ++i) steady.emplace_back(1, 0.96f);
  Q eightPassed = steady, short9 = steady, drifting = steady;
  eightPassed[5].first = 0;
  short9.pop_front();
  for (size_t i = 1; i < drifting.size(); ++i) drifting[i].second = i % 2 ? 0.9f : 0.99f;
  for (int r : {10, 11, 12, 13, 14, 20, 21, 22, 57, 58, 59}) s.statusBuffs[r] = {steady, steady};
  s.statusBuffs[30] = {eightPassed};
  s.statusBuffs[31] = {short9};
  s.statusBuffs[32] = {drifting};
  s.statusBuffs[13] = {steady, eightPassed};  // every queue of a row must pass
  s.DetectStaticRegion();
  std::vector<int> rows;
  for (int r = 0; r < 60; ++r)
    if (s.staticRowFlags[r]) rows.push_back(r);
  // 10-12 and 14 lose to row 13; 20-22 is a run of three; 57-59 reaches the end.
  EXPECT_EQ(rows, (std::vector<int>{57, 58, 59}));
  s.statusBuffs[13] = {steady};
  s.DetectStaticRegion();
  EXPECT_TRUE(s.staticRowFlags[12]);
  EXPECT_FALSE(s.staticRowFlags[21]);
  s.validRowFlags.assign(60, true);
  s.validRowFlags[11] = false;
  s.DetectStaticRegion();
  EXPECT_FALSE(s.staticRowFlags[12]) << "an invalid row splits the run";
}

using Rematch = Sticher;

TEST_F(Rematch, ValidRegionsSnapAndFit) {
  struct Case {
    cv::Rect region, match;
    cv::Vec2f dis;
    cv::Rect rect;
    cv::Vec2f newDis;
  } cases[] = {
      {{5, 0, 40, 1080}, {45, 102, 8, 35}, {5, 0}, {8, 102, 35, 35}, {5, 0}},
      {{0, 0, 40, 1080}, {45, 102, 8, 35}, {0, 0}, {8, 102, 40, 35}, {0, 0}},
      {{5, 0, 40, 1080}, {45, 102, 8, 35}, {38, 0}, {8, 102, 40, 35}, {0, 0}},
      {{0, 0, 60, 1080}, {45, 102, 8, 35}, {5, 0}, {45, 102, 8, 35}, {5, 0}},  // inside a full-width region
      {{0, 120, 60, 900}, {45, 102, 8, 35}, {5, 0}, {45, 102, 8, 35}, {5, 0}},  // not narrowed by a full width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.region << " " << c.dis);
    s.finalMatches.assign(60, {});
    s.finalMatches[6] = {FinalMatch{c.match, c.dis, 0.7f}};
    s.validBeltRegions = {c.region};
    s.UpdateCheckBoxesAndValidBoxFlags();
    EXPECT_EQ(s.finalMatches[6][0].rect, c.rect);
    EXPECT_EQ(s.finalMatches[6][0].dis, c.newDis);
    EXPECT_FLOAT_EQ(s.finalMatches[6][0].score, 0.7f);
    if (c.region.width < 60) {
      EXPECT_EQ(s.validBeltRegions[0].x, 8);
      EXPECT_EQ(s.validBeltRegions[0].width, 40);
      const std::vector<bool> expect{false, true, true, true, true, true, false, false};
      EXPECT_EQ(s.validBoxFlags[6], expect);
      EXPECT_EQ(s.blockMatchers[0]->validBoxFlags[6], expect);
    }
    EXPECT_EQ(s.validBoxFlags[7], std::vector<bool>(8, true)) << "a row without final matches";
  }
}

TEST_F(Rematch, BandSnappedPastTheRightEdgeKeepsMatchesOnTheBelt) {
  // Columns 6 and 7 of a 60-wide belt with blocks of 8 would reach column 64.
  const cv::Mat tex = belt_test::Texture(60, 1080, 42);
  s.beltLeft = tex(cv::Rect(16, 0, 60, 1080)).clone();
  s.beltRight = s.beltLeft.clone();
  s.finalMatches.assign(60, {});
  s.finalMatches[6] = {FinalMatch{cv::Rect(42, 102, 8, 35), cv::Vec2f(-2, 0), 0.7f}};
  s.statusBuffs[6].assign(1, {});
  s.validBeltRegions = {cv::Rect(40, 0, 20, 1080)};
  s.UpdateCheckBoxesAndValidBoxFlags();
  EXPECT_EQ(s.validBeltRegions[0], cv::Rect(48, 0, 12, 1080));
  EXPECT_EQ(s.finalMatches[6][0].rect, cv::Rect(50, 102, 10, 35));
  // The frame check of a match shifted to the left reads both belts inside them.
  s.validBeltRegions.clear();
  ASSERT_NO_THROW(s.CheckImage(0));
  EXPECT_EQ(s.statusBuffs[6][0].size(), 1u);

  // A band snapped wholly past the edge leaves the matches alone.
  s.finalMatches[6] = {FinalMatch{cv::Rect(42, 102, 8, 35), cv::Vec2f(-2, 0), 0.7f}};
  s.validBeltRegions = {cv::Rect(56, 0, 4, 1080)};
  s.UpdateCheckBoxesAndValidBoxFlags();
  EXPECT_TRUE(s.validBeltRegions[0].empty());
  EXPECT_EQ(s.finalMatches[6][0].rect, cv::Rect(42, 102, 8, 35));
}

TEST_F(Rematch, RowsThatKeepFailing) {
  using Q = DynamicSticher::StatusBuff;
  const Q marking{{2, 1}, {3, 1}, {0, 1}, {3, 1}, {3, 1}}, passing{{3, 1}, {3, 1}, {1, 1}, {3, 1}};
  for (int r : {4, 5, 6, 10, 11}) {
    s.finalMatches[r] = {FinalMatch{cv::Rect(0, r * 17, 8, 35), cv::Vec2f(1, 0), 1}};
    s.statusBuffs[r] = {r == 6 ? Q{{1, 1}} : marking, r == 6 ? marking : Q{{1, 1}}};
  }
  s.statusBuffs[20] = {passing};
  s.finalMatches[20] = {FinalMatch{}};
  s.ClearRematchFailedRow();
  for (int r : {4, 5, 6}) {
    EXPECT_TRUE(s.finalMatches[r].empty()) << r;
    EXPECT_TRUE(s.statusBuffs[r].empty()) << r;
    EXPECT_TRUE(s.rowInvalidFlags[r]) << r;
  }
  for (int r : {10, 11, 20}) EXPECT_FALSE(s.finalMatches[r].empty()) << r;
}

TEST_F(Rematch, EmptyScheduleCarriesFinalMatches) {
  Finals(10, 19, {1, 0});
  s.recalcRanges.clear();
  s.ReMatchImage(0);
  for (int r = 10; r <= 19; ++r) {
    ASSERT_EQ(s.winnerMatches[r].size(), 1u);
    EXPECT_EQ(s.winnerMatches[r][0].confidence, 2.f);
    EXPECT_EQ(s.finalMatches[r].size(), 1u);
    EXPECT_EQ(s.statusBuffs[r][0].size(), 1u) << "no status for rows that were not re-matched";
  }
  EXPECT_TRUE(s.winnerMatches[9].empty());
}

TEST_F(Rematch, FrameCheckOfMatchesLeavingTheBelt) {
  const cv::Mat tex = belt_test::Texture(60, 1080, 41);
  s.beltLeft = tex(cv::Rect(16, 0, 60, 1080)).clone();
  s.beltRight = s.beltLeft.clone();
  s.finalMatches[3] = {FinalMatch{cv::Rect(52, 51, 8, 35), cv::Vec2f(30, 0), 0.9f}};  // wholly off the belt
  s.finalMatches[4] = {FinalMatch{cv::Rect(44, 68, 8, 35), cv::Vec2f(0.4f, 0), 0.9f}};
  s.finalMatches[5] = {FinalMatch{cv::Rect(52, 85, 8, 35), cv::Vec2f(4, 0), 0.9f}};  // half off on the right
  for (int r : {3, 4, 5}) s.statusBuffs[r].assign(1, {});
  s.CheckImage(0);
  EXPECT_EQ(s.statusBuffs[3][0].back(), (std::pair<int, float>(0, 0.f)));
  EXPECT_EQ(s.finalMatches[3][0].rect, cv::Rect(52, 51, 8, 35));
  EXPECT_EQ(s.statusBuffs[4][0].back().first, 1) << "rounded to no shift on identical belts";
  EXPECT_NEAR(s.finalMatches[4][0].score, 1.f, 1e-5);
  EXPECT_EQ(s.finalMatches[5][0].rect, cv::Rect(52, 85, 4, 35)) << "both rectangles cut to the part inside";
  EXPECT_EQ(s.finalMatches[5][0].dis, cv::Vec2f(4, 0));
}

using Filters = Sticher;

TEST_F(Filters, ChainScoresAndStatuses) {
  // Range 10-13: four agreeing rows. Range 20-23: rows 22-23 have nothing, so
  // chains stay at two rows. Range 30: one row, no seeds.
  for (int r = 10; r <= 13; ++r) s.possibleMatches[r] = {Match({1, 0}, 0.8f, r)};
  for (int r = 20; r <= 21; ++r) s.possibleMatches[r] = {Match({1, 0}, 0.8f, r)};
  s.possibleMatches[30] = {Match({1, 0}, 0.8f, 30)};
  for (int r : {10, 11, 12, 13, 20, 21, 30}) s.winnerMatches[r] = s.possibleMatches[r];
  // Rows 16-19 carry matches that row 20's kept one agrees with.
  Finals(16, 19, {9, 0});
  Winners(16, 19, {9, 0});
  s.finalMatches[20] = {FinalMatch{cv::Rect(8, 340, 8, 35), cv::Vec2f(9, 0), 0.6f}};
  s.statusBuffs[20].assign(1, DynamicSticher::StatusBuff{{1, 0.6f}});
  s.recalcRanges = {{10, 13}, {20, 23}, {30, 30}};
  s.recalcSeeds.assign(3, {});
  std::vector<int> status;
  s.FilterMatchesForReMatchStep1(status);
  // Each friend takes 0.7 c + 0.3 (0.5 cos + 0.5 D) with the short-shift
  // cosine 0.87 and D = 1; the seed row keeps its own confidence.
  const float friendConf = 0.7f * 0.8f + 0.3f * (0.5f * 0.87f + 0.5f);
  const float chainScore = 0.5f * ((0.8f + 3 * friendConf) / 4) + 0.5f * 4 / 60.f;
  for (int r = 10; r <= 13; ++r) {
    EXPECT_EQ(status[r], 2) << r;
    EXPECT_NEAR(s.winnerMatches[r][0].confidence, chainScore, 1e-6) << r;
  }
  for (int r : {20, 21, 22, 23, 30}) EXPECT_EQ(status[r], 3) << r;
  EXPECT_EQ(status[9], -1);
  s.FilterMatchesForReMatchStep2(status);
  EXPECT_EQ(s.finalMatches[20][0].dis, cv::Vec2f(9, 0)) << "a failed row keeps its match";
  EXPECT_EQ(s.statusBuffs[20][0].back(), (std::pair<int, float>(3, 0.6f)));
  EXPECT_TRUE(s.statusBuffs[21].empty()) << "no history, failed: no entry";
  EXPECT_EQ(s.statusBuffs[12][0].back().first, 2);
  EXPECT_FALSE(s.rowInvalidFlags[12]);
}

TEST_F(Filters, ShortRangesTakeSeededCandidates) {
  Winners(25, 29, {1, 0});  // carried matches around the range
  Winners(32, 35, {1, 0});
  s.possibleMatches[30] = {Match({1, 0}, 0.6f, 30), Match({6, 0}, 0.9f, 30)};
  s.possibleMatches[31] = {Match({1.2f, 0}, 0.6f, 31)};
  s.recalcRanges = {{30, 31}};
  s.recalcSeeds = {{{cv::Vec2f(1, 0), 30}}};
  std::vector<int> status;
  s.FilterMatchesForReMatchStep1(status);
  EXPECT_EQ(status[30], 2);
  EXPECT_EQ(s.winnerMatches[30][0].dis, cv::Vec2f(1, 0)) << "the seed's length wins over confidence";
  EXPECT_NEAR(s.winnerMatches[30][0].confidence, 0.7f * 0.6f + 0.3f, 1e-6);
  EXPECT_EQ(status[31], 2);
  EXPECT_EQ(status[29], -1);
}

TEST_F(Filters, WeakTextureWithoutDetailLosesItsMatch) {
  Winners(0, 9, {2, 0});
  s.detailMask = cv::Mat(1080, 60, CV_8UC1, cv::Scalar(0));
  // One detail pixel in every block but row 5's (blocks of neighbouring rows
  // overlap by half).
  for (int r = 0; r <= 9; ++r)
    if (r != 5) s.detailMask.at<uchar>(r < 5 ? r * 17 : r * 17 + 34, 10) = 255;
  s.SetFlagOfFilterMatchesInWeakTex(true, 1.f);
  s.FilterMatchesInWeakTexture();
  for (int r = 0; r <= 9; ++r) EXPECT_EQ(s.winnerMatches[r].empty(), r == 5) << r;
  EXPECT_TRUE(s.rowInvalidFlags[5]);
  EXPECT_EQ(Regions(), (std::vector<std::vector<int>>{{0, 4}, {6, 9}}));
}

TEST_F(Filters, SmallDisparityRegionsWhenNotKept) {
  for (bool keep : {true, false}) {
    s.finalMatches.assign(60, {});
    s.statusBuffs.assign(60, {});
    s.rowInvalidFlags.assign(60, false);
    Finals(0, 9, {2, 2});
    Finals(20, 29, {3, 0});
    Finals(40, 41, {1, 0});
    s.keepSmallDisRegions = keep;
    s.recalcRanges.clear();
    s.FilterMatchesForReMatch();
    EXPECT_EQ(s.finalMatches[3].empty(), !keep);
    EXPECT_FALSE(s.finalMatches[25].empty());
    EXPECT_TRUE(s.finalMatches[40].empty()) << "two rows are too few";
    EXPECT_TRUE(s.rowInvalidFlags[41]);
  }
}

using Friends = Sticher;

TEST_F(Friends, ChainStep) {
  struct Case {
    std::vector<MatchedRect> candidates;
    bool found;
    cv::Vec2f dis;
    float confidence;
  } cases[] = {
      {{Match({4, 0}, 0.8f)}, true, {4, 0}, 0.7f * 0.8f + 0.3f * (0.5f * 1 + 0.5f * 1)},
      {{Match({0.5f, 0}, 0.9f), Match({4, 0}, 0.8f)}, true, {4, 0}, 0.7f * 0.8f + 0.3f * 0.5f},
      {{Match({13, 0}, 0.9f)}, false, {}, 0},    // more than 8 px away
      {{Match({-4, 0.2f}, 0.9f)}, false, {}, 0},  // opposite direction
  };
  for (const Case& c : cases) {
    DynamicSticher::ChainTable table(60, {MatchedRect(), false});
    table[4] = {Match({4, 0}), true};
    DynamicSticher::Chain chain{{4, table[4].first}};
    s.possibleMatches[5] = c.candidates;
    s.FindFriendMatch(4, 5, table, chain);
    ASSERT_EQ(table[5].second, c.found);
    ASSERT_EQ(chain.size(), c.found ? 2u : 1u);
    if (!c.found) continue;
    EXPECT_EQ(chain[1].second.dis, c.dis);
    EXPECT_NEAR(chain[1].second.confidence, c.confidence, 1e-6);
  }
}

TEST_F(Friends, SeededPickByLength) {
  s.possibleMatches[7] = {Match({3, 0}, 0.95f), Match({0, 2}, 0.5f)};
  MatchedRect out = Match({99, 99});
  s.FindFriendMatch(7, cv::Vec2f(0, 0), out);
  EXPECT_EQ(out.dis, cv::Vec2f(0, 2)) << "3 px is more than 2.4 px from a zero seed";
  EXPECT_NEAR(out.confidence, 0.7f * 0.5f + 0.3f * (1 - 2 / 16.f), 1e-6);
  s.possibleMatches[7] = {Match({30, 0}, 0.5f)};
  s.FindFriendMatch(7, cv::Vec2f(0, 0), out);
  EXPECT_EQ(out.dis, cv::Vec2f(0, 2)) << "untouched when nothing passes";
}

TEST_F(Friends, EmptyRegionsGiveNoWinners) {
  Winners(3, 8, {1, 0});
  s.disRegions.clear();
  s.ExpandDisparityRegions();
  for (const auto& w : s.winnerMatches) EXPECT_TRUE(w.empty());
}

TEST_F(Friends, OverlapRunsAndWinners) {
  // Region a: rows 0-9 at 1 px, narrow. Region b: disagrees by 7 px on the
  // given rows, wider.
  struct Case {
    std::vector<int> disagree;
    int bFirst;
    std::vector<int> replaced;
  } cases[] = {
      {{8, 9}, 8, {}},
      {{7, 8, 9}, 7, {7, 8, 9}},
      {{3, 4, 6, 7, 8, 9}, 3, {3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    DynamicSticher::Chain a, b;
    for (int r = 0; r <= 9; ++r) a.emplace_back(r, Match({1, 0}, 0.8f, r, 8, 8));
    for (int r = c.bFirst; r <= 14; ++r) {
      const bool differs = std::find(c.disagree.begin(), c.disagree.end(), r) != c.disagree.end();
      b.emplace_back(r, Match({differs ? 8.f : 1.f, 0}, 0.8f, r, 8, 24));
    }
    std::vector<std::vector<MatchedRect>> winners(60);
    for (const auto& e : a) winners[e.first] = {e.second};
    s.ProcessOverlapDisparityRegion({{a}, {b}}, {0, 0}, winners);
    for (int r = 0; r <= 9; ++r) {
      const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), r) != c.replaced.end();
      EXPECT_EQ(winners[r][0].rect.width, replaced ? 24 : 8) << "row " << r;
      if (replaced) EXPECT_NEAR(winners[r][0].confidence, 24 / 60.f * 0.8f + 0.9f * (1.0f - 0.8f), 1e-6);
    }
    EXPECT_TRUE(winners[12].empty()) << "rows outside the overlap are not touched";
  }
}

}  // namespace
