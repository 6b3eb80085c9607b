/*
 * Checks the trainer from end to end: it renders scenes, extracts ORB descriptors, trains, writes
 * the vocabulary and compares what the file gives with what the in-memory tree gives. The
 * round-trip test first parses the raw bytes itself, so a mistake shared by writer and reader
 * would still show, and then loads the file through Vocabulary. The remaining tests cover training
 * input that is empty, partly empty or of mixed width. Training has to come before words(),
 * lookup() and write() are of use.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "feature/orb_extractor.h"
#include "fixture.h"
#include "renderer.h"
#include "scene.h"
#include "vocabulary.h"
#include "vocabulary_trainer.h"

namespace bowvoc {
namespace {

// Camera pose with a rotation about the Y axis and a shift along x; the other two translations
// stay 0.
Eigen::Matrix4d Yaw(double degrees, double x) {
  Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
  pose.topLeftCorner<3, 3>() = Eigen::AngleAxisd(degrees * M_PI / 180, Eigen::Vector3d::UnitY()).toRotationMatrix();
  pose(0, 3) = x;
  return pose;
}

// Frame i is rendered at a yaw of i * step degrees and an x of 0.1 * i. Frames without descriptors
// are dropped, so the result can hold fewer than `frames` matrices.
std::vector<cv::Mat> Descriptors(const vslam_test::scene& world, int frames, double step) {
  const vslam::feature::orb_params params("p", 1.2f, 8, 20, 7);
  vslam::feature::orb_extractor ex(&params, 800);
  std::vector<cv::Mat> out;
  for (int i = 0; i < frames; ++i) {
    const cv::Mat image = vslam_test::render_equirectangular(world, Yaw(i * step, 0.1 * i), 640, 320);
    std::vector<cv::KeyPoint> kps;
    cv::Mat d;
    ex.extract(image, cv::noArray(), kps, d);
    if (!d.empty()) out.push_back(d.clone());
  }
  return out;
}

// Copies the bytes out because a field may lie at an address not aligned for T. The caller must
// make sure that offset + sizeof(T) lies within the file.
template <typename T>
T Field(const std::vector<uint8_t>& file, size_t offset) {
  T v;
  std::memcpy(&v, file.data() + offset, sizeof(T));
  return v;
}

TEST(VocabularyTrainer, TrainWriteReadRoundTrip) {
  // Trained on open ground, tried on a room.
  const std::vector<cv::Mat> training = Descriptors(vslam_test::make_open_ground(5), 6, 40.0);
  // The idf bound further down uses ln 6, which holds only if all six frames count as training
  // images.
  ASSERT_EQ(training.size(), 6u);
  VocabularyTrainer trainer(8, 4);
  trainer.train(training);
  // Two full levels with k = 8 hold at most 8 * 8 = 64 leaves, so more words prove that the tree
  // went deeper.
  ASSERT_GT(trainer.words(), 64);
  const std::string dir = fftest::SharedFixtureDir("bowvoc-open-ground", "open ground 5, 6 frames, k 8, L 4",
                                                   [&](const std::string& d) {
                                                     std::ofstream out(d + "/vocabulary.bin", std::ios::binary);
                                                     trainer.write(out);
                                                     // The stream state tells the fixture helper whether
                                                     // the write succeeded.
                                                     return static_cast<bool>(out);
                                                   });
  ASSERT_FALSE(dir.empty());
  const std::vector<uint8_t> file = fftest::ReadAll(dir + "/vocabulary.bin");

  // The fields, read independently.
  ASSERT_GE(file.size(), 128u);
  // Offsets here count from the start of the file, so a record field at 52 is read at 8 + 52 = 60.
  EXPECT_EQ(Field<uint64_t>(file, 0), 55824124u);
  EXPECT_EQ(Field<int32_t>(file, 60) % 8, 0);
  const uint64_t stride = Field<uint64_t>(file, 72), block = Field<uint64_t>(file, 80);
  const uint64_t desc_off = Field<uint64_t>(file, 88), child_off = Field<uint64_t>(file, 96);
  const uint64_t total = Field<uint64_t>(file, 104);
  EXPECT_EQ(stride, 32u);
  EXPECT_EQ(Field<int32_t>(file, 112), 0);
  EXPECT_EQ(Field<int32_t>(file, 116), 32);
  EXPECT_EQ(Field<uint32_t>(file, 120), 8u);
  // At least, not equal: padding may stand between the last descriptor slot and the child table.
  EXPECT_GE(child_off, desc_off + 8 * stride);
  EXPECT_EQ(total % block, 0u);
  EXPECT_EQ(file.size(), 128 + total);
  // Every leaf weight is a finite idf, and the leaves number the words.
  int leaves = 0;
  for (uint64_t b = 0; b < total / block; ++b) {
    const uint8_t* node = file.data() + 128 + b * block;
    const uint16_t n = Field<uint16_t>(file, 128 + b * block);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 8);
    for (int c = 0; c < n; ++c) {
      int32_t ref;
      float w;
      std::memcpy(&ref, node + child_off + 8 * c, 4);
      std::memcpy(&w, node + child_off + 8 * c + 4, 4);
      // The top bit marks a leaf, which makes the signed reference negative; otherwise it is a
      // block index and must be below the block count.
      if (ref < 0) {
        ++leaves;
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_GE(w, 0.f);
        // The weight is ln(N / n_i) with N = 6: a word seen in one image gets ln 6, about 1.79,
        // and one seen in all six gets 0. The small margin allows for float rounding.
        EXPECT_LE(w, std::log(6.0f) + 1e-5f);
      } else {
        EXPECT_LT(static_cast<uint64_t>(ref), total / block);
      }
    }
  }
  EXPECT_EQ(leaves, trainer.words());

  Vocabulary voc;
  voc.readFromFile(dir + "/vocabulary.bin");
  // Training and held-out descriptors reach the same words through the file as through the tree.
  std::vector<cv::Mat> sets = training;
  for (const cv::Mat& d : Descriptors(vslam_test::make_room(2), 2, 90.0)) sets.push_back(d);
  for (const cv::Mat& d : sets) {
    for (int r = 0; r < d.rows; ++r) {
      BoWVector bow;
      BoWFeatVector feat;
      // One row at a time, so that the bag holds a single entry whose key is the word reached.
      voc.transform(d.row(r), 4, bow, feat);
      const int word = trainer.lookup(d.ptr(r));
      ASSERT_EQ(bow.size(), 1u);
      ASSERT_EQ(static_cast<int>(bow.begin()->first), word);
    }
  }
  // A frame scores high against itself and lower against a frame of another scene.
  BoWVector a, b;
  BoWFeatVector fa, fb;
  voc.transform(training[0], 4, a, fa);
  // The room frames were appended after the training ones, so the last set comes from the other
  // scene.
  voc.transform(sets.back(), 4, b, fb);
  EXPECT_NEAR(BoWVector::score(a, a), 1.0, 1e-3);
  EXPECT_LT(BoWVector::score(a, b), 0.5);
}

TEST(VocabularyTrainer, NoDescriptorsGiveNoFile) {
  // Untrained, trained on nothing, or on images without a descriptor: writing refuses and writes nothing.
  VocabularyTrainer untrained(8, 4);
  for (const std::vector<cv::Mat>& images : {std::vector<cv::Mat>{}, std::vector<cv::Mat>{cv::Mat(), cv::Mat()}}) {
    VocabularyTrainer trainer(8, 4);
    trainer.train(images);
    EXPECT_EQ(trainer.words(), 0);
    // The untrained trainer goes through both rounds, next to one whose train() ran without
    // finding a descriptor.
    for (const VocabularyTrainer* t : {&untrained, &trainer}) {
      std::ostringstream out;
      EXPECT_THROW(t->write(out), std::runtime_error);
      EXPECT_TRUE(out.str().empty());
    }
  }
}

// Featureless images (empty matrices) anywhere among the training images: the vocabulary is
// that of the other images' descriptors, and it reads back.
TEST(VocabularyTrainer, FeaturelessImagesAmongOthers) {
  cv::Mat descriptors(40, 32, CV_8UC1);
  // The fixed RNG seed repeats the same descriptors on each run; the upper bound 256 is exclusive,
  // so bytes cover 0 to 255.
  cv::RNG(3).fill(descriptors, cv::RNG::UNIFORM, 0, 256);
  VocabularyTrainer alone(4, 2);
  alone.train({descriptors});
  // More than k = 4 words means that at least one first-level cluster was split again.
  ASSERT_GT(alone.words(), 4);
  // The empty matrices stand last, then both first and last, so neither end of the list may be
  // relied on for the descriptor width.
  for (const std::vector<cv::Mat>& images : {std::vector<cv::Mat>{descriptors, cv::Mat()},
                                             std::vector<cv::Mat>{cv::Mat(), descriptors, cv::Mat()}}) {
    VocabularyTrainer trainer(4, 2);
    trainer.train(images);
    EXPECT_EQ(trainer.words(), alone.words());
    std::ostringstream out;
    trainer.write(out);
    std::istringstream in(out.str());
    Vocabulary voc;
    ASSERT_NO_THROW(voc.fromStream(in));
    BoWVector bow;
    BoWFeatVector feat;
    voc.transform(descriptors, 1, bow, feat);
    EXPECT_FALSE(bow.empty());
  }
  // Descriptors of two widths are refused: the shorter rows would be read past their end.
  VocabularyTrainer mixed(4, 2);
  // The first matrix is 16 bytes wide and the second 32.
  EXPECT_THROW(mixed.train({cv::Mat(5, 16, CV_8UC1, cv::Scalar(1)), descriptors}), std::runtime_error);
}

}  // namespace
}  // namespace bowvoc
