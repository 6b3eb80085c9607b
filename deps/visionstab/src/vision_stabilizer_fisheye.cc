/*
 * Turns fed frames into relative rotations, and a frame index or time into a map from output
 * points to lens pixels. SetOffset builds the lens and SetRenderPara the virtual camera; GetMap
 * joins them by turning each output ray with the frame's entry in corrections_ and projecting it
 * through the lens. FeedFrame adds to timestamps_ for every frame, but to relative_, flags_ and
 * pairEnds_ together and only for an estimated pair. GetMap returns false until a lens is set and
 * corrections_ reaches the index.
 */
#include "vision_stabilizer_fisheye.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "llog.h"
#include "offset_parser.h"

namespace zor {
namespace visionstab {

namespace {

FMotionEstimator::Options DefaultOptions() {
  FMotionEstimator::Options o;
  o.useClahe = true;
  o.maxCorners = 500;
  o.minCorners = 50;
  o.minMatches = 40;
  o.staticThreshold = 0.1f;
  o.maxPyramidLevel = 5;
  o.sweepTime = -1.0;
  o.frameRate = 30;
  o.showTracking = true;
  o.showRansac = true;
  return o;
}

// Lens types with an entry of the field-of-view table.
constexpr int kFirstLensType = 1;
constexpr int kLastLensType = 103;
constexpr double kOtherLensFov = 190;

}  // namespace

std::shared_ptr<VisionStabilizerFisheye> VisionStabilizerFisheye::Create() {
  return std::make_shared<VisionStabilizerFisheyeImpl>();
}

VisionStabilizerFisheyeImpl::VisionStabilizerFisheyeImpl() {
  SetMotionEstimator(cv::makePtr<FMotionEstimator>(DefaultOptions()));
  Reset();
}

void VisionStabilizerFisheyeImpl::Reset() {
  resolution_ = cv::Point(720, 720);
  flags_.clear();
  timestamps_.clear();
  relative_.clear();
  pairEnds_.clear();
  previous_.release();
  frameCount_ = 0;
}

// SetOffset and SetResolution do not call the estimator, so this must be called after them for it
// to receive the new focal length and size.
void VisionStabilizerFisheyeImpl::SetMotionEstimator(cv::Ptr<FMotionEstimator> estimator) {
  estimator_ = std::move(estimator);
  if (!estimator_) return;
  estimator_->SetProjection(lens_);
  estimator_->SetFocal(lensFocal_);
  estimator_->SetResolution(resolution_);
}

void VisionStabilizerFisheyeImpl::SetResolution(const cv::Point& size) {
  resolution_ = size;
  if (lens_) lens_->resize(size.x, size.y);
}

void VisionStabilizerFisheyeImpl::SetOffset(const std::string& offset) {
  // The old lens goes first, so an offset that fails leaves none and GetMap returns false instead
  // of using an outdated lens.
  lens_.reset();
  ZorvalenLens::CameraParamsVec params;
  if (ZorvalenLens::OffsetParser::Parse(offset, params) != 0 || params.rows() < 1) {
    LOG(3) << "lens offset does not parse, no lens";
    return;
  }
  const ZorvalenLens::CameraParams& first = params[0];
  auto lens = GeometryWrapperBase::create(GeometryWrapperBase::fromCameraParams(first),
                                          ZorvalenLens::CAMERAMODLETYPE(first.camera_model));
  if (!lens) {
    LOG(3) << "lens model " << first.camera_model << " not supported, no lens";
    return;
  }
  lens_ = lens;
  lens_->resize(resolution_.x, resolution_.y);
  lensFov_ = first.lens_type >= kFirstLensType && first.lens_type <= kLastLensType
                 ? ZorvalenLens::getLensFov(first.lens_type)
                 : kOtherLensFov;
  lensFocal_ = (first.fx + first.fy) / 2;
  const Eigen::Vector2d centre = lens_->getCenter();
  lensCx_ = centre.x();
  lensCy_ = centre.y();
  lensRadius_ = 0.5 * lensFocal_ * lensFov_;
}

void VisionStabilizerFisheyeImpl::SetRenderPara(double fov, double distance, double width, double aspect) {
  outWidth_ = width;
  outHeight_ = aspect * width;
  cx_ = 0.5 * outWidth_ - 0.5;
  cy_ = 0.5 * outHeight_ - 0.5;
  xi_ = distance;
  // In the unified model a ray at angle a lands at sin(a) / (cos(a) + xi_) focal lengths from the
  // centre, so this fx_ puts the outer columns at half the field of view. With xi_ 0, fov 90
  // degrees and width 960, fx_ is 479.5 / tan(45 degrees) = 479.5.
  const double r = (1 + xi_) * std::sin(fov / 2) / (std::cos(fov / 2) + xi_);
  fx_ = (1 + xi_) * cx_ / r;
  const double phi = std::atan2(cy_, fx_);
  const double fovV = 2 * (phi + std::asin(xi_ * std::sin(phi)));
  // fovV is the vertical field that fx_ itself gives, so fy_ comes out equal to fx_ but for
  // rounding. An output height of 1 makes cy_ and fovV 0, and the other branch then avoids 0 / 0.
  if (fovV > 0) {
    const double rv = (1 + xi_) * std::sin(fovV / 2) / (std::cos(fovV / 2) + xi_);
    fy_ = (1 + xi_) * cy_ / rv;
  } else {
    fy_ = fx_;
  }
  invFx_ = 1 / fx_;
  invFy_ = 1 / fy_;
}

Eigen::Vector3d VisionStabilizerFisheyeImpl::OutputRay(double x, double y) const {
  const double u = (x - cx_) * invFx_;
  const double v = (y - cy_) * invFy_;
  const double s = u * u + v * v;
  // Inverse of the unified projection; with xi_ 0, z is 1 as in a pinhole camera. For xi_ above 1
  // the root is real only while s is at most 1 / (xi_ * xi_ - 1).
  const double z = 1 - xi_ * (s + 1) / (std::sqrt(1 - (xi_ * xi_ - 1) * s) + xi_);
  return Eigen::Vector3d(u, v, z) / std::sqrt(z * z + s);
}

void VisionStabilizerFisheyeImpl::FeedFrame(const cv::Mat& frame, double timeMs) {
  timestamps_.push_back(int(timeMs));
  cv::Mat working;
  if (frame.cols == resolution_.x && frame.rows == resolution_.y)
    working = frame.clone();
  else if (!frame.empty())
    cv::resize(frame, working, cv::Size(resolution_.x, resolution_.y), 0, 0, cv::INTER_AREA);
  // An empty frame empties previous_, so the frame after it has no pair either: of frames 0 to 4
  // with frame 2 empty, pairEnds_ becomes 1, 4.
  if (!working.empty() && !previous_.empty() && estimator_) {
    bool flag = true;
    relative_.push_back(estimator_->Estimate(previous_, working, &flag));
    flags_.push_back(flag);
    pairEnds_.push_back(frameCount_);
  }
  ++frameCount_;
  previous_ = working;
}

void VisionStabilizerFisheyeImpl::SetMotions(std::vector<cv::Mat> relative, std::vector<bool> flags, int frames) {
  relative_ = std::move(relative);
  flags_ = std::move(flags);
  frameCount_ = frames;
  pairEnds_.clear();
  for (size_t i = 0; i < relative_.size(); ++i) pairEnds_.push_back(int(i) + 1);
}

bool VisionStabilizerFisheyeImpl::GetMap(int index, StabMap& map) {
  if (index < 0 || size_t(index) >= corrections_.size()) return false;
  // One row or column has no step between entries.
  if (map.rows() < 2 || map.cols() < 2 || !lens_) return false;
  // The grid's corners fall on the outermost pixel centres: 960 output pixels over 8 columns give
  // steps of 959 / 7 = 137.
  const double sx = (outWidth_ - 1) / double(map.cols() - 1);
  const double sy = (outHeight_ - 1) / double(map.rows() - 1);
  const Eigen::Quaterniond q = corrections_[size_t(index)];
  const GeometryWrapperBase& lens = *lens_;
  tbb::parallel_for(
      tbb::blocked_range<Eigen::Index>(0, map.rows(), 1),
      [&](const tbb::blocked_range<Eigen::Index>& rows) {
        for (Eigen::Index r = rows.begin(); r != rows.end(); ++r) {
          for (Eigen::Index c = 0; c < map.cols(); ++c) {
            const Eigen::Vector3d ray = q * OutputRay(double(c) * sx, double(r) * sy);
            Eigen::Vector2d pixel;
            // A ray the lens cannot project is marked by (-1, -1), a position outside the image.
            if (!lens.project(ray, pixel)) pixel = Eigen::Vector2d(-1, -1);
            map(r, c) = Eigen::Vector2f(float(pixel.x()), float(pixel.y()));
          }
        }
      },
      tbb::auto_partitioner());
  return true;
}

bool VisionStabilizerFisheyeImpl::GetMap(double timeMs, StabMap& map) {
  const int key = int(timeMs);
  // The binary search needs frames fed in ascending time. It takes the first stamp it meets within
  // 7 ms, not the nearest: with stamps 0, 33 and 66, time 40 gives frame 1 and time 45 gives
  // false.
  int low = 0, high = int(timestamps_.size()) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int stamp = timestamps_[size_t(middle)];
    if (std::abs(key - stamp) < 8) return GetMap(middle, map);
    if (stamp <= key)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return false;
}

}  // namespace visionstab
}  // namespace zor
