// The stabilised, rolling-shutter corrected flow map of one lens for one
// frame, on the CPU or through the Metal kernel.
#pragma once

#include <functional>
#include <memory>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "eigen_types.h"
#include "geometry_wrapper.h"
#include "gyro_stabilizer.h"
#include "stillwake_gpu_param.h"
#include "stillwake_types.h"

namespace stillwake {

// A forward declaration is enough here and spares includers the OpenCV header.
class StillwakeMapMetal;

using PanoMappingFunction =
    std::function<bool(const Eigen::Vector2d& dst, const Eigen::Quaterniond& q, Eigen::Vector2d& src)>;

// Renders one lens. Call setPanoMappingFunction, setStabilizer and Init first, then getFlowMap or
// getFlowMapNew for each frame, then Wait before reading the map. Calls share the sample lists and
// the parameter record, so they must not overlap on one object.
class StillwakeRender2 {
 public:
  enum ComputeType : int32_t { CPU = 0, METAL = 1, VULKAN = 2 };

  StillwakeRender2();
  ~StillwakeRender2();

  void setPanoMappingFunction(const std::shared_ptr<zor::GeometryWrapperBase>& projection,
                              const zor::internal::EquirectangleProjection& equi, double fov, Size srcSize,
                              Size outputSize, bool normalize);
  void setStabilizer(const std::shared_ptr<zor::Stabilizer::GyroStabilizer>& s) { stabilizer_ = s; }
  // Writable access for the lens constants, which the Metal path reads but does not fill in
  // itself.
  StillwakeGpuParam& gpuParam() { return gpuParam_; }
  ComputeType computeType() const { return computeType_; }

  // For METAL, width and height fix the size of every later map; the CPU path takes its size from
  // the map.
  int Init(ComputeType type, int width, int height);
  // A ray is turned by D first, then by the orientation sample, then by L. t is the middle of the
  // readout and T its length, in the stabiliser's time unit.
  int getFlowMap(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L, double t, double T,
                 zor::SweepMode mode, const Eigen::Vector2d& shift);
  int getFlowMapNew(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L, double t, double T,
                    zor::SweepMode mode, const Eigen::Vector2d& shift);
  // Works on the samples of the latest successful getFlowMap or getFlowMapNew call.
  void FlowMapCpu(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L,
                  const Eigen::Quaterniond& C, zor::SweepMode mode, const Eigen::Vector2d& invSrc,
                  const Eigen::Vector2d& shift);
  void FlowMapMetal(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L,
                    const Eigen::Quaterniond& C, zor::SweepMode mode, const Eigen::Vector2d& invSrc,
                    const Eigen::Vector2d& shift);
  // Returns at once on the CPU, where the map is complete when getFlowMap returns.
  void Wait();

  // The orientation at readout fraction f of the current samples.
  Eigen::Quaterniond SampleAt(double f) const;
  // Empty until the first frame, then the 51 times of the latest one.
  const std::vector<double>& sampleTimes() const { return sampleTimes_; }

 private:
  int Prepare(const Eigen::Quaterniond& D, const Eigen::Quaterniond& L, double t, double T, bool smoothed,
              Eigen::Quaterniond& C);
  int Run(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L, const Eigen::Quaterniond& C,
          zor::SweepMode mode, const Eigen::Vector2d& shift);

  // Null until Init succeeds with METAL.
  std::shared_ptr<StillwakeMapMetal> mapMetal_;
  PanoMappingFunction panoMapping_;
  PanoMappingFunction unusedMapping_;
  Size srcSize_;
  Size outputSize_;
  // A flag held as a number: 1 when the mapping returns fractions, 0 when it returns pixels.
  double normalize_ = 0.0;
  std::vector<double> sampleTimes_;
  // Entry k belongs to sampleTimes_[k].
  zor::QuaternionList sampleQuats_;
  std::shared_ptr<zor::Stabilizer::GyroStabilizer> stabilizer_;
  StillwakeGpuParam gpuParam_;
  ComputeType computeType_ = CPU;
};

// Spherical interpolation with the linear fallback at |a.b| >= 1 - 2^-52; not renormalised.
Eigen::Quaterniond SlerpNoNorm(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t);

}  // namespace stillwake
