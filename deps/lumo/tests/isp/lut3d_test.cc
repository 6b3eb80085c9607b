/*
 * Checks the 8-bit look table through its whole life: the grid shape, loading from files, mapping
 * single colours and images, and blending two tables. Files are built byte by byte by lut3d_files,
 * written to the process's folder and read back with LoadFromFile, so the loader is held to a
 * layout it did not produce itself. Expected colours come from the node function or from
 * arithmetic done in the test. Some file names are used again with other contents, so a test
 * writes its file just before loading it.
 */
#include "lut3d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "isp_test_images.h"
#include "lut3d_files.h"

namespace lumo {
namespace {

using isp_test::LogOf;
using Table = LUT3d<unsigned char>;
using lut3d_files::Bytes;
using lut3d_files::Write;

// The three indices are folded into a two-dimensional image: a and b choose the row, c the column.
// With 65 nodes, (7, 33, 64) is row 7 * 65 + 33 = 488, column 64.
cv::Vec3b Node(const Table& t, int a, int b, int c) { return t.table.at<cv::Vec3b>(a * t.nodes + b, c); }

// Interpolate can change the array it is given, so the colour goes in as a local copy.
std::array<int, 3> Map(const Table& t, int c0, int c1, int c2) {
  std::array<int, 3> c = {c0, c1, c2};
  return t.Interpolate(c);
}

// Node values that are no affine function of the indices, so every path gives its own result.
cv::Vec3b Scrambled(int a, int b, int c, int) {
  // Each modulus is below 256, so the casts lose nothing. Node (1, 2, 3) is (104, 82, 80).
  return cv::Vec3b(static_cast<uint8_t>((a * 37 + b * 11 + c * c * 5) % 251),
                   static_cast<uint8_t>((a * a * 3 + b * 29 + c * 7) % 241),
                   static_cast<uint8_t>((a * b * 13 + c * 17 + 3) % 239));
}

TEST(Lut3d, ShapeOfTheGrid) {
  // The grid has to reach the value 255, so the last node may lie beyond it. For range 256 and
  // step 4 there are 65 nodes, the last at 256; for step 1 there are 256, the last at 255.
  const struct {
    int step, nodes;
  } cases[] = {{1, 256}, {4, 65}, {8, 33}, {16, 17}};
  for (const auto& c : cases) {
    Table t(256, c.step);
    EXPECT_EQ(t.nodes, c.nodes) << c.step;
    EXPECT_EQ(t.step_cube, c.step * c.step * c.step);
    EXPECT_EQ(t.table.rows, c.nodes * c.nodes);
    EXPECT_EQ(t.table.cols, c.nodes);
    EXPECT_EQ(t.table.type(), CV_8UC3);
    EXPECT_EQ(cv::countNonZero(t.table.reshape(1)), 0);
  }
  Table empty;
  EXPECT_TRUE(empty.table.empty());
  EXPECT_EQ(empty.table.type(), CV_8UC3);
  EXPECT_EQ(empty.nodes + empty.range + empty.step + empty.step_cube, 0);
}

TEST(Lut3d, LoadsTheFileLayoutAndOptionalTitle) {
  const std::string path = lut3d_files::WriteTable("lut_step4.bin", 4, Scrambled);
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  // 12 header bytes and 3 bytes for each of 65 * 65 * 65 nodes: 12 + 823875.
  EXPECT_EQ(std::ftell(f), 823887);
  std::fclose(f);

  Table t;
  EXPECT_EQ(t.LoadFromFile(path).code, 0);
  EXPECT_EQ(t.range, 256);
  EXPECT_EQ(t.step, 4);
  EXPECT_EQ(t.nodes, 65);
  for (int a : {0, 7, 64})
    for (int b : {0, 33, 64})
      for (int c : {0, 1, 64}) EXPECT_EQ(Node(t, a, b, c), Scrambled(a, b, c, 4));

  std::string title = "kept";
  int version = 7;
  aError r;
  // The file ends after its nodes. Asking for a title is then no error: the load succeeds with a
  // warning, and both outputs keep what the caller had in them.
  const std::string log = LogOf([&] { r = t.LoadFromFile(path, &title, &version); });
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(log.find("lumo: LUT file doesn't have title. "), std::string::npos);
  EXPECT_EQ(title, "kept");
  EXPECT_EQ(version, 7);

  const std::string name = "warm look";
  const int32_t v = 3;
  const std::string full = Write("lut_titled.bin", Bytes(16, 256, 16, lut3d_files::Warm, &name, &v));
  EXPECT_EQ(t.LoadFromFile(full, &title, &version).code, 0);
  // The title fills 128 bytes padded with zeros; the padding must not become part of the string.
  EXPECT_EQ(title, name);
  EXPECT_EQ(version, 3);
  // A title without a version: success with the warning, version 0.
  const std::string titled = Write("lut_no_version.bin", Bytes(16, 256, 16, lut3d_files::Warm, &name));
  const std::string log2 = LogOf([&] { r = t.LoadFromFile(titled, &title, &version); });
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(log2.find("lumo: LUT file doesn't have version. "), std::string::npos);
  // The load before left 3 here, so the 0 shows that a missing version is written once a title was
  // found.
  EXPECT_EQ(version, 0);
}

TEST(Lut3d, RefusesWrongTypeShortFilesAndBadHeaders) {
  Table t;
  aError r;
  std::string log = LogOf([&] { r = t.LoadFromFile(Write("lut_type24.bin", Bytes(24, 256, 16, Scrambled))); });
  EXPECT_EQ(r.code, -10);
  EXPECT_NE(log.find("lumo: data type doesn't match. "), std::string::npos);

  std::vector<uint8_t> bytes = Bytes(16, 256, 16, Scrambled);
  bytes.pop_back();
  // One missing byte gives -4, while 101 missing bytes give -10 below. Callers can see different
  // codes for short files, but in both cases no table is left.
  EXPECT_EQ(t.LoadFromFile(Write("lut_short.bin", bytes)).code, -4);
  EXPECT_TRUE(t.table.empty());
  bytes.resize(bytes.size() - 100);
  EXPECT_EQ(t.LoadFromFile(Write("lut_short.bin", bytes)).code, -10);
  EXPECT_TRUE(t.table.empty());
  EXPECT_EQ(t.nodes + t.range + t.step, 0);

  EXPECT_EQ(t.LoadFromFile(Write("lut_header.bin", std::vector<uint8_t>(11, 0))).code, -4);
  LogOf([&] { r = t.LoadFromFile(testing::TempDir() + "no_such_lut.bin"); });
  EXPECT_EQ(r.code, -4);

  // Outside input: a header that defines no grid or asks for more nodes than the file holds is
  // refused at once, before the table is made.
  const struct {
    // Besides zero and negative values, these rows probe overflow and size. Range 2147483647 with
    // step 1 has a node count whose cube exceeds 64 bits. With step 1073741823 the grid has only 3
    // nodes per axis, yet needs 81 bytes where the file holds 3.
    int32_t range, step;
  } headers[] = {{256, 0}, {256, -4}, {0, 4}, {-256, 4}, {2147483647, 1}, {2147483647, 2147483647 / 2},
                 {256, 1}, {1 << 20, 3}};
  for (const auto& h : headers) {
    std::vector<uint8_t> head = Bytes(16, 1, 1, Scrambled);  // one node: 15 bytes
    std::memcpy(head.data() + 4, &h.range, 4);
    std::memcpy(head.data() + 8, &h.step, 4);
    // Starts with a filled-in grid, so the empty table afterwards is the work of the failed load.
    Table loaded(256, 16);
    log = LogOf([&] { r = loaded.LoadFromFile(Write("lut_bad_header.bin", head)); });
    EXPECT_EQ(r.code, -10) << h.range << " " << h.step;
    EXPECT_NE(log.find("lumo: invalid LUT header"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_TRUE(loaded.table.empty());
    EXPECT_EQ(loaded.nodes, 0);
  }
}

// A file of another element type leaves no table behind, as every other refused file: a table
// loaded before is not mapped through half-made nodes.
TEST(Lut3d, WrongTypeFileLeavesAnEmptyTable) {
  for (const int type : {0, 24, CV_8UC4}) {
    SCOPED_TRACE(type);
    Table t;
    ASSERT_EQ(t.LoadFromFile(Write("lut_before.bin", Bytes(16, 256, 16, Scrambled))).code, 0);
    aError r;
    LogOf([&] { r = t.LoadFromFile(Write("lut_other_type.bin", Bytes(type, 256, 32, Scrambled))); });
    EXPECT_EQ(r.code, -10);
    EXPECT_TRUE(t.table.empty());
    EXPECT_EQ(t.nodes + t.range + t.step, 0);
    // The images agree in size and type, which leaves the empty table as the only ground for
    // refusal.
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30)), out(2, 3, CV_8UC3);
    const std::string log = LogOf([&] { r = t.Apply(bgr, out); });
    EXPECT_EQ(r.code, -10);
    EXPECT_NE(log.find("lumo: lut is empty. "), std::string::npos) << log;
  }
}

TEST(Lut3d, IdentityKeepsColoursButTopsOutAt254) {
  Table t(256, 4);
  t.SetIdentity();
  // Node 64 stands for 256, which is capped at 255 to fit a byte.
  EXPECT_EQ(Node(t, 64, 1, 63), cv::Vec3b(255, 4, 252));
  for (int v = 0; v < 255; v += 3) {
    const auto m = Map(t, v, 254 - v, (v * 7) % 255);
    EXPECT_EQ(m, (std::array<int, 3>{v, 254 - v, (v * 7) % 255}));
  }
  // The top cell runs from 252 to the capped 255 but is still 4 wide. So 255 maps to 252 + 3 * 3 /
  // 4 = 254.25, taken to 254, and 254 to 252 + 1.5, also taken to 254.
  EXPECT_EQ(Map(t, 255, 253, 254), (std::array<int, 3>{254, 253, 254}));
  // Inputs above the range are clamped and written back.
  std::array<int, 3> c = {300, 255, 0};
  t.Interpolate(c);
  EXPECT_EQ(c, (std::array<int, 3>{255, 255, 0}));
}

TEST(Lut3d, TetrahedronPathFollowsTheFractionOrder) {
  Table t(256, 4);
  for (int a = 0; a < t.nodes; ++a)
    for (int b = 0; b < t.nodes; ++b)
      for (int c = 0; c < t.nodes; ++c) t.table.at<cv::Vec3b>(a * t.nodes + b, c) = Scrambled(a, b, c, 4);
  // Colour, then its corners after P000 in path order (offsets x, y, z).
  const struct {
    // The path leaves P000 along the axis with the largest fraction, then the middle one, and ends
    // at P111. p1 and p2 are the two corners between.
    int c0, c1, c2;
    int p1[3], p2[3];
  } cases[] = {
      {7, 6, 5, {1, 0, 0}, {1, 1, 0}},  // f = (3, 2, 1): f1 < f0, f2 < f1
      {7, 5, 6, {1, 0, 0}, {1, 0, 1}},  // f = (3, 1, 2)
      {6, 5, 7, {0, 0, 1}, {1, 0, 1}},  // f = (2, 1, 3)
      {5, 7, 4, {0, 1, 0}, {1, 1, 0}},  // f = (1, 3, 0): f2 < f0
      {5, 7, 6, {0, 1, 0}, {0, 1, 1}},  // f = (1, 3, 2)
      {5, 2, 7, {0, 0, 1}, {0, 1, 1}},  // f = (1, 2, 3): the Part's example
  };
  for (const auto& k : cases) {
    const int a0 = k.c0 / 4, a1 = k.c1 / 4, a2 = k.c2 / 4;
    const int f[3] = {k.c0 % 4, k.c1 % 4, k.c2 % 4};
    const cv::Vec3b P0 = Node(t, a0, a1, a2);
    const cv::Vec3b P1 = Node(t, a0 + k.p1[0], a1 + k.p1[1], a2 + k.p1[2]);
    const cv::Vec3b P2 = Node(t, a0 + k.p2[0], a1 + k.p2[1], a2 + k.p2[2]);
    const cv::Vec3b P3 = Node(t, a0 + 1, a1 + 1, a2 + 1);
    // Axis of each edge: the offset component that changes.
    auto axis = [](const int* from, const int* to) {
      for (int i = 0; i < 3; ++i)
        if (from[i] != to[i]) return i;
      return -1;
    };
    const int zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    const int e0 = axis(zero, k.p1), e1 = axis(k.p1, k.p2), e2 = axis(k.p2, one);
    const auto got = Map(t, k.c0, k.c1, k.c2);
    for (int ch = 0; ch < 3; ++ch) {
      // Each edge is weighted by the fraction of its axis. For (7, 6, 5) the first channel's
      // corners are 53, 90, 101 and 116, so d = (3 * 37 + 2 * 11 + 1 * 15) / 4 = 37 and the result
      // is 90.
      const double d = (f[e0] * (P1[ch] - P0[ch]) + f[e1] * (P2[ch] - P1[ch]) + f[e2] * (P3[ch] - P2[ch])) / 4.0;
      // The change is rounded, not the sum, with halves going to even: 53 plus 0.5 stays 53,
      // whereas rounding 53.5 would give 54.
      EXPECT_EQ(got[ch], P0[ch] + static_cast<int>(std::nearbyint(d))) << k.c0 << "," << k.c1 << "," << k.c2;
    }
  }
}

TEST(Lut3d, LastCellReadsNoNodeBeyondTheGrid) {
  // 255 is a multiple of 3 and 5: the cell of 255 is the last node, held there.
  for (int step : {3, 5}) {
    const std::string path = lut3d_files::WriteTable("lut_edge.bin", step, Scrambled);
    Table t;
    ASSERT_EQ(t.LoadFromFile(path).code, 0);
    const int last = t.nodes - 1;
    ASSERT_EQ(last * step, 255);
    // The colour falls exactly on the last node, 85 for step 3 and 51 for step 5, where no next
    // node exists on any axis.
    const auto m = Map(t, 255, 255, 255);
    const cv::Vec3b n = Node(t, last, last, last);
    EXPECT_EQ(m, (std::array<int, 3>{n[0], n[1], n[2]}));
    cv::Mat img(1, 2, CV_8UC3, cv::Scalar(255, 254, 255));
    EXPECT_EQ(t.Apply(img, img).code, 0);
  }
}

TEST(Lut3d, HugeGridsOfFewNodesLoadAndMap) {
  // Steps far beyond the 8-bit range: few nodes, a file of a few bytes.
  const struct {
    // These give 3, 2 and 3 nodes per axis. The cube of each step exceeds 32 bits; even 1 << 19
    // cubed is 2 to the power 57.
    int range, step;
  } grids[] = {{2147483647, 1 << 30}, {300, 100000}, {1 << 20, 1 << 19}};
  for (const auto& g : grids) {
    Table t;
    ASSERT_EQ(t.LoadFromFile(Write("lut_huge_step.bin", Bytes(16, g.range, g.step, Scrambled))).code, 0) << g.step;
    EXPECT_EQ(t.nodes, lut3d_files::Nodes(g.range, g.step));
    cv::Mat img(2, 2, CV_8UC3, cv::Scalar(255, 0, 128));
    EXPECT_EQ(t.Apply(img, img).code, 0);
    Table identity(t.range, t.step);
    identity.SetIdentity();
    EXPECT_EQ(identity.MergeParallel(t, 0.5f).nodes, t.nodes);
  }
}

TEST(Lut3d, MergeParallelBlendsByWeight) {
  Table base(256, 8);
  base.SetIdentity();
  Table look;
  ASSERT_EQ(look.LoadFromFile(lut3d_files::WriteTable("lut_invert8.bin", 8, lut3d_files::Inverting)).code, 0);
  const Table all = base.MergeParallel(look, 1.f);
  const Table none = base.MergeParallel(look, 0.f);
  const Table half = base.MergeParallel(look, 0.5f);
  // The last node stands for 256, which the other table reads at 255.
  const int inner = base.nodes - 1;
  for (int a = 0; a < inner; ++a)
    for (int b = 0; b < inner; ++b)
      for (int c = 0; c < inner; ++c) ASSERT_EQ(Node(all, a, b, c), Node(look, a, b, c));
  EXPECT_EQ(cv::norm(none.table, base.table, cv::NORM_INF), 0);
  // The result must own its pixels, or changing it would change the base table.
  EXPECT_NE(none.table.data, base.table.data);
  // Identity i and inverse 255 - i meet at 127.5, taken to the even neighbour 128.
  EXPECT_EQ(Node(half, 3, 10, 20), cv::Vec3b(128, 128, 128));

  Table small(256, 16);
  Table merged;
  const std::string log = LogOf([&] { merged = small.MergeParallel(look, 1.f); });
  EXPECT_NE(log.find("lumo: size not match. "), std::string::npos);
  EXPECT_TRUE(merged.table.empty());
  EXPECT_EQ(merged.nodes, 0);
}

TEST(Lut3d, ApplyRefusalsInPlaceAndOnePerValue) {
  Table t(256, 16);
  t.SetIdentity();
  cv::Mat bgr(5, 7, CV_8UC3), out(5, 7, CV_8UC3);
  cv::randu(bgr, 0, 256);
  const struct {
    const char* line;
    cv::Mat in, out;
    bool empty_table;
  } refusals[] = {
      {"lumo: lut is empty. ", bgr, out, true},
      {"lumo: input should be 3 channel. ", cv::Mat(5, 7, CV_8UC4), out, false},
      {"lumo: input type doesn't match. ", cv::Mat(5, 7, CV_16UC3), out, false},
      {"lumo: input output size doesn't match. ", bgr, cv::Mat(5, 6, CV_8UC3), false},
      {"lumo: output type doesn't match. ", bgr, cv::Mat(5, 7, CV_32FC3), false},
      {"lumo: output should be 3 channel. ", bgr, cv::Mat(5, 7, CV_8UC4), false},
  };
  for (auto k : refusals) {
    const Table empty;
    aError r;
    const std::string log = LogOf([&] { r = (k.empty_table ? empty : t).Apply(k.in, k.out); });
    EXPECT_EQ(r.code, -10) << k.line;
    EXPECT_NE(log.find(k.line), std::string::npos) << log;
  }

  Table look;
  ASSERT_EQ(look.LoadFromFile(lut3d_files::WriteTable("lut_warm4.bin", 4, lut3d_files::Warm)).code, 0);
  ASSERT_EQ(look.Apply(bgr, out).code, 0);
  cv::Mat same = bgr.clone();
  ASSERT_EQ(look.Apply(same, same).code, 0);
  EXPECT_EQ(cv::norm(out, same, cv::NORM_INF), 0);
  // Guards the comparison above, which would also hold if Apply changed nothing.
  EXPECT_EQ(cv::norm(out, bgr, cv::NORM_INF) > 0, true);
  // A region of a larger image keeps the rest untouched.
  cv::Mat big(9, 11, CV_8UC3, cv::Scalar(1, 2, 3));
  cv::Mat roi = big(cv::Rect(2, 2, 7, 5));
  // Size and type match the region, so copyTo writes into big's pixels instead of allocating new
  // ones.
  bgr.copyTo(roi);
  ASSERT_EQ(look.Apply(roi, roi).code, 0);
  EXPECT_EQ(cv::norm(roi, out, cv::NORM_INF), 0);
  EXPECT_EQ(big.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));

  // One node per value; a smaller range is clamped to its last node like Interpolate.
  Table direct(256, 1);
  direct.SetIdentity();
  ASSERT_EQ(direct.Apply(bgr, out).code, 0);
  EXPECT_EQ(cv::norm(out, bgr, cv::NORM_INF), 0);
  // 16 nodes, the last for 15: 200 is held at 15, while 3 and 15 have nodes of their own.
  Table small(16, 1);
  small.SetIdentity();
  cv::Mat px(1, 1, CV_8UC3, cv::Scalar(200, 3, 15)), mapped(1, 1, CV_8UC3);
  ASSERT_EQ(small.Apply(px, mapped).code, 0);
  EXPECT_EQ(mapped.at<cv::Vec3b>(0, 0), cv::Vec3b(15, 3, 15));
}

}  // namespace
}  // namespace lumo
