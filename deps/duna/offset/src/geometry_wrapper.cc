/*
 * Maps camera rays to pixels and back for three lens models, and turns the models into bytes and
 * back. fromCameraParams lays the parameters out in a 12-entry vector, create picks the model, and
 * Make fills its fields and wraps it for callers. The two Radtan models share one distortion and
 * its iterative inverse, while the fisheye turns the angle from the axis straight into a radius.
 * The bytes carry no field names, so each SerializeBody and its DeserializeBody must keep the same
 * order.
 */
#include "geometry_wrapper.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <Eigen/Dense>

namespace zor {
namespace internal {

void ByteArrayReader::Read(void* to, size_t n) {
  // Comparing n with what is left, after pos_ is known to be inside, keeps the arithmetic from
  // wrapping. At the end of the array even a read of 0 bytes throws. A failed read leaves pos_
  // where it was.
  if (pos_ >= bytes_.size() || n > bytes_.size() - pos_) throw std::runtime_error("Premature end of array!");
  std::memcpy(to, bytes_.data() + pos_, n);
  pos_ += n;
}

// The bytes are taken in the machine's own order, as Append wrote them; memcpy makes any alignment
// fine.
int32_t ByteArrayReader::ReadInt32() {
  int32_t v;
  Read(&v, sizeof(v));
  return v;
}

int64_t ByteArrayReader::ReadInt64() {
  int64_t v;
  Read(&v, sizeof(v));
  return v;
}

double ByteArrayReader::ReadDouble() {
  double v;
  Read(&v, sizeof(v));
  return v;
}

std::string ByteArrayReader::ReadString(size_t length) {
  std::string s(length, '\0');
  Read(&s[0], length);
  return s;
}

namespace {

void Append(std::vector<uint8_t>& out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// The inverse is stored as well, so a restored model unprojects with the same bits and needs no
// division.
void SerializeFocal(std::vector<uint8_t>& out, const Eigen::Vector2d& focal, const Eigen::Vector2d& inv) {
  SerializeDouble(out, focal[0]);
  SerializeDouble(out, focal[1]);
  SerializeDouble(out, inv[0]);
  SerializeDouble(out, inv[1]);
}

void DeserializeFocal(ByteArrayReader& in, Eigen::Vector2d& focal, Eigen::Vector2d& inv) {
  focal[0] = in.ReadDouble();
  focal[1] = in.ReadDouble();
  inv[0] = in.ReadDouble();
  inv[1] = in.ReadDouble();
}

// Undoes the last step of Project. As flip is 1 or -1, multiplying by it again cancels it: with
// center 100, focal 50 and flip -1, pixel 150 gives -1, and -1 * 50 * -1 + 100 is 150 again.
Eigen::Vector2d Normalised(const Eigen::Vector2d& pixel, const Eigen::Vector2d& center,
                           const Eigen::Vector2d& inv_focal, double flip) {
  return Eigen::Vector2d((pixel[0] - center[0]) * inv_focal[0] * flip, (pixel[1] - center[1]) * inv_focal[1]);
}

}  // namespace

void SerializeString(std::vector<uint8_t>& out, const std::string& s) {
  const int32_t n = static_cast<int32_t>(s.size());
  Append(out, &n, sizeof(n));
  Append(out, s.data(), s.size());
}

void SerializeDouble(std::vector<uint8_t>& out, double v) { Append(out, &v, sizeof(v)); }

// Takes 32 bytes: two 8-byte counts, then two doubles.
void SerializeVector2d(std::vector<uint8_t>& out, const Eigen::Vector2d& v) {
  const int64_t rows = 2, cols = 1;
  Append(out, &rows, sizeof(rows));
  Append(out, &cols, sizeof(cols));
  SerializeDouble(out, v[0]);
  SerializeDouble(out, v[1]);
}

Eigen::Vector2d DeserializeVector2d(ByteArrayReader& in) {
  in.ReadInt64();
  in.ReadInt64();
  // Named locals fix the reading order; as constructor arguments the two reads could run in either
  // order.
  const double x = in.ReadDouble();
  const double y = in.ReadDouble();
  return Eigen::Vector2d(x, y);
}

// f is the radial part without its leading 1, hence x + x * f. With k1 = 0.1, the rest 0 and the
// point (0.5, 0), r2 is 0.25, f is 0.025 and x becomes 0.5125. A null jacobian skips the
// derivatives.
Eigen::Vector2d RadtanDistort::Distort(const double* k, const Eigen::Vector2d& p, Eigen::Matrix2d* jacobian) {
  const double x = p[0], y = p[1];
  const double x2 = x * x, y2 = y * y, xy = x * y, r2 = x2 + y2;
  const double f = k[0] * r2 + k[1] * r2 * r2 + k[2] * r2 * r2 * r2;
  const double p1 = k[3], p2 = k[4];
  if (jacobian) {
    // Taken by r2, not r, so the chain rule adds a factor 2x or 2y in the matrix below.
    const double df = k[0] + 2 * k[1] * r2 + 3 * k[2] * r2 * r2;  // d f / d r2
    (*jacobian)(0, 0) = 1 + f + 2 * x2 * df + 2 * p1 * y + 6 * p2 * x;
    (*jacobian)(0, 1) = 2 * xy * df + 2 * p1 * x + 2 * p2 * y;
    (*jacobian)(1, 0) = 2 * xy * df + 2 * p1 * x + 2 * p2 * y;
    (*jacobian)(1, 1) = 1 + f + 2 * y2 * df + 6 * p1 * y + 2 * p2 * x;
  }
  return Eigen::Vector2d(x + x * f + 2 * p1 * xy + p2 * (r2 + 2 * x2), y + y * f + p1 * (r2 + 2 * y2) + 2 * p2 * xy);
}

// Gauss-Newton search for the point that Distort sends to the given one, starting from the
// distorted point itself. It gives no sign of failure: after 20 steps the last estimate is
// returned.
Eigen::Vector2d RadtanDistort::Undistort(const double* k, const Eigen::Vector2d& distorted) {
  Eigen::Vector2d current = distorted;
  for (int step = 0; step < 20; ++step) {
    Eigen::Matrix2d J;
    const Eigen::Vector2d e = distorted - Distort(k, current, &J);
    current += (J.transpose() * J).inverse() * J.transpose() * e;
    // Tested after the correction is applied, so the last step still counts. The bound means an
    // error of about 3e-8 in normalised units.
    if (e.squaredNorm() < 1e-15) break;
  }
  return current;
}

namespace fisheye {

bool DistortProjection<PolynomialDistort>::Project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const {
  // Angle from the z axis, 0 straight ahead and above pi/2 behind the lens; the ray's length does
  // not matter.
  const double theta = std::atan2(std::sqrt(ray[0] * ray[0] + ray[1] * ray[1]), ray[2]);
  // Written as a negation so that a NaN angle is refused too. An angle equal to max_fov is already
  // outside.
  if (!(max_fov > theta)) {
    pixel = Eigen::Vector2d(-1, -1);
    return false;
  }
  const double phi = std::atan2(ray[1], ray[0]);
  const double* c = distort_coeffs;
  const double rho = (c[0] + c[1] * theta + c[2] * theta * theta + c[3] * theta * theta * theta) * theta;
  pixel = Eigen::Vector2d(flip * focal[0] * rho * std::cos(phi) + center[0], focal[1] * rho * std::sin(phi) + center[1]);
  return true;
}

bool DistortProjection<PolynomialDistort>::Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const {
  const Eigen::Vector2d m = Normalised(pixel, center, inv_focal, flip);
  const double phi = std::atan2(m[1], m[0]);
  const double rho = m.norm();
  const double* c = distort_coeffs;
  auto poly = [c](double t) { return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t; };
  // Starts from the answer for coefficients 1, 0, 0, 0. With 1, -0.1, 0, 0 and rho 0.9 the passes
  // give 0.989, 0.9988 and so on towards 1, where 1 * (1 - 0.1) = 0.9.
  double theta = rho;
  for (int i = 0; i < 20; ++i) theta = rho / poly(theta);
  // Near the rim of the widest lenses the fixed point creeps (its rate nears
  // 1) and stops degrees short; Newton steps on theta * poly(theta) = rho
  // finish it, each kept only while it lowers the residual.
  double residual = std::fabs(theta * poly(theta) - rho);
  for (int i = 0; i < 8 && residual > 0; ++i) {
    const double slope = poly(theta) + theta * (c[1] + 2 * c[2] * theta + 3 * c[3] * theta * theta);
    // Where the radius no longer grows with the angle, a Newton step would lead away from the
    // wanted root, so the fixed-point result stands.
    if (!(slope > 0)) break;
    const double next = theta - (theta * poly(theta) - rho) / slope;
    const double r = std::fabs(next * poly(next) - rho);
    if (!(r < residual)) break;
    theta = next;
    residual = r;
  }
  // Already of unit length. The center pixel has rho 0 and gives (0, 0, 1).
  ray = Eigen::Vector3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
  return true;
}

void DistortProjection<PolynomialDistort>::SerializeBody(std::vector<uint8_t>& out) const {
  for (double c : distort_coeffs) SerializeDouble(out, c);
  SerializeVector2d(out, center);
  SerializeVector2d(out, src_size);
  SerializeDouble(out, max_fov);
  SerializeFocal(out, focal, inv_focal);
  SerializeDouble(out, flip);
}

void DistortProjection<PolynomialDistort>::DeserializeBody(ByteArrayReader& in) {
  for (double& c : distort_coeffs) c = in.ReadDouble();
  center = DeserializeVector2d(in);
  src_size = DeserializeVector2d(in);
  max_fov = in.ReadDouble();
  DeserializeFocal(in, focal, inv_focal);
  flip = in.ReadDouble();
}

}  // namespace fisheye

// Takes the full angle in radians and keeps the cosine of its half, so Project can compare it with
// z / n without an arc cosine.
void OmniProjection<RadtanDistort>::SetFov(double fov) { cos_max_fov = std::cos(fov * 0.5); }

bool OmniProjection<RadtanDistort>::Project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const {
  const double b = ray[0] * ray[0] + ray[1] * ray[1];
  // A ray on the axis goes to the center, where distortion is zero; this also keeps a zero ray out
  // of the division by n.
  if (!(b > 0)) {
    pixel = center;
    return true;
  }
  const double n = std::sqrt(ray[2] * ray[2] + b);
  // The cosine falls as the angle grows, so smaller means further out. The 0.01 is a margin: the
  // default limit of 100 degrees lets rays through to about 100.6.
  if (cos_max_fov - 0.01 > ray[2] / n) {
    pixel = Eigen::Vector2d(-1, -1);
    return false;
  }
  // Same as scaling the ray to unit length and dividing by z + xi. For the ray (3, 0, 4) and xi =
  // 1, n is 5, s is 1/9 and x is 1/3; with xi = 0 it would be the pinhole's 3/4.
  const double s = 1 / (n * xi + ray[2]);
  const Eigen::Vector2d d = RadtanDistort::Distort(distort_coeffs, Eigen::Vector2d(ray[0] * s, ray[1] * s), nullptr);
  pixel = Eigen::Vector2d(flip * focal[0] * d[0] + center[0], focal[1] * d[1] + center[1]);
  return true;
}

bool OmniProjection<RadtanDistort>::Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const {
  const Eigen::Vector2d m = RadtanDistort::Undistort(distort_coeffs, Normalised(pixel, center, inv_focal, flip));
  const double r2 = m.squaredNorm();
  // Closed-form inverse of the division in Project. For xi = 1 and m = (1/3, 0), r2 is 1/9 and z
  // is 1 - (10/9) / 2 = 4/9, which normalises to (0.6, 0, 0.8), the direction of (3, 0, 4).
  const double z = 1 - xi * (r2 + 1) / (xi + std::sqrt(1 - (xi * xi - 1) * r2));
  ray = Eigen::Vector3d(m[0], m[1], z).normalized();
  return true;
}

void OmniProjection<RadtanDistort>::SerializeBody(std::vector<uint8_t>& out) const {
  for (double c : distort_coeffs) SerializeDouble(out, c);
  SerializeVector2d(out, center);
  SerializeVector2d(out, src_size);
  SerializeFocal(out, focal, inv_focal);
  SerializeDouble(out, xi);
  SerializeDouble(out, cos_max_fov);
  SerializeDouble(out, flip);
}

void OmniProjection<RadtanDistort>::DeserializeBody(ByteArrayReader& in) {
  for (double& c : distort_coeffs) c = in.ReadDouble();
  center = DeserializeVector2d(in);
  src_size = DeserializeVector2d(in);
  DeserializeFocal(in, focal, inv_focal);
  xi = in.ReadDouble();
  cos_max_fov = in.ReadDouble();
  flip = in.ReadDouble();
}

void PinholeProjection<RadtanDistort>::SetFov(double fov) { cos_max_fov = std::cos(fov * 0.5); }

bool PinholeProjection<RadtanDistort>::Project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const {
  const Eigen::Vector2d d =
      RadtanDistort::Distort(distort_coeffs, Eigen::Vector2d(ray[0] / ray[2], ray[1] / ray[2]), nullptr);
  pixel = Eigen::Vector2d(flip * focal[0] * d[0] + center[0], focal[1] * d[1] + center[1]);
  return true;
}

bool PinholeProjection<RadtanDistort>::Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const {
  const Eigen::Vector2d m = RadtanDistort::Undistort(distort_coeffs, Normalised(pixel, center, inv_focal, flip));
  // Lies on the plane z = 1 and is not normalised, unlike the rays of the other two models.
  ray = Eigen::Vector3d(m[0], m[1], 1);
  return true;
}

// Like the Omni body but without xi, so 152 bytes against 160; the two forms cannot be read as
// each other.
void PinholeProjection<RadtanDistort>::SerializeBody(std::vector<uint8_t>& out) const {
  for (double c : distort_coeffs) SerializeDouble(out, c);
  SerializeVector2d(out, center);
  SerializeVector2d(out, src_size);
  SerializeFocal(out, focal, inv_focal);
  SerializeDouble(out, cos_max_fov);
  SerializeDouble(out, flip);
}

void PinholeProjection<RadtanDistort>::DeserializeBody(ByteArrayReader& in) {
  for (double& c : distort_coeffs) c = in.ReadDouble();
  center = DeserializeVector2d(in);
  src_size = DeserializeVector2d(in);
  DeserializeFocal(in, focal, inv_focal);
  cos_max_fov = in.ReadDouble();
  flip = in.ReadDouble();
}

}  // namespace internal

namespace {

// Needs the same field names in every P. The field limit and flip are not in the vector and keep
// the defaults of P.
template <typename P>
std::shared_ptr<GeometryWrapperBase> Make(const Eigen::VectorXd& v) {
  auto p = std::make_shared<P>();
  p->center = Eigen::Vector2d(v[0], v[1]);
  // The polynomial model takes four coefficients and leaves v[6] unread; Radtan takes all five.
  for (int k = 0; k < P::Distortion::kCoeffs; ++k) p->distort_coeffs[k] = v[2 + k];
  p->src_size = Eigen::Vector2d(v[7], v[8]);
  p->focal = Eigen::Vector2d(v[9], v[10]);
  p->inv_focal = p->focal.cwiseInverse();
  // Only the Omni model has xi; for the others the statement is dropped at compile time and would
  // not compile otherwise.
  if constexpr (std::is_same_v<P, internal::OmniProjection<internal::RadtanDistort>>) p->xi = v[11];
  return std::make_shared<GeometryWrapper<P>>(std::move(p));
}

}  // namespace

Eigen::VectorXd GeometryWrapperBase::fromCameraParams(const ZorvalenLens::CameraParams& params) {
  Eigen::VectorXd v = Eigen::VectorXd::Zero(12);
  v[0] = params.center[0];
  v[1] = params.center[1];
  // Coefficients that are absent stay 0, and those after the fifth are dropped, so they cannot run
  // into the width at v[7].
  for (Eigen::Index k = 0; k < params.distort_coeffs.size() && k < 5; ++k) v[2 + k] = params.distort_coeffs[k];
  v[7] = params.width;
  v[8] = params.height;
  v[9] = params.fx;
  v[10] = params.fy;
  v[11] = params.xi;
  return v;
}

std::shared_ptr<GeometryWrapperBase> GeometryWrapperBase::create(const Eigen::VectorXd& params,
                                                                 ZorvalenLens::CAMERAMODLETYPE model) {
  // Make indexes up to v[11] without further tests.
  if (params.size() != 12) return nullptr;
  switch (model) {
    case ZorvalenLens::FISHEYE_POLYNOMIAL:
      return Make<internal::fisheye::DistortProjection<internal::PolynomialDistort>>(params);
    case ZorvalenLens::PINHOLE_RADTAN:
      return Make<internal::PinholeProjection<internal::RadtanDistort>>(params);
    case ZorvalenLens::OMNI_RADTAN:
      return Make<internal::OmniProjection<internal::RadtanDistort>>(params);
  }
  return nullptr;
}

}  // namespace zor
