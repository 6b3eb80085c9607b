/*
 * Maps each panorama pixel to its position in one lens image, using the camera orientation at the
 * moment that image row or column was read out. setPanoMappingFunction builds the ray-to-image
 * function, Prepare samples the stabiliser at 51 times across the readout, and Run hands both to
 * the CPU loop or the Metal job. The samples are members overwritten by every frame, so one object
 * handles one frame at a time. On Metal the map is ready only after Wait.
 */
#include "stillwake_render2.h"

#include <cmath>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <opencv2/core.hpp>

#include "stillwake_map_metal.h"

namespace stillwake {

// Expects unit quaternions. For identity and a 90 degree turn at t = 0.5, dot = 0.7071 and phi =
// pi/4, so both weights are 0.5412 and the result has w = 0.9239, a 45 degree turn.
Eigen::Quaterniond SlerpNoNorm(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t) {
  const double dot = a.coeffs().dot(b.coeffs());
  double w0, w1;
  // Near 1 the sine goes to 0 and the weights to 0/0, and a dot rounded above 1 would make acos
  // return NaN.
  if (std::abs(dot) >= 0.9999999999999998) {
    w0 = 1 - t;
    w1 = t;
  } else {
    const double phi = std::acos(std::abs(dot));
    const double s = std::sin(phi);
    w0 = std::sin((1 - t) * phi) / s;
    w1 = std::sin(t * phi) / s;
  }
  // q and -q are the same rotation; flipping the weight takes the shorter arc.
  if (dot < 0) w1 = -w1;
  Eigen::Quaterniond r;
  r.coeffs() = w0 * a.coeffs() + w1 * b.coeffs();
  return r;
}

StillwakeRender2::StillwakeRender2() = default;
StillwakeRender2::~StillwakeRender2() = default;

void StillwakeRender2::setPanoMappingFunction(const std::shared_ptr<zor::GeometryWrapperBase>& projection,
                                              const zor::internal::EquirectangleProjection& equi, double /*fov*/,
                                              Size srcSize, Size outputSize, bool normalize) {
  // Normalised positions run from 0 to 1 between the centres of the first and last source pixel.
  const Eigen::Vector2d outScale = normalize
                                       ? Eigen::Vector2d(1.0 / (srcSize.width - 1), 1.0 / (srcSize.height - 1))
                                       : Eigen::Vector2d(1, 1);
  normalize_ = normalize ? 1.0 : 0.0;
  // The captured shared pointer keeps the projection alive as long as the mapping.
  panoMapping_ = [projection, equi, outScale](const Eigen::Vector2d& dst, const Eigen::Quaterniond& q,
                                              Eigen::Vector2d& s) {
    // With offset 0 and both scales pi/4, pixel (2, 2) gives lambda = 3 pi/2 and theta = 0, the
    // ray (0, -1, 0).
    const double lambda = 2 * M_PI - equi.offset - dst.x() * equi.scale[0];
    const double theta = M_PI / 2 - dst.y() * equi.scale[1];
    const Eigen::Vector3d d(std::cos(lambda) * std::cos(theta), std::sin(lambda) * std::cos(theta), std::sin(theta));
    const Eigen::Vector3d p = q * d;
    s = Eigen::Vector2d(-1, -1);
    const bool ok = projection->project(p, s);
    // Overwrites whatever project left behind. The scaling below also applies to this value, so
    // callers must test the return value and not compare with -1.
    if (!ok) s = Eigen::Vector2d(-1, -1);
    s = s.cwiseProduct(outScale);
    return ok;
  };
  unusedMapping_ = nullptr;
  srcSize_ = srcSize;
  outputSize_ = outputSize;
}

int StillwakeRender2::Init(ComputeType type, int width, int height) {
  if (type == VULKAN) return -1;
  if (type == METAL) {
    auto metal = std::make_shared<StillwakeMapMetal>();
    if (metal->Init(width, height) != 0) return -1;
    mapMetal_ = metal;
  }
  // Set only on success: after a failed Init a new object still renders on the CPU.
  computeType_ = type;
  return 0;
}

// Needs the 51 samples of a successful Prepare. A fraction of 0.25 gives g = 12.5, halfway between
// samples 12 and 13.
Eigen::Quaterniond StillwakeRender2::SampleAt(double f) const {
  const double g = 50.0 * f;
  const double fl = std::floor(g);
  // A fraction that is not a number (a source position of NaN) reads the first sample.
  if (!(fl >= 0)) return sampleQuats_[0];
  // Clamping before the cast keeps huge values out of the int conversion and i + 1 within the
  // list.
  if (fl >= 50) return sampleQuats_[50];
  const int i = static_cast<int>(fl);
  return SlerpNoNorm(sampleQuats_[i], sampleQuats_[i + 1], g - i);
}

// Fills the samples and sets C, the smoothed orientation at time t, which serves as the first
// guess for every pixel.
int StillwakeRender2::Prepare(const Eigen::Quaterniond& D, const Eigen::Quaterniond& L, double t, double T,
                              bool smoothed, Eigen::Quaterniond& C) {
  if (!stabilizer_) return -1;
  Eigen::Quaterniond qs = Eigen::Quaterniond::Identity();
  stabilizer_->getSmoothedQuaternion(qs, t);
  C = L * qs * D;
  // The readout is centred on t: t = 1.0 and T = 0.024 give samples from 0.988 to 1.012, 0.00048
  // apart.
  const double t0 = t - 0.5 * T;
  sampleTimes_.assign(kReadoutSamples, 0.0);
  for (int k = 0; k < 50; ++k) sampleTimes_[k] = t0 + T * (0.02 * k);
  sampleTimes_[50] = t0 + T;
  if (smoothed) {
    sampleQuats_.assign(kReadoutSamples, Eigen::Quaterniond::Identity());
    for (int k = 0; k < kReadoutSamples; ++k) stabilizer_->getSmoothedQuaternion(sampleQuats_[k], sampleTimes_[k]);
    return 0;
  }
  const zor::AlignedVector<double> times(sampleTimes_.begin(), sampleTimes_.end());
  if (stabilizer_->getMultipleQuaternions(times, sampleQuats_) == -1) return -1;
  // SampleAt indexes up to 50 without a check, so a list of another length has to fail here.
  return sampleQuats_.size() == static_cast<size_t>(kReadoutSamples) ? 0 : -1;
}

int StillwakeRender2::Run(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L,
                          const Eigen::Quaterniond& C, zor::SweepMode mode, const Eigen::Vector2d& shift) {
  // Turns a source position into a readout fraction. Normalised positions already are fractions;
  // in pixels, y = 500 of 2000 rows gives 0.25.
  const Eigen::Vector2d invSrc = normalize_ != 0 ? Eigen::Vector2d(1, 1)
                                                 : Eigen::Vector2d(1.0 / srcSize_.width, 1.0 / srcSize_.height);
  if (computeType_ == METAL)
    FlowMapMetal(map, D, L, C, mode, invSrc, shift);
  else
    FlowMapCpu(map, D, L, C, mode, invSrc, shift);
  return 0;
}

// Uses the stabiliser's getMultipleQuaternions samples, where getFlowMapNew takes smoothed ones.
// Returns -1 before touching the map if sampling fails.
int StillwakeRender2::getFlowMap(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L, double t,
                                 double T, zor::SweepMode mode, const Eigen::Vector2d& shift) {
  Eigen::Quaterniond C;
  if (Prepare(D, L, t, T, false, C) != 0) return -1;
  return Run(map, D, L, C, mode, shift);
}

int StillwakeRender2::getFlowMapNew(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L, double t,
                                    double T, zor::SweepMode mode, const Eigen::Vector2d& shift) {
  Eigen::Quaterniond C;
  if (Prepare(D, L, t, T, true, C) != 0) return -1;
  return Run(map, D, L, C, mode, shift);
}

void StillwakeRender2::FlowMapCpu(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L,
                                  const Eigen::Quaterniond& C, zor::SweepMode mode, const Eigen::Vector2d& invSrc,
                                  const Eigen::Vector2d& shift) {
  if (map.rows <= 0) return;
  auto readout = [&](const Eigen::Vector2d& s) { return mode == zor::SweepX ? s.x() * invSrc.x() : s.y() * invSrc.y(); };
  tbb::task_group_context context;
  // Rows are independent: tasks write their own rows and only read the shared samples and mapping.
  tbb::parallel_for(
      tbb::blocked_range<int64_t>(0, map.rows, 1),
      [&](const tbb::blocked_range<int64_t>& range) {
        for (int64_t r = range.begin(); r < range.end(); ++r) {
          for (int64_t c = 0; c < map.cols; ++c) {
            float* out = map.at(r, c);
            const Eigen::Vector2d dst(static_cast<double>(c), static_cast<double>(r));
            Eigen::Vector2d s;
            // A pixel the first guess rejects is not refined any further.
            if (!panoMapping_(dst, C, s)) {
              out[0] = out[1] = -1.f;
              continue;
            }
            for (int pass = 0; pass < 4; ++pass) {
              const Eigen::Vector2d prev = s;
              const Eigen::Quaterniond Q = L * SampleAt(readout(s)) * D;
              // The result is ignored on purpose of the loop: a rejected pass leaves a negative
              // position, which reads sample 0, and the next pass may recover.
              panoMapping_(dst, Q, s);
              if ((s - prev).norm() < 4.0) break;
            }
            // The position moved after the last Q was built, so the orientation is taken again at
            // its final place.
            const Eigen::Quaterniond Q = L * SampleAt(readout(s)) * D;
            // A pinhole lens accepts rays across its image plane, at no finite position.
            if (panoMapping_(dst, Q, s) && s.allFinite()) {
              // The shift is added after scaling and so must be in the units of the mapped
              // position.
              out[0] = static_cast<float>(shift.x()) + static_cast<float>(s.x());
              out[1] = static_cast<float>(shift.y()) + static_cast<float>(s.y());
            } else {
              out[0] = out[1] = -1.f;
            }
          }
        }
      },
      tbb::auto_partitioner(), context);
}

// Sets the per-frame fields only; lens constants such as center, focal and camera_model must
// already be in gpuParam_.
void StillwakeRender2::FlowMapMetal(MapView map, const Eigen::Quaterniond& D, const Eigen::Quaterniond& L,
                                    const Eigen::Quaterniond& C, zor::SweepMode mode, const Eigen::Vector2d& invSrc,
                                    const Eigen::Vector2d& shift) {
  auto put = [](float* dst, const Eigen::Quaterniond& q) {
    dst[0] = static_cast<float>(q.x());
    dst[1] = static_cast<float>(q.y());
    dst[2] = static_cast<float>(q.z());
    dst[3] = static_cast<float>(q.w());
  };
  gpuParam_.inv_src_size[0] = static_cast<float>(invSrc.x());
  gpuParam_.inv_src_size[1] = static_cast<float>(invSrc.y());
  put(gpuParam_.qci, L);
  put(gpuParam_.qwm, D);
  put(gpuParam_.q_c0_f0, C);
  gpuParam_.shift[0] = static_cast<float>(shift.x());
  gpuParam_.shift[1] = static_cast<float>(shift.y());
  gpuParam_.is_horizon_sweep = mode == zor::SweepX ? 1 : 0;
  std::vector<double> quats(kReadoutSamples * 4);
  for (int k = 0; k < kReadoutSamples; ++k) {
    quats[4 * k] = sampleQuats_[k].x();
    quats[4 * k + 1] = sampleQuats_[k].y();
    quats[4 * k + 2] = sampleQuats_[k].z();
    quats[4 * k + 3] = sampleQuats_[k].w();
  }
  // Wraps the caller's memory without copying. The stride counts pixels of two floats, hence 8
  // bytes each.
  cv::Mat view(static_cast<int>(map.rows), static_cast<int>(map.cols), CV_32FC2, map.data,
               static_cast<size_t>(map.stride) * 8);
  if (mapMetal_) mapMetal_->Submit(gpuParam_, quats.data(), view);
}

void StillwakeRender2::Wait() {
  if (computeType_ == METAL && mapMetal_) mapMetal_->Wait();
}

}  // namespace stillwake
