#include "search_patterns.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace lumo {
namespace block_flow {
namespace {

using Point = std::pair<int, int>;

// Records every probe; a candidate becomes best when `cost` is strictly lower.
struct Recorder {
  std::function<int(int, int)> cost;
  int limit = 1000;  // valid: |x|, |y| < limit
  int bx = 0, by = 0, best_cost;
  std::vector<Point> probes;
  explicit Recorder(std::function<int(int, int)> c, int x = 0, int y = 0) : cost(std::move(c)), bx(x), by(y) {
    best_cost = cost(x, y);
  }
  bool Valid(int x, int y) const { return x > -limit && x < limit && y > -limit && y < limit; }
  bool Try(int x, int y) {
    probes.push_back({x, y});
    if (!Valid(x, y) || cost(x, y) >= best_cost) return false;
    bx = x, by = y, best_cost = cost(x, y);
    return true;
  }
  int BestX() const { return bx; }
  int BestY() const { return by; }
};

auto Flat() {
  return [](int, int) { return 0; };
}
auto Bowl(int tx, int ty) {
  return [=](int x, int y) { return (x - tx) * (x - tx) + (y - ty) * (y - ty); };
}

TEST(SearchPatterns, RingsAndExhaustive) {
  Recorder ring(Flat(), 5, 7);
  RingSearch(ring, 1, 1, 5, 7);
  const std::vector<Point> ring1 = {{5, 6}, {5, 8}, {4, 7}, {6, 7}, {4, 6}, {4, 8}, {6, 6}, {6, 8}};
  EXPECT_EQ(ring.probes, ring1);

  // Radius 2 around the start, even though ring 1 moved the best.
  Recorder exhaustive(Bowl(1, 0));
  RefineBySearchType(exhaustive, kSearchExhaustive, 2);
  ASSERT_EQ(exhaustive.probes.size(), 24u);
  std::set<Point> distinct(exhaustive.probes.begin(), exhaustive.probes.end());
  EXPECT_EQ(distinct.size(), 24u);
  for (const Point& p : distinct) EXPECT_TRUE(std::max(std::abs(p.first), std::abs(p.second)) <= 2);
  EXPECT_EQ(exhaustive.BestX(), 1);
}

TEST(SearchPatterns, Hexagon) {
  // P = 1: the eight neighbours only.
  Recorder small(Flat());
  HexagonSearch(small, 1);
  EXPECT_EQ(small.probes.size(), 8u);

  // P = 2: six points, at most one move, then the neighbours of the new centre.
  Recorder two(Bowl(10, 0));
  HexagonSearch(two, 2);
  ASSERT_EQ(two.probes.size(), 6u + 8u);
  EXPECT_EQ(two.probes[3], Point(2, 0));
  EXPECT_EQ(Point(two.BestX(), two.BestY()), Point(3, 0));

  // A long range walks in half-hexagon steps towards the minimum.
  Recorder wide(Bowl(30, -14));
  HexagonSearch(wide, 48);
  EXPECT_EQ(Point(wide.BestX(), wide.BestY()), Point(30, -14));
  Recorder capped(Bowl(200, 0));
  HexagonSearch(capped, 48);
  EXPECT_LE(capped.BestX(), 2 + 2 * 23 + 1);  // first move, 23 steps, the final ring
  EXPECT_GE(capped.BestX(), 40);
}

TEST(SearchPatterns, WideHexagonProbeSets) {
  const struct {
    int range;
    size_t arms, rings;
  } cases[] = {{48, 4 * 24, 12 * 16}, {3, 4 * 1, 1 * 16}, {7, 4 * 3, 1 * 16}};
  for (const auto& c : cases) {
    Recorder r(Flat());
    WideHexagonSearch(r, c.range, 0, 0);
    // Flat costs never improve: arms, rings, then the hexagon's six points and the ring of 8.
    ASSERT_EQ(r.probes.size(), c.arms + c.rings + 6 + 8) << c.range;
    EXPECT_EQ(r.probes[0], Point(-1, 0));
    const int last_arm = c.range % 2 == 0 ? c.range - 1 : c.range - 2;
    EXPECT_EQ(r.probes[c.arms - 1], Point(0, -last_arm));
    EXPECT_EQ(r.probes[c.arms + c.rings - 1], Point(2 * std::max(c.range / 4, 1), -3 * std::max(c.range / 4, 1)));
  }
}

TEST(SearchPatterns, DirectionalAndAxisWalk) {
  // Both horizontal probes improve and no perpendicular one does: the next pass goes left only.
  Recorder dir([](int x, int y) {
    if (y != 0) return 100;
    return x == 1 ? 5 : x == -1 ? 4 : x < -1 ? 3 : 10;
  });
  DirectionalSearch(dir, 1);
  EXPECT_EQ(dir.probes[0], Point(1, 0));
  EXPECT_EQ(dir.probes[1], Point(-1, 0));
  // After the perpendicular pair at (-1, 0) the second pass probes (-2, 0) only, then (-2, +-1).
  ASSERT_GE(dir.probes.size(), 8u);
  EXPECT_EQ(dir.probes[4], Point(-1, 1));
  EXPECT_EQ(dir.probes[6], Point(-2, 0));
  EXPECT_EQ(dir.probes[7], Point(-2, 1));
  EXPECT_EQ(Point(dir.BestX(), dir.BestY()), Point(-2, 0));

  Recorder walk(Bowl(6, -3));
  AxisWalkSearch(walk, 1);
  EXPECT_EQ(Point(walk.BestX(), walk.BestY()), Point(6, -3));
  Recorder walk2(Bowl(-4, 2));
  RefineBySearchType(walk2, kSearchAxisWalk, 4);
  EXPECT_EQ(Point(walk2.BestX(), walk2.BestY()), Point(-4, 2));
}

TEST(SearchPatterns, LinesSquareAndCodes) {
  Recorder h(Flat(), 2, 3);
  RefineBySearchType(h, kSearchHorizontal, 2);
  EXPECT_EQ(h.probes, (std::vector<Point>{{1, 3}, {3, 3}, {0, 3}, {4, 3}}));
  Recorder v(Flat(), 2, 3);
  RefineBySearchType(v, kSearchVertical, 1);
  EXPECT_EQ(v.probes, (std::vector<Point>{{2, 2}, {2, 4}}));
  Recorder square(Bowl(3, 3));
  RefineBySearchType(square, kSearchShrinkingSquare, 3);
  EXPECT_EQ(Point(square.BestX(), square.BestY()), Point(3, 3));
  Recorder none(Flat());
  RefineBySearchType(none, 3, 4);
  EXPECT_TRUE(none.probes.empty());

  const struct {
    int code, param;
    SearchType type;
    int kept;
  } codes[] = {{0, 2, kSearchAxisWalk, 2},  {1, -3, kSearchShrinkingSquare, 0}, {4, 0, kSearchHexagon, 1},
               {9, 5, kSearchDirectional, 5}, {-1, 2, kSearchDirectional, 2},   {7, 1, kSearchVertical, 1}};
  for (const auto& c : codes) {
    EXPECT_EQ(SearchTypeFromCode(c.code), c.type) << c.code;
    EXPECT_EQ(SearchParamFromCode(c.code, c.param), c.kept) << c.code;
  }
}

}  // namespace
}  // namespace block_flow
}  // namespace lumo
