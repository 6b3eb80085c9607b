// Fisheye vision stabiliser: fed every frame of a recording, it estimates the
// rotation between consecutive frames, smooths the camera path and gives per
// frame a source map (for each output point, where in the input frame it is
// taken from) of a steady virtual camera.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "eigen_types.h"
#include "geometry_wrapper.h"
#include "motion_estimator.h"

namespace Eigen {
template <>
struct NumTraits<Eigen::Vector2f> : GenericNumTraits<Eigen::Vector2f> {
  typedef Eigen::Vector2f Real;
  typedef Eigen::Vector2f NonInteger;
  typedef Eigen::Vector2f Nested;
  enum { IsComplex = 0, IsInteger = 0, IsSigned = 1, RequireInitialization = 1, ReadCost = 2, AddCost = 2, MulCost = 2 };
};
}  // namespace Eigen

namespace zor {
namespace visionstab {

// Source positions (x, y) in input pixels, row-major; the caller sizes it.
using StabMap = Eigen::Matrix<Eigen::Vector2f, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

class VisionStabilizerFisheye {
 public:
  static std::shared_ptr<VisionStabilizerFisheye> Create();

  virtual ~VisionStabilizerFisheye() = default;
  virtual void Reset() = 0;
  virtual void SetMotionEstimator(cv::Ptr<FMotionEstimator> estimator) = 0;
  virtual cv::Ptr<FMotionEstimator> GetMotionEstimator() = 0;
  virtual void SetResolution(const cv::Point& size) = 0;
  virtual void FeedFrame(const cv::Mat& frame, double timeMs) = 0;
  virtual void GenerateStabilizationMotions() = 0;
  virtual void SetOffset(const std::string& offset) = 0;
  // fov in radians, distance xi of the unified model, width, height / width.
  virtual void SetRenderPara(double fov, double distance, double width, double aspect) = 0;
  virtual bool GetMap(double timeMs, StabMap& map) = 0;
  virtual bool GetMap(int index, StabMap& map) = 0;
};

class VisionStabilizerFisheyeImpl : public VisionStabilizerFisheye {
 public:
  VisionStabilizerFisheyeImpl();

  void Reset() override;
  void SetMotionEstimator(cv::Ptr<FMotionEstimator> estimator) override;
  cv::Ptr<FMotionEstimator> GetMotionEstimator() override { return estimator_; }
  void SetResolution(const cv::Point& size) override;
  void FeedFrame(const cv::Mat& frame, double timeMs) override;
  void GenerateStabilizationMotions() override;
  void SetOffset(const std::string& offset) override;
  void SetRenderPara(double fov, double distance, double width, double aspect) override;
  bool GetMap(double timeMs, StabMap& map) override;
  bool GetMap(int index, StabMap& map) override;

  // Path smoothing.
  // Flag of every pair of consecutive frames; a pair never estimated (after
  // an empty working image) counts as failed.
  std::vector<bool> PairFlags() const;
  void GenerateWeights(std::vector<float>& weights);
  void SmoothRotations(const QuaternionList& raw, QuaternionList& smoothed, int iterations);
  bool CheckIfOutOfBoundry(const Eigen::Quaterniond& p) const;
  void BoundaryConstrainOrient(const Eigen::Quaterniond& raw, Eigen::Quaterniond& smoothed) const;

  // Unit ray of an output pixel.
  Eigen::Vector3d OutputRay(double x, double y) const;

  // Read access for tests and the driver.
  const std::shared_ptr<GeometryWrapperBase>& lens() const { return lens_; }
  double outputFx() const { return fx_; }
  double outputFy() const { return fy_; }
  double outputCx() const { return cx_; }
  double outputCy() const { return cy_; }
  double lensFov() const { return lensFov_; }
  double lensFocalMean() const { return lensFocal_; }
  double lensRadius() const { return lensRadius_; }
  const cv::Point& workingResolution() const { return resolution_; }
  const cv::Mat& previousFrame() const { return previous_; }
  const std::vector<cv::Mat>& relativeRotations() const { return relative_; }
  const std::vector<bool>& estimateFlags() const { return flags_; }
  int frameCount() const { return frameCount_; }
  const std::vector<int>& timestamps() const { return timestamps_; }
  const QuaternionList& corrections() const { return corrections_; }
  // For tests of the smoothing: replaces what feeding collected.
  void SetMotions(std::vector<cv::Mat> relative, std::vector<bool> flags, int frames);

 private:
  cv::Ptr<FMotionEstimator> estimator_;
  std::shared_ptr<GeometryWrapperBase> lens_;
  double fx_ = 1, invFx_ = 1, fy_ = 1, invFy_ = 1;
  double xi_ = 0;
  double cx_ = 0.5, cy_ = 0.5;
  double lensFov_ = 0;
  double lensFocal_ = 0;
  double lensCx_ = 0, lensCy_ = 0;
  double lensRadius_ = 0;
  cv::Point resolution_{720, 720};
  double outWidth_ = 960, outHeight_ = 540;
  cv::Mat previous_;
  std::vector<cv::Mat> relative_;
  std::vector<bool> flags_;
  int frameCount_ = 0;
  std::vector<int> timestamps_;
  std::vector<cv::Mat> absolute_;
  QuaternionList corrections_;
  // The frame each relative rotation ends at; pairs after an empty working
  // image have none.
  std::vector<int> pairEnds_;
};

// Eigen's slerp of a toward b, not normalised.
Eigen::Quaterniond Slerp(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t);

}  // namespace visionstab
}  // namespace zor
