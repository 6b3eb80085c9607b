// Per-lens remap tables from an equirectangular grid into each lens image of a
// multi-lens camera: a static dewarp map for one fixed rotation, and per-frame
// stabilised, rolling-shutter corrected flow maps from gyro orientations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "eigen_types.h"
#include "geometry_wrapper.h"
#include "gyro_stabilizer.h"
#include "stillwake_render2.h"
#include "stillwake_types.h"
#include "zorvalen_lens.h"

namespace stillwake {

using StabilizerList = std::vector<std::shared_ptr<zor::Stabilizer::GyroStabilizer>>;

class MultiStillwakeSystem {
 public:
  MultiStillwakeSystem() = default;
  ~MultiStillwakeSystem();

  // Status: 0 success, -1 failure, -2 map of the wrong size.
  int init(const std::string& offset, Size mapSize, Size outputSize, Size srcSize,
           const std::shared_ptr<zor::Stabilizer::GyroStabilizer>& stabilizer, bool normalize);
  int init(const ZorvalenLens::CameraParamsVec& lenses, Size mapSize, Size outputSize, Size srcSize,
           const std::shared_ptr<zor::Stabilizer::GyroStabilizer>& stabilizer, bool normalize);
  // One stabiliser per lens; -1 with fewer.
  int initMultiImu(const std::string& offset, Size mapSize, Size outputSize, Size srcSize,
                   const StabilizerList& stabilizers, bool normalize);
  int initMultiImu(const ZorvalenLens::CameraParamsVec& lenses, Size mapSize, Size outputSize, Size srcSize,
                   const StabilizerList& stabilizers, bool normalize);
  void FreeAllRenders();
  void FreeAllProjections();

  // One time (s) per lens, at most one per renderer; at least as many modes as times.
  int getEquirectangleFlowMap(const std::vector<double>& times, const std::vector<zor::SweepMode>& modes, MapView map,
                              Eigen::Quaterniond& correction);
  Eigen::Quaterniond getEquirectangleFlowMap(const std::vector<double>& times,
                                             const std::vector<zor::SweepMode>& modes, MapView map);
  int getEquirectangleFlowMapMultiIMU(std::vector<double> times, std::vector<zor::SweepMode> modes, MapView map,
                                      Eigen::Quaterniond& correction);
  Eigen::Quaterniond getEquirectangleFlowMapMultiIMU(std::vector<double> times, std::vector<zor::SweepMode> modes,
                                                     MapView map);

  static void createStaticDewarpMap(const std::string& offset, Size mapSize, Size srcSize,
                                    const Eigen::Quaterniond& rotation, MapView map, bool normalize);
  static void createStaticDewarpMap(const ZorvalenLens::CameraParamsVec& lenses, Size mapSize, Size srcSize,
                                    const Eigen::Quaterniond& rotation, MapView map, bool normalize);
  static bool IsComputeTypeSupport(StillwakeRender2::ComputeType type);

  // Aligns the stored rotations of IMUs 1..n-1 to IMU 0.
  static void AlignAttitudeToWn(const StabilizerList& stabilizers, const zor::QuaternionList& offsets);
  static void GetSmoothDeltaQuat(const StabilizerList& stabilizers, const std::vector<double>& grid,
                                 const zor::QuaternionList& offsets, std::vector<zor::QuaternionList>& deltas);
  static void FixRotation(const StabilizerList& stabilizers, double start, double end, const std::vector<double>& grid,
                          std::vector<zor::QuaternionList> deltas);

  // Full field of view in degrees of a lens type; 190 without an entry.
  static double LensFovDegrees(int lensType);

  const std::vector<std::shared_ptr<StillwakeRender2>>& renders() const { return renders_; }
  const zor::QuaternionList& lensRotations() const { return lensRotations_; }
  Size mapSize() const { return mapSize_; }
  Size srcSize() const { return srcSize_; }

  Eigen::Quaterniond referenceRotation_{0, 0, 0, 1};  // w, x, y, z: a half turn about z
  double sweepTime_ = 0.024;
  StillwakeRender2::ComputeType computeType_ = StillwakeRender2::CPU;

 private:
  int Build(const ZorvalenLens::CameraParamsVec& lenses, Size mapSize, Size outputSize, Size srcSize,
            const StabilizerList& stabilizers, bool perLens, bool normalize);

  std::vector<std::shared_ptr<StillwakeRender2>> renders_;
  std::vector<std::shared_ptr<zor::GeometryWrapperBase>> projections_;
  zor::QuaternionList lensRotations_;
  StabilizerList stabilizers_;
  Size srcSize_;
  Size outputSize_;
  Size mapSize_;
};

// One smoothing pass over a quaternion track, pulled back towards its
// unsmoothed reference wherever it would leave the bound.
void smoothTrajectory(zor::QuaternionList& track, const zor::QuaternionList& reference, double bound);

}  // namespace stillwake
