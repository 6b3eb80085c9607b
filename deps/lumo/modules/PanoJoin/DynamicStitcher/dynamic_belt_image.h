// Block rows and columns of the seam belt, which of them the render view
// shows, and the belt rectangles that need the seam flow.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lumo {
namespace dynamic_stitcher {

class DynamicBeltImage {
 public:
  DynamicBeltImage() = default;

  // Shares map (CV_32FC2 panorama positions per belt pixel).
  void SetSphere2BeltMap(const cv::Mat& map, int sphereWidth, int sphereHeight);
  // View-bounded set-up: block rows (default grid when empty) and their
  // sphere points.
  void Init(const std::vector<cv::Vec<int, 2>>& rows, int width, int height);
  // Disparity-bounded set-up with the centre band of belt columns.
  void Init(const std::vector<cv::Vec<int, 2>>& rows, const std::vector<cv::Vec<int, 2>>& cols, int width, int height,
            cv::Vec<int, 2> centerRange);
  // Appends the default grid (60 block rows, 8 block columns).
  void InitGrid(std::vector<cv::Vec<int, 2>>& rows, std::vector<cv::Vec<int, 2>>& cols) const;
  void ProjectBelt2Sphere(const std::vector<cv::Vec<float, 2>>& beltPoints,
                          std::vector<cv::Vec<float, 3>>& spherePoints) const;
  static void ProjectSphereToRender(const cv::Vec<float, 3>& p, cv::Vec<float, 2>& view, float yaw, float pitch,
                                    float hfov, float vfov, float distance);
  // Rows seen by the view (or next to one that is) and their regions.
  void Calc(float hfov, float vfov, float yaw, float pitch, float distance);
  // Full-width regions around rows whose |dx| exceeds threshold (negative:
  // half the centre band), centre-band regions elsewhere.
  void Calc(const std::vector<cv::Vec<float, 2>>& disparities, float threshold);
  void GetValidBlockRowFlags(std::vector<bool>& out) const {
    if (&out != &validRowFlags) out = validRowFlags;
  }
  void GetValidBeltRegions(std::vector<cv::Rect_<int>>& out) const {
    if (&out != &validBeltRegions) out = validBeltRegions;
  }

  int beltWidth = 0;
  int beltHeight = 0;
  cv::Mat sphere2BeltMap;
  int sphereWidth = 0;
  int sphereHeight = 0;
  std::vector<cv::Vec<int, 2>> blockRows;
  std::vector<cv::Vec<int, 2>> blockCols;
  std::vector<cv::Vec<float, 3>> rowSpherePoints;
  std::vector<bool> validRowFlags;
  std::vector<cv::Rect_<int>> validBeltRegions;
  int centerColStart = 0;
  int centerColWidth = 0;
  int centerColMargin = 2;
};

}  // namespace dynamic_stitcher
}  // namespace lumo
