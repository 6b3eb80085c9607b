/*
 * Builds one projection, one renderer and one rotation per lens, and uses them to fill maps that
 * send each cell of an equirectangular picture to a place in the source image. A map stacks one
 * band of rows per lens, in lens order. An init call has to return 0 before flow maps are
 * requested, since these rely on the renderers, rotations, stabilizers and map size that Build
 * stores. Each flow map call averages the camera attitude over the given times, starts the
 * renderers with that common rotation and waits for them. The static dewarp maps need no init and
 * are computed directly from the lens parameters.
 */
#include "multi_stillwake_system.h"

#include <cmath>

#include "llog.h"
#include "metal_feature.h"
#include "offset_parser.h"
#include "quaternion_filter.h"

namespace stillwake {

namespace {

struct LensSetup {
  std::shared_ptr<zor::GeometryWrapperBase> projection;
  Eigen::VectorXd params;
  double fov = 0;
  Eigen::Quaterniond rotation;
};

// Turns one lens's parameters into a projection sized for srcSize, its field of view in radians
// and its rotation. Returns false when no projection can be created for the camera model.
bool SetUpLens(const ZorvalenLens::CameraParams& p, Size srcSize, bool twoLenses, bool firstLens, LensSetup& out) {
  out.params = zor::GeometryWrapperBase::fromCameraParams(p);
  out.projection = zor::GeometryWrapperBase::create(out.params, static_cast<ZorvalenLens::CAMERAMODLETYPE>(p.camera_model));
  if (!out.projection) return false;
  if (p.flip != 0) out.projection->setFlip(true);
  out.projection->resize(srcSize.width, srcSize.height);
  out.fov = MultiStillwakeSystem::LensFovDegrees(p.lens_type) * M_PI / 180.0;
  // The projection accepts 5 % more than the nominal field of view: 200 degrees become 210. Build
  // gives the renderer the same limit as a half angle, here 105 degrees.
  out.projection->setFov(out.fov * 1.05);
  out.rotation = Eigen::Quaterniond(p.rotation);
  // Eigen takes w first, so this is a half turn about z. As the right factor it acts on a ray
  // before the lens's own rotation. Only the first lens of a pair gets it.
  if (twoLenses && firstLens) out.rotation = out.rotation * Eigen::Quaterniond(0, 0, 0, 1);
  return true;
}

// An offset that parses to no lenses counts as a failure too.
bool ParseLenses(const std::string& offset, ZorvalenLens::CameraParamsVec& lenses) {
  return ZorvalenLens::OffsetParser::Parse(offset, lenses) != -1 && lenses.size() > 0;
}

}  // namespace

MultiStillwakeSystem::~MultiStillwakeSystem() {
  FreeAllRenders();
  FreeAllProjections();
}

double MultiStillwakeSystem::LensFovDegrees(int lensType) { return ZorvalenLens::getLensFov(lensType); }

// CPU is accepted unconditionally, METAL depends on a check at run time, and any other type is
// refused.
bool MultiStillwakeSystem::IsComputeTypeSupport(StillwakeRender2::ComputeType type) {
  if (type == StillwakeRender2::CPU) return true;
  if (type == StillwakeRender2::METAL) return lumo::metal_feature::MetalSupport();
  return false;
}

void MultiStillwakeSystem::FreeAllRenders() { renders_.clear(); }
void MultiStillwakeSystem::FreeAllProjections() { projections_.clear(); }

int MultiStillwakeSystem::init(const std::string& offset, Size mapSize, Size outputSize, Size srcSize,
                               const std::shared_ptr<zor::Stabilizer::GyroStabilizer>& stabilizer, bool normalize) {
  ZorvalenLens::CameraParamsVec lenses;
  if (!ParseLenses(offset, lenses)) return -1;
  return init(lenses, mapSize, outputSize, srcSize, stabilizer, normalize);
}

int MultiStillwakeSystem::init(const ZorvalenLens::CameraParamsVec& lenses, Size mapSize, Size outputSize,
                               Size srcSize, const std::shared_ptr<zor::Stabilizer::GyroStabilizer>& stabilizer,
                               bool normalize) {
  // The single stabilizer goes in as a list of one; with perLens false, Build gives it to every
  // renderer.
  return Build(lenses, mapSize, outputSize, srcSize, {stabilizer}, false, normalize);
}

int MultiStillwakeSystem::initMultiImu(const std::string& offset, Size mapSize, Size outputSize, Size srcSize,
                                       const StabilizerList& stabilizers, bool normalize) {
  ZorvalenLens::CameraParamsVec lenses;
  if (!ParseLenses(offset, lenses)) return -1;
  return initMultiImu(lenses, mapSize, outputSize, srcSize, stabilizers, normalize);
}

int MultiStillwakeSystem::initMultiImu(const ZorvalenLens::CameraParamsVec& lenses, Size mapSize, Size outputSize,
                                       Size srcSize, const StabilizerList& stabilizers, bool normalize) {
  // Build takes stabilizers[i] for lens i, so a shorter list would be read past its end. Surplus
  // stabilizers are accepted.
  if (stabilizers.size() < static_cast<size_t>(lenses.size())) {
    LOG(3) << "stillwake: " << stabilizers.size() << " stabilizers for " << lenses.size() << " lenses";
    return -1;
  }
  return Build(lenses, mapSize, outputSize, srcSize, stabilizers, true, normalize);
}

// Replaces whatever an earlier init set up. Returns -1 when there are no lenses or when a lens or
// renderer fails to set up; the object is ready for flow maps only after a return of 0.
int MultiStillwakeSystem::Build(const ZorvalenLens::CameraParamsVec& lenses, Size mapSize, Size outputSize,
                                Size srcSize, const StabilizerList& stabilizers, bool perLens, bool normalize) {
  if (lenses.size() == 0) return -1;
  outputSize_ = outputSize;
  srcSize_ = Size(lenses[0].width, lenses[0].height);
  // The old entries must go first: renderers are found by lens index, so leftovers would shift the
  // new ones.
  FreeAllRenders();
  FreeAllProjections();
  stabilizers_ = stabilizers;
  zor::internal::EquirectangleProjection equi;
  equi.offset = 0;
  // Columns wrap around, so the full turn is divided by the width. Rows include both poles, so the
  // half turn is divided by height - 1. A 360 x 181 map gets 1 degree per cell both ways. The
  // height must be over 1.
  equi.scale[0] = 2 * M_PI / mapSize.width;
  equi.scale[1] = M_PI / (mapSize.height - 1);
  equi.invScale[0] = mapSize.width / (2 * M_PI);
  equi.invScale[1] = (mapSize.height - 1) / M_PI;
  lensRotations_.clear();
  const bool two = lenses.size() == 2;
  for (Eigen::Index i = 0; i < lenses.size(); ++i) {
    LensSetup lens;
    if (!SetUpLens(lenses[i], srcSize, two, i == 0, lens)) return -1;
    projections_.push_back(lens.projection);
    auto render = std::make_shared<StillwakeRender2>();
    render->setPanoMappingFunction(lens.projection, equi, lens.fov, srcSize, outputSize, normalize);
    render->setStabilizer(perLens ? stabilizers[i] : stabilizers[0]);
    const Eigen::VectorXd& p = lens.params;
    // Scales the lens parameters from their own image size to srcSize, from last pixel to last
    // pixel. With p[7] = 4001 and a source 2001 wide, sx is 2000 / 4000 = 0.5, and a centre at x =
    // 2000 moves to 1000.
    const double sx = (srcSize.width - 1.0) / (p[7] - 1.0), sy = (srcSize.height - 1.0) / (p[8] - 1.0);
    StillwakeGpuParam& g = render->gpuParam();
    g.center[0] = static_cast<float>(p[0] * sx);
    g.center[1] = static_cast<float>(p[1] * sy);
    g.focal[0] = static_cast<float>(p[9] * sx);
    g.focal[1] = static_cast<float>(p[10] * sy);
    g.src_size[0] = static_cast<float>(srcSize.width);
    g.src_size[1] = static_cast<float>(srcSize.height);
    g.xi = static_cast<float>(p[11]);
    g.camera_model = lenses[i].camera_model;
    g.flip = lenses[i].flip != 0 ? -1.f : 1.f;
    g.max_fov = static_cast<float>(lens.fov * 1.05 / 2);
    for (int k = 0; k < 5; ++k) g.distort_coeffs[k] = static_cast<float>(p[2 + k]);
    if (render->Init(computeType_, mapSize.width, mapSize.height) != 0) return -1;
    renders_.push_back(render);
    lensRotations_.push_back(lens.rotation);
  }
  srcSize_ = srcSize;
  mapSize_ = mapSize;
  return 0;
}

// Takes the attitude at all times from the first stabilizer. Returns -1 for unusable input or a
// failed query and -2 for a map of the wrong size; correction is untouched in these cases.
// Otherwise it returns the status of the last renderer started.
int MultiStillwakeSystem::getEquirectangleFlowMap(const std::vector<double>& times,
                                                  const std::vector<zor::SweepMode>& modes, MapView map,
                                                  Eigen::Quaterniond& correction) {
  if (stabilizers_.empty() || !stabilizers_[0] || times.size() > renders_.size() || modes.size() < times.size())
    return -1;
  zor::QuaternionList q;
  const zor::AlignedVector<double> t(times.begin(), times.end());
  if (stabilizers_[0]->getMultipleQuaternions(t, q) == -1 || q.size() != times.size()) return -1;
  const Eigen::Quaterniond A = q.empty() ? Eigen::Quaterniond::Identity() : zor::averageQuaternions(q);
  // One rotation serves all lenses, so their bands stay consistent with each other. correction
  // returns its inverse.
  const Eigen::Quaterniond D = A.conjugate() * referenceRotation_;
  // The map needs a band for each renderer, even when fewer times are given. For a 512 x 256 map
  // size and two lenses that is 512 rows, with lens 1 starting at row 256.
  if (map.rows != int64_t(mapSize_.height) * int64_t(renders_.size()) || map.cols != mapSize_.width) return -2;
  int status = 0;
  size_t started = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    outputSize_ = mapSize_;
    status = renders_[i]->getFlowMap(map.block(int64_t(i) * mapSize_.height, mapSize_.height), D, lensRotations_[i],
                                     times[i], sweepTime_, modes[i], Eigen::Vector2d(0, 0));
    ++started;
    if (status == -1) break;
  }
  // Waits also after a failure, for the failed renderer as well, so that no started work is left
  // behind on the caller's map.
  for (size_t i = 0; i < started; ++i) renders_[i]->Wait();
  correction = D.conjugate();
  return status;
}

// Drops the status: if the call is rejected early, the identity comes back. Use the overload with
// correction where failures matter.
Eigen::Quaterniond MultiStillwakeSystem::getEquirectangleFlowMap(const std::vector<double>& times,
                                                                 const std::vector<zor::SweepMode>& modes,
                                                                 MapView map) {
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  getEquirectangleFlowMap(times, modes, map, q);
  return q;
}

// Like getEquirectangleFlowMap, but each time is looked up in its own lens's stabilizer. With no
// times it returns 0 and leaves correction alone.
int MultiStillwakeSystem::getEquirectangleFlowMapMultiIMU(std::vector<double> times,
                                                          std::vector<zor::SweepMode> modes, MapView map,
                                                          Eigen::Quaterniond& correction) {
  if (times.size() > renders_.size() || times.size() > stabilizers_.size() || modes.size() < times.size()) return -1;
  for (size_t i = 0; i < times.size(); ++i)
    if (!stabilizers_[i]) return -1;
  if (times.empty()) return 0;
  Eigen::Matrix4d M = Eigen::Matrix4d::Zero();
  for (size_t i = 0; i < times.size(); ++i) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    stabilizers_[i]->getSmoothedQuaternion(q, times[i]);
    const Eigen::Quaterniond P = q.conjugate() * referenceRotation_;
    const Eigen::Vector4d v = P.coeffs();
    // The outer product is the same for v and -v, so the arbitrary sign of a quaternion cannot
    // cancel terms in the sum.
    M += v * v.transpose();
  }
  Eigen::JacobiSVD<Eigen::Matrix4d> svd(M, Eigen::ComputeFullU);
  // Singular values come sorted from the largest, so column 0 is the direction closest to all the
  // quaternions, their average. Turns of 0 and 20 degrees about one axis average to 10.
  const Eigen::Vector4d a = svd.matrixU().col(0);
  // coeffs() stores x, y, z, w while the constructor wants w first.
  const Eigen::Quaterniond A(a[3], a[0], a[1], a[2]);
  // Set before the map size is checked, so a return of -2 still delivers a valid correction here.
  correction = A.conjugate();
  int status = 0;
  size_t started = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    if (map.rows != int64_t(mapSize_.height) * int64_t(renders_.size()) || map.cols != mapSize_.width) {
      status = -2;
      break;
    }
    outputSize_ = mapSize_;
    status = renders_[i]->getFlowMapNew(map.block(int64_t(i) * mapSize_.height, mapSize_.height), A,
                                        lensRotations_[i], times[i], sweepTime_, modes[i], Eigen::Vector2d(0, 0));
    ++started;
    if (status == -1) break;
  }
  for (size_t i = 0; i < started; ++i) renders_[i]->Wait();
  return status;
}

Eigen::Quaterniond MultiStillwakeSystem::getEquirectangleFlowMapMultiIMU(std::vector<double> times,
                                                                        std::vector<zor::SweepMode> modes,
                                                                        MapView map) {
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  getEquirectangleFlowMapMultiIMU(std::move(times), std::move(modes), map, q);
  return q;
}

void MultiStillwakeSystem::createStaticDewarpMap(const std::string& offset, Size mapSize, Size srcSize,
                                                 const Eigen::Quaterniond& rotation, MapView map, bool) {
  ZorvalenLens::CameraParamsVec lenses;
  if (!ParseLenses(offset, lenses)) return;
  createStaticDewarpMap(lenses, mapSize, srcSize, rotation, map, false);
}

// The band size comes from the map itself: its rows are divided evenly among the lenses, and the
// size argument is not used. A lens that cannot be set up leaves its band unchanged.
void MultiStillwakeSystem::createStaticDewarpMap(const ZorvalenLens::CameraParamsVec& lenses, Size, Size srcSize,
                                                 const Eigen::Quaterniond& rotation, MapView map, bool) {
  const int64_t n = lenses.size();
  if (n == 0) return;
  const int64_t W = map.cols, H = map.rows / n;
  // The elevation step divides by H - 1: blocks under two rows stay untouched.
  if (H < 2 || W < 1) return;
  const double dl = 2 * M_PI / W, dt = -M_PI / (H - 1);
  for (int64_t i = 0; i < n; ++i) {
    LensSetup lens;
    if (!SetUpLens(lenses[i], srcSize, n == 2, i == 0, lens)) continue;
    // The caller's rotation acts on the ray first, then the lens rotation.
    const Eigen::Matrix3d M = (lens.rotation * rotation).toRotationMatrix();
    for (int64_t r = 0; r < H; ++r) {
      const double theta = M_PI / 2 + r * dt;
      const double ct = std::cos(theta), st = std::sin(theta);
      for (int64_t c = 0; c < W; ++c) {
        // Longitude falls from pi at column 0, and elevation from +90 degrees in the top row to
        // -90 in the bottom one. With W = 360, column 180 looks along +x at the horizon, before M
        // is applied.
        const double lambda = M_PI - c * dl;
        const Eigen::Vector3d p = M * Eigen::Vector3d(std::cos(lambda) * ct, std::sin(lambda) * ct, st);
        Eigen::Vector2d s(-1, -1);
        // project may have written to s before failing, so the marker is set again.
        if (!lens.projection->project(p, s)) s = Eigen::Vector2d(-1, -1);
        float* out = map.at(i * H + r, c);
        // Coordinates are stored as fractions of the last pixel index, so 0 to 1 spans the image.
        // A ray the lens does not see becomes slightly negative: -0.001 for a width of 1001. Both
        // source dimensions must be over 1.
        out[0] = static_cast<float>(s.x() / (srcSize.width - 1));
        out[1] = static_cast<float>(s.y() / (srcSize.height - 1));
      }
    }
  }
}

}  // namespace stillwake
