// Block motion search between two 8-bit images: a vector per block, or a dense flow field.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace lumo {

namespace block_flow {
class Super;
class Analyse;
class Recalculate;
}  // namespace block_flow

class BlockFlow {
 public:
  // Images are width x height grey, or with chroma 4:2:0 planar YUV of height * 3 / 2 rows.
  BlockFlow(int width, int height, bool chroma, int block_size, int overlap, bool recalculate,
            int recalculation_overlap, int sad_threshold, int pel);
  ~BlockFlow();

  // Fills `super_images` with the image's pyramid; a rejected image leaves the list as it was.
  void GetSuperImages(const cv::Mat& image, std::vector<cv::Mat>& super_images);
  // Vectors from the blocks of A to their matches in B: the raw CV_32SC3 matrix, or with
  // `to_flow` a CV_32FC2 field in pixels, resized to the image size with `resize`.
  void ComputeFlow(const std::vector<cv::Mat>& super_a, const std::vector<cv::Mat>& super_b, cv::Mat& flow,
                   bool to_flow, bool resize);
  void ComputeFlow(const cv::Mat& image_a, const cv::Mat& image_b, cv::Mat& flow, bool to_flow, bool resize);

  int GetBlocksX() const { return blocks_x; }
  int GetBlocksY() const { return blocks_y; }
  int GetLevelCount() const { return level_count; }

 private:
  // True (after logging) for an image the facade cannot take.
  bool InputValid(const cv::Mat& image) const;

  bool chroma;
  int width, height;
  int blocks_x = 0, blocks_y = 0;
  int block_width, block_height;
  int overlap_x, overlap_y;
  int pel;
  int level_count = 0;
  int sad_threshold;
  std::vector<cv::Mat> super_images_a, super_images_b;
  cv::Mat motion_vectors;
  std::shared_ptr<block_flow::Super> super;
  std::shared_ptr<block_flow::Analyse> analysis;
  std::shared_ptr<block_flow::Recalculate> recalculation;
};

}  // namespace lumo
