// Builds the super images of an 8-bit image: its bordered pyramid, level under level.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "frame.h"

namespace lumo {
namespace block_flow {

class Super {
 public:
  Super(int width, int height, bool chroma, int hb, int vb, int level_count, int pel, int sub_pixel_filter);

  // Fills `super_images` (1 matrix, or Y, U, V with chroma); a refused image leaves it untouched.
  void GetFrame(const cv::Mat& image, std::vector<cv::Mat>& super_images);

  int GetHPadding() const { return hb_; }
  int GetVPadding() const { return vb_; }
  int GetPel() const { return pel_; }
  int GetLevelCount() const { return level_count_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetSuperWidth() const { return super_width_; }
  int GetSuperHeight() const { return super_height_; }
  int GetChromaSuperWidth() const { return chroma_super_width_; }
  int GetChromaSuperHeight() const { return chroma_super_height_; }
  int GetPlaneMode() const { return plane_mode_; }

 private:
  // The image can fill level 0 and its sub-pixel filter can run over it.
  bool FitsLevel0() const;

  int hb_, vb_, pel_, level_count_, sub_pixel_filter_;
  int width_, height_, ratio_x_, ratio_y_;
  bool chroma_;
  int super_width_, super_height_, chroma_super_width_, chroma_super_height_;
  int plane_mode_;
  std::unique_ptr<GroupOfFrames> frames_;
};

// Binds `frames` to a list of 1 (Y) or 3 (Y, U, V) super images. A list of another length, or
// with images too small for the pyramid, is logged ("super error!") and leaves the binding as it was.
bool BindSuperImages(const std::vector<cv::Mat>& super_images, int planes, GroupOfFrames* frames);

// Rows a super image needs for `level_count` levels of a plane of that height and border.
int SuperRows(int height, int vb, int ratio, int pel, int level_count);

}  // namespace block_flow
}  // namespace lumo
