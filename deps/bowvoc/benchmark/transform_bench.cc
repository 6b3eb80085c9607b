// transform of 2000 descriptors beside a brute-force nearest-word search over every leaf centre,
// with the share of descriptors for which both reach the same word.
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <opencv2/core.hpp>
#include <sstream>

#include "vocabulary.h"
#include "vocabulary_trainer.h"

namespace {

// Keeps the shortest run, since other load on the machine only adds time; a first run with cold
// caches drops out the same way.
double best_ms(const std::function<void()>& f, int repeats = 5) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Descriptors around a few hundred random centres, as features of similar patches are.
cv::Mat Clustered(int rows, unsigned seed) {
  // One seed fixes both the centres and the flips, so different seeds give different centres.
  cv::RNG rng(seed);
  cv::Mat centres(300, 32, CV_8UC1), out(rows, 32, CV_8UC1);
  rng.fill(centres, cv::RNG::UNIFORM, 0, 256);
  for (int r = 0; r < rows; ++r) {
    centres.row(rng.uniform(0, centres.rows)).copyTo(out.row(r));
    // A bit drawn twice flips back, so a row ends at most 20 bits from its centre.
    for (int flips = 0; flips < 20; ++flips) out.at<uchar>(r, rng.uniform(0, 32)) ^= static_cast<uchar>(1 << rng.uniform(0, 8));
  }
  return out;
}

}  // namespace

int main() {
  std::vector<cv::Mat> images;
  for (unsigned i = 0; i < 20; ++i) images.push_back(Clustered(1000, 10 + i));
  // Ten children per node over four levels give at most 10,000 words.
  bowvoc::VocabularyTrainer trainer(10, 4);
  trainer.train(images);
  std::stringstream file;
  trainer.write(file);
  bowvoc::Vocabulary voc;
  voc.fromStream(file);

  const cv::Mat queries = Clustered(2000, 99);
  bowvoc::BoWVector bow;
  bowvoc::BoWFeatVector feat;
  // Level 4 is the full depth of the tree, where no inner node lies, so rows are grouped under the
  // node above their leaf.
  const double tree_ms = best_ms([&] { voc.transform(queries, 4, bow, feat); });

  std::vector<const bowvoc::VocabularyTrainer::Node*> leaves;
  for (const auto& n : trainer.nodes()) {
    if (n.word >= 0) leaves.push_back(&n);
  }
  std::vector<int> brute(queries.rows);
  const double brute_ms = best_ms([&] {
    for (int r = 0; r < queries.rows; ++r) {
      int best = -1, best_d = std::numeric_limits<int>::max();
      for (const auto* leaf : leaves) {
        const int d = static_cast<int>(cv::norm(queries.row(r), leaf->centre, cv::NORM_HAMMING));
        if (d < best_d) {
          best_d = d;
          best = leaf->word;
        }
      }
      brute[r] = best;
    }
  }, 2);
  int agree = 0;
  // lookup repeats the descent for one row, as transform reports no word per row. Taking the
  // nearest centre at each level can miss the nearest leaf, and ties may fall differently, so the
  // share can stay below 1.
  for (int r = 0; r < queries.rows; ++r) agree += trainer.lookup(queries.ptr(r)) == brute[r];
  std::printf("words %d: transform of 2000 descriptors %.2f ms, brute-force nearest word %.2f ms, same word %.3f\n",
              trainer.words(), tree_ms, brute_ms, static_cast<double>(agree) / queries.rows);
  return 0;
}
