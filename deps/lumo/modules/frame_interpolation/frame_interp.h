// In-between frames of two video frames by dense optical flow: per index (flows both ways,
// two warps blended) or as a list (one forward flow, the first frame splatted along it),
// and for equirectangular panoramas across the seam and through the poles.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace lumo {

class FrameInterp {
 public:
  FrameInterp();
  ~FrameInterp();

  // Image-format codes: 0, 1 three-channel colour, 2 I420, 3 NV12 (panoramas only), 4 RGBA.
  void setFrame(cv::Mat& first, cv::Mat& second, int image_type);
  void getInterpImage(int n, int i, cv::Mat& out);
  void computeFlow();
  void remapImage(cv::Mat& flow, const cv::Mat& image, float t, cv::Mat& out);

  void frameInterpolation(const cv::Mat& first, const cv::Mat& second, float scale, int n,
                          std::vector<cv::Mat>& list, int image_type);
  void frameInterpolation_RGB_RGBA(const cv::Mat& first, const cv::Mat& second, double scale, int n,
                                   std::vector<cv::Mat>& list, int image_type);
  static void generateMap(const cv::Mat& flow, cv::Mat& xmap, cv::Mat& ymap);
  void BGRToNV12(const cv::Mat& source, cv::Mat& target);

  void panoImageInterp(cv::Mat& first, cv::Mat& second, int n, std::vector<cv::Mat>& out, int image_type);
  static void extendImage(const cv::Mat& source, cv::Mat& output, int e);
  static void getTopBotPart(const cv::Mat& source, cv::Mat& top, cv::Mat& bottom);
  void panoToPlane(const cv::Mat& band, cv::Mat& plane, bool bottom);
  static void planeToPano(const cv::Mat& plane, cv::Mat& band, int width, bool bottom);
  // Rows of a polar band pasted over the main result, for an input of input_rows rows:
  // the top cap's rows nearest the pole and the bottom cap's.
  static void polarPasteRows(int input_rows, int band_rows, int& top_rows, int& bottom_rows);

  // For tests.
  int image_type() const { return image_type_; }
  bool flow_ready() const { return flow_ready_; }
  const cv::Mat& forward_flow() const { return forward_flow_; }
  const cv::Mat& backward_flow() const { return backward_flow_; }

 private:
  void EnsureAcosTable();

  bool release_gray_after_flow_ = true;
  cv::Mat prev_frame_, next_frame_;
  int image_type_ = -1;
  cv::Mat prev_gray_, next_gray_;
  cv::Mat forward_flow_, backward_flow_;
  cv::Mat prev_warped_, next_warped_;
  cv::Mat blended_;
  bool flow_ready_ = false;
  cv::Mat yuv_scratch_;
  cv::Mat prev_extended_, next_extended_;
  cv::Mat next_top_, next_bottom_, prev_top_, prev_bottom_;
  cv::Mat prev_bottom_plane_, next_bottom_plane_, prev_top_plane_, next_top_plane_;
  std::vector<cv::Mat> bottom_plane_frames_, bottom_band_frames_, top_plane_frames_, top_band_frames_, band_frames_;
  int acos_table_size_ = 200001;
  std::vector<float> acos_table_;
  cv::Mat small_prev_, small_next_;
  cv::Mat full_flow_;
  // 1 block-matching flow; anything else the dense inverse search.
  int flow_engine_ = 0;
  std::vector<cv::Mat> prev_super_, next_super_;
};

}  // namespace lumo
