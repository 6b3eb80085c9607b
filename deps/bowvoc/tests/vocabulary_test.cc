#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tiny_vocabulary.h"
#include "vocabulary.h"

namespace bowvoc {
namespace {

using namespace bowvoc_test;

void Load(Vocabulary& voc, const std::string& bytes) {
  std::istringstream in(bytes);
  voc.fromStream(in);
}

std::string ErrorOf(const std::string& bytes) {
  Vocabulary voc;
  try {
    Load(voc, bytes);
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(voc.empty());
    return e.what();
  }
  return "";
}

// Root with children 0x00 (inner, block 1) and 0xFF (leaf word 7, weight 2); block 1 with leaves
// 0x0F (word 3, weight 1) and 0xF0 (word 4, weight 0.5).
std::string TwoLevels() {
  return Write(Record{}, {{{Descriptor(0x00), 1, 0.f}, {Descriptor(0xFF), Leaf(7), 2.f}},
                          {{Descriptor(0x0F), Leaf(3), 1.f}, {Descriptor(0xF0), Leaf(4), 0.5f}}});
}

cv::Mat Rows(const std::vector<uint8_t>& fills) {
  cv::Mat m(static_cast<int>(fills.size()), 32, CV_8UC1);
  for (size_t i = 0; i < fills.size(); ++i) m.row(static_cast<int>(i)).setTo(fills[i]);
  return m;
}

TEST(Vocabulary, WordsNodesAndWeights) {
  Vocabulary voc;
  Load(voc, TwoLevels());
  BoWVector bow;
  BoWFeatVector feat;
  // 0x0E and 0x01 go down to block 1 and reach 0x0F (word 3); 0xFE and 0xFF reach the root's leaf.
  voc.transform(Rows({0x0E, 0xFE, 0x01, 0xFF}), 1, bow, feat);
  ASSERT_EQ(bow.size(), 2u);
  // Word 3 twice (weight 2), word 7 twice (weight 4): normalised.
  const double norm = std::sqrt(2.0 * 2.0 + 4.0 * 4.0);
  EXPECT_NEAR(bow[3], 2.0 / norm, 1e-6);
  EXPECT_NEAR(bow[7], 4.0 / norm, 1e-6);
  double squares = 0;
  for (auto& w : bow) squares += w.second * w.second;
  EXPECT_NEAR(squares, 1.0, 1e-6);
  // Level 1: rows under block 1 are listed under its id (0 << 1 | 0 = 0); rows whose leaf is at depth
  // 0 under the deepest inner node on their path, the root (id 0) as well.
  ASSERT_EQ(feat.size(), 1u);
  EXPECT_EQ(feat[0], (std::vector<uint32_t>{0, 1, 2, 3}));

  // Level 0: every row under node 0; a level deeper than the tree: under the leaf's parent.
  voc.transform(Rows({0x0E, 0xFE}), 0, bow, feat);
  EXPECT_EQ(feat.size(), 1u);
  voc.transform(Rows({0x0E, 0xFE}), 9, bow, feat);
  ASSERT_EQ(feat.size(), 1u);
  EXPECT_EQ(feat.begin()->second, (std::vector<uint32_t>{0, 1}));
}

TEST(Vocabulary, NodeIdsAndTies) {
  // k = 3 (b = 2 bits): root -> child 2 (block 1) -> child 1 (leaf 9).
  Record r;
  r.k = 3;
  const std::string bytes = Write(r, {{{Descriptor(0x00), Leaf(1), 1.f}, {Descriptor(0x0F), Leaf(2), 1.f},
                                       {Descriptor(0xFF), 1, 0.f}},
                                      {{Descriptor(0xF0), Leaf(8), 1.f}, {Descriptor(0xFF), Leaf(9), 1.f}}});
  Vocabulary voc;
  Load(voc, bytes);
  BoWVector bow;
  BoWFeatVector feat;
  voc.transform(Rows({0xFF}), 1, bow, feat);
  ASSERT_EQ(feat.size(), 1u);
  EXPECT_EQ(feat.begin()->first, 2u);  // (0 << 2) | 2
  EXPECT_EQ(bow.begin()->first, 9u);
  // 0x33 is 4 bits a byte from each root child: equal distances choose the lowest position.
  voc.transform(Rows({0x33}), 0, bow, feat);
  EXPECT_EQ(bow.begin()->first, 1u);
}

// Float vocabulary (two floats a descriptor) with leaves at (0, 0) and (0.5, 0): squared
// distances below 1 still choose the closer child.
TEST(Vocabulary, FloatDistancesBelowOne) {
  Record r;
  r.type = CV_32FC1;
  r.size = 8;
  r.stride = 8;
  auto point = [](float x, float y) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &x, 4);
    std::memcpy(bytes.data() + 4, &y, 4);
    return bytes;
  };
  Vocabulary voc;
  Load(voc, Write(r, {{{point(0.f, 0.f), Leaf(1), 1.f}, {point(0.5f, 0.f), Leaf(2), 1.f}}}));
  BoWVector bow;
  BoWFeatVector feat;
  const struct {
    float x;
    uint32_t word;
  } cases[] = {{0.1f, 1}, {0.3f, 2}, {0.6f, 2}, {0.2f, 1}};
  for (const auto& c : cases) {
    cv::Mat row = (cv::Mat_<float>(1, 2) << c.x, 0.f);
    voc.transform(row, 0, bow, feat);
    ASSERT_EQ(bow.size(), 1u) << c.x;
    EXPECT_EQ(bow.begin()->first, c.word) << c.x;
  }
}

TEST(Vocabulary, TransformGuards) {
  Vocabulary voc;
  Load(voc, TwoLevels());
  BoWVector bow{{5, 1.f}};
  BoWFeatVector feat{{5, {1}}};
  voc.transform(cv::Mat(0, 32, CV_8UC1), 4, bow, feat);
  EXPECT_EQ(bow.size(), 1u);  // untouched
  EXPECT_THROW(voc.transform(cv::Mat(2, 32, CV_32F), 4, bow, feat), std::runtime_error);
  try {
    voc.transform(cv::Mat(2, 31, CV_8UC1), 4, bow, feat);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Vocabulary::transform features are of different size than the vocabulary ones");
  }
  EXPECT_EQ(feat.size(), 1u);
  EXPECT_EQ(feat.begin()->first, 5u);
}

TEST(Vocabulary, Scores) {
  BoWVector a{{1, 0.6f}, {2, 0.8f}}, b{{3, 1.f}}, empty;
  EXPECT_NEAR(BoWVector::score(a, a), 1.0, 1e-3);
  EXPECT_EQ(BoWVector::score(a, b), 0.0);
  EXPECT_EQ(BoWVector::score(a, empty), 0.0);
  BoWVector over{{1, 1.f}};
  EXPECT_EQ(BoWVector::score(over, over), 1.0);
  BoWVector half{{1, 0.6f}};
  EXPECT_NEAR(BoWVector::score(a, half), 1.0 - std::sqrt(1.0 - 0.36), 1e-6);
}

TEST(Vocabulary, RefusedFiles) {
  const std::string good = TwoLevels();
  Vocabulary ok;
  Load(ok, good);
  EXPECT_FALSE(ok.empty());
  // Reading again replaces the node data; a bad read leaves none.
  EXPECT_THROW(Load(ok, "nonsense"), std::runtime_error);
  EXPECT_TRUE(ok.empty());

  EXPECT_EQ(ErrorOf(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + good.substr(8)),
            "Vocabulary::fromStream invalid signature");
  // Cut at every field and inside the node data.
  for (size_t cut : {0u, 4u, 8u, 60u, 100u, 127u, 128u, 200u}) {
    EXPECT_EQ(ErrorOf(good.substr(0, cut)), "Vocabulary::fromStream truncated file") << cut;
  }
  EXPECT_EQ(ErrorOf(good.substr(0, good.size() - 1)), "Vocabulary::fromStream truncated file");

  auto with = [&](size_t offset, const auto& value) {
    std::string s = good;
    std::memcpy(&s[offset], &value, sizeof(value));
    return s;
  };
  EXPECT_EQ(ErrorOf(with(8 + 96, uint64_t{1} << 31)), "Vocabulary::fromStream Could not allocate data");
  const std::string invalid = "Vocabulary::fromStream invalid node data";
  EXPECT_EQ(ErrorOf(with(8 + 64, uint64_t{16})), invalid);              // stride below the descriptor size
  EXPECT_EQ(ErrorOf(with(8 + 80, uint64_t{100000})), invalid);          // descriptor offset outside a block
  EXPECT_EQ(ErrorOf(with(8 + 88, uint64_t{4000})), invalid);            // child table outside a block
  EXPECT_EQ(ErrorOf(with(8 + 112, uint32_t{50})), invalid);             // k children do not fit
  EXPECT_EQ(ErrorOf(with(8 + 96, uint64_t{100})), invalid);             // not whole blocks
  EXPECT_EQ(ErrorOf(with(8 + 52, int32_t{12})), invalid);               // alignment not a power of two
  // 61-byte descriptors are compared over 64 bytes: a stride below 64 is refused, 64 loads.
  Record r61;
  r61.size = 61;
  r61.stride = 61;
  const std::vector<std::vector<Child>> leaves{
      {{Descriptor(0x00, 61), Leaf(1), 1.f}, {Descriptor(0xFF, 61), Leaf(2), 1.f}}};
  EXPECT_EQ(ErrorOf(Write(r61, leaves)), invalid);
  r61.stride = 64;
  EXPECT_EQ(ErrorOf(Write(r61, leaves)), "");

  // Child counts and references: a count of 0, a count above k, a block index outside.
  const uint64_t block = 8 + 2 * 32 + 16;
  EXPECT_EQ(ErrorOf(with(128 + block, uint16_t{0})), invalid);
  EXPECT_EQ(ErrorOf(with(128, uint16_t{3})), invalid);
  EXPECT_EQ(ErrorOf(with(128 + 8 + 2 * 32, int32_t{5})), invalid);

  // A child loop (block 1 back to block 1) loads, and a descent through it ends.
  Vocabulary looping;
  Load(looping, Write(Record{}, {{{Descriptor(0x00), 1, 0.f}, {Descriptor(0xFF), Leaf(7), 2.f}},
                                 {{Descriptor(0x00), 1, 0.f}, {Descriptor(0xF0), Leaf(4), 0.5f}}}));
  BoWVector bow;
  BoWFeatVector feat;
  looping.transform(Rows({0x00}), 4, bow, feat);
  EXPECT_TRUE(bow.empty());

  Vocabulary missing;
  try {
    missing.readFromFile("/nonexistent/voc.bin");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Vocabulary::readFromFile could not open:/nonexistent/voc.bin");
  }
}

}  // namespace
}  // namespace bowvoc
