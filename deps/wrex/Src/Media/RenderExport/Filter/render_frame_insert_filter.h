// After the render: interpolated frame inserts, the crop of the edge insets,
// the transition hooks, the dashboard and watermark overlays, then the next filter.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "edge_insets.h"
#include "export_filter.h"
#include "filter_post_process.h"
#include "frame_insert.h"
#include "frame_mapper_manager.h"
#include "render_output_base.h"

namespace wrex {

// Holds the state that the tasks work on. The setters write it without a lock, so configure the
// filter before units are fed.
class RenderFrameInsertFilter : public ExportFilter<OutputUnit>, public FrameMapperManager, public FilterPostProcess {
 public:
  // The watermark split for I420: y and alpha have the size of watermarkRect_, while u, v and
  // alphaHalf have half its width and height.
  struct WatermarkYuvChannels {
    std::shared_ptr<cv::Mat> y, u, v, alpha, alphaHalf;
  };
  using DashboardSource = std::function<bool(double, double, double, std::vector<unsigned char>&)>;

  RenderFrameInsertFilter(bool isSpherical, int width, int height, int queueCapacity);
  ~RenderFrameInsertFilter() override;

  void SetNextFiler(const std::shared_ptr<ExportFilter<OutputUnit>>& next);
  void SetEdgeInfo(const std::shared_ptr<EdgeInsets_s2<int>>& edge) { edgeInfo_ = edge; }
  // The source gets source time, source progress and media time and fills RGBA bytes; false means
  // no dashboard for that frame.
  void SetOnGetDashboard(const DashboardSource& source) { onGetDashboard_ = source; }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

  // Frame work, public for the tests.
  FErrorPtr NextFilterInternal(const std::shared_ptr<OutputUnit>& unit, bool overlay);
  FErrorPtr ClipOutputUnit(const std::shared_ptr<OutputUnit>& unit);
  static void SplitYUV(const cv::Mat& i420, cv::Mat& y, cv::Mat& u, cv::Mat& v);
  static void MergeYUV(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v, cv::Mat& dst);
  static void FusionChannel(cv::Mat& plane, const cv::Mat& watermark, const cv::Mat& alpha, const Rect_s<int>& rect);
  static void MixRGBAData(cv::Mat& rgba, const std::vector<unsigned char>& bytes);
  void FusionWatermarkYUV(const std::shared_ptr<OutputUnit>& unit);
  void FusionWatermarkRGBA(const std::shared_ptr<OutputUnit>& unit);
  void FusionDashboardRGBA(const std::shared_ptr<OutputUnit>& unit, const std::vector<unsigned char>& bytes);
  void FusionDashboardYUV(const std::shared_ptr<OutputUnit>& unit, const std::vector<unsigned char>& bytes);

 private:
  void UnitTask(const std::shared_ptr<OutputUnit>& unit);
  void ClipEndTask(int clipIndex);
  // The mat of the unit's frame, or empty with the filter's error set.
  cv::Mat MapUnit(const std::shared_ptr<OutputUnit>& unit);
  // If the mat cannot be mapped back, the unit keeps its old frame and the error is set.
  void TakeMat(const std::shared_ptr<OutputUnit>& unit, const cv::Mat& mat);
  // The insets with odd ones rounded down to even for I420 frames.
  EdgeInsets_s2<int> UsableInsets(int colorType);

  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  // Set from the first unit marked for insertion until a plain unit or the clip end closes it.
  std::shared_ptr<FrameInsert> renderFrameInsert_;
  bool isPano_ = false;
  // Once set it is never cleared: later units are dropped without an error.
  std::atomic<bool> isOver_{false};
  // Null means that no watermark is drawn.
  std::shared_ptr<Rect_s<int>> watermarkRect_;
  std::shared_ptr<EdgeInsets_s2<int>> edgeInfo_;
  std::shared_ptr<WatermarkYuvChannels> watermarkYuvChannels_;
  DashboardSource onGetDashboard_;
  // Three colour channels, then alpha at index 3, each of the size of watermarkRect_.
  std::vector<cv::Mat> watermarkRgbaChannels_;
  // The frame size expected after the crop; smaller frames are only logged.
  int width_ = 0;
  int height_ = 0;
  bool oddInsetsLogged_ = false;
};

}  // namespace wrex
