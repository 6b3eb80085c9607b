// bowvoc_train -k <branching> -L <depth> -o <vocabulary file> <image>...
// Trains a vocabulary from the ORB features of the images (the SLAM system's default extraction).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "feature/orb_extractor.h"
#include "vocabulary_trainer.h"

int main(int argc, char** argv) {
  int k = 10, levels = 6;
  std::string output;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option takes the next argument as its value. Anything else, including an option in last
    // place with no value after it, is kept as an image path.
    if ((arg == "-k" || arg == "-L" || arg == "-o") && i + 1 < argc) {
      const std::string value = argv[++i];
      // atoi gives 0 for text that is not a number, which the range check below rejects for both
      // -k and -L.
      if (arg == "-k") k = std::atoi(value.c_str());
      if (arg == "-L") levels = std::atoi(value.c_str());
      if (arg == "-o") output = value;
    } else {
      inputs.push_back(arg);
    }
  }
  if (output.empty() || inputs.empty() || k < 2 || k > 64 || levels < 1 || levels > 10) {
    std::fprintf(stderr, "usage: bowvoc_train -k <2..64> -L <1..10> -o <vocabulary file> <image>...\n");
    return 2;
  }
  const vslam::feature::orb_params params("default ORB feature extraction setting", 1.2f, 8, 20, 7);
  vslam::feature::orb_extractor extractor(&params, 800);
  std::vector<cv::Mat> descriptors;
  for (const std::string& path : inputs) {
    const cv::Mat image = cv::imread(path, cv::IMREAD_GRAYSCALE);
    // One unreadable image ends the run before the output file is opened, so an existing
    // vocabulary stays as it was.
    if (image.empty()) {
      std::fprintf(stderr, "bowvoc_train: cannot read %s\n", path.c_str());
      return 1;
    }
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat d;
    extractor.extract(image, cv::noArray(), keypoints, d);
    // Images without features are left out here, and so also out of the image count printed at the
    // end.
    if (!d.empty()) descriptors.push_back(d.clone());
  }
  bowvoc::VocabularyTrainer trainer(k, levels);
  trainer.train(descriptors);
  // Must come before the output is opened: trunc would empty an existing file, and write() throws
  // when there are no words.
  if (trainer.words() == 0) {
    std::fprintf(stderr, "bowvoc_train: no features in the images, no vocabulary written\n");
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  trainer.write(out);
  // Closing flushes the buffered bytes, so the check below also catches an error that shows up
  // only at that point.
  out.close();
  if (!out) {
    std::fprintf(stderr, "bowvoc_train: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("bowvoc_train: %zu images, %d words\n", descriptors.size(), trainer.words());
  return 0;
}
