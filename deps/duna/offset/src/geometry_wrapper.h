// Lens projections built from per-lens camera parameters: ray to pixel and
// back, resizing, mirroring, field-angle limits and a byte form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "zorvalen_lens.h"

namespace zor {
namespace internal {

// Reads the byte form; a read past the end throws std::runtime_error.
class ByteArrayReader {
 public:
  // Owns its bytes, so the caller's array may change or go away while reading.
  explicit ByteArrayReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  std::string ReadString(size_t length);
  size_t position() const { return pos_; }

 private:
  void Read(void* to, size_t n);
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// The serialising functions append to out and leave what is there, so values can be written one
// after another.
void SerializeString(std::vector<uint8_t>& out, const std::string& s);
void SerializeDouble(std::vector<uint8_t>& out, double v);
void SerializeVector2d(std::vector<uint8_t>& out, const Eigen::Vector2d& v);
Eigen::Vector2d DeserializeVector2d(ByteArrayReader& in);

// Carries only a name and a coefficient count; the polynomial itself is evaluated in
// fisheye::DistortProjection.
struct PolynomialDistort {
  static const char* Name() { return "Polynomial"; }
  static constexpr int kCoeffs = 4;
};
struct RadtanDistort {
  static const char* Name() { return "Radtan"; }
  static constexpr int kCoeffs = 5;
  // Distorts a normalised point (k1, k2, k3, p1, p2).
  static Eigen::Vector2d Distort(const double* k, const Eigen::Vector2d& p, Eigen::Matrix2d* jacobian);
  // Iterative inverse of Distort, so the result is approximate.
  static Eigen::Vector2d Undistort(const double* k, const Eigen::Vector2d& distorted);
};

namespace fisheye {
// Declared without a body: pairing the projection with a distortion that has no specialisation
// fails to compile.
template <typename D>
struct DistortProjection;

// Image radius is a polynomial in the angle from the axis, which lets rays from beside and behind
// the lens have a pixel.
template <>
struct DistortProjection<PolynomialDistort> {
  using Distortion = PolynomialDistort;
  static const char* Name() { return "DistortProjection"; }
  Eigen::Vector2d center = Eigen::Vector2d::Zero();
  // With these values the radius equals the angle, times the focal length.
  double distort_coeffs[4] = {1, 0, 0, 0};
  Eigen::Vector2d src_size = Eigen::Vector2d::Zero();
  // Half of the field in radians, here about 95 degrees to each side.
  double max_fov = 1.6580627893946132;
  Eigen::Vector2d focal = Eigen::Vector2d::Zero();
  // Must stay 1 / focal: Project multiplies by focal and Unproject by this, so changing one alone
  // breaks the round trip.
  Eigen::Vector2d inv_focal = Eigen::Vector2d::Zero();
  // 1 or -1; mirrors x about the center and leaves y alone.
  double flip = 1;

  // A full field of pi becomes a limit of pi / 2.
  void SetFov(double fov) { max_fov = fov * 0.5; }
  bool Project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const;
  bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const;
  void SerializeBody(std::vector<uint8_t>& out) const;
  void DeserializeBody(ByteArrayReader& in);
};
}  // namespace fisheye

template <typename D>
struct OmniProjection;
// Projects from a point xi behind the center of a unit sphere, then applies Radtan distortion.
template <>
struct OmniProjection<RadtanDistort> {
  using Distortion = RadtanDistort;
  static const char* Name() { return "OmniProjection"; }
  Eigen::Vector2d center = Eigen::Vector2d::Zero();
  double distort_coeffs[5] = {0, 0, 0, 0, 0};
  Eigen::Vector2d src_size = Eigen::Vector2d::Zero();
  Eigen::Vector2d focal = Eigen::Vector2d::Zero();
  Eigen::Vector2d inv_focal = Eigen::Vector2d::Zero();
  // Distance of the projection point from the sphere's center; 0 turns the mapping into a
  // pinhole's.
  double xi = 0;
  // Cosine of 100 degrees, half of a 200 degree field.
  double cos_max_fov = -0.1736481776669303;
  double flip = 1;

  void SetFov(double fov);
  bool Project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const;
  bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const;
  void SerializeBody(std::vector<uint8_t>& out) const;
  void DeserializeBody(ByteArrayReader& in);
};

template <typename D>
struct PinholeProjection;
// Divides by z and then applies Radtan distortion.
template <>
struct PinholeProjection<RadtanDistort> {
  using Distortion = RadtanDistort;
  static const char* Name() { return "PinholeProjection"; }
  Eigen::Vector2d center = Eigen::Vector2d::Zero();
  double distort_coeffs[5] = {0, 0, 0, 0, 0};
  Eigen::Vector2d src_size = Eigen::Vector2d::Zero();
  Eigen::Vector2d focal = Eigen::Vector2d::Zero();
  Eigen::Vector2d inv_focal = Eigen::Vector2d::Zero();
  // Cosine of 90 degrees, half of a 180 degree field.
  double cos_max_fov = 0;
  double flip = 1;

  void SetFov(double fov);
  bool Project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const;
  bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const;
  void SerializeBody(std::vector<uint8_t>& out) const;
  void DeserializeBody(ByteArrayReader& in);
};

}  // namespace internal

// Hides which lens model is in use, so callers can choose it at run time through create and handle
// all three alike.
class GeometryWrapperBase {
 public:
  virtual ~GeometryWrapperBase() = default;

  // (cx, cy, coefficients in 2..6, width, height, fx, fy, xi).
  static Eigen::VectorXd fromCameraParams(const ZorvalenLens::CameraParams& params);
  // Empty pointer for an unknown model or a vector not of 12 entries.
  static std::shared_ptr<GeometryWrapperBase> create(const Eigen::VectorXd& params,
                                                     ZorvalenLens::CAMERAMODLETYPE model);

  virtual std::shared_ptr<GeometryWrapperBase> clone() const = 0;
  virtual void resize(double width, double height) = 0;
  virtual bool unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const = 0;
  virtual bool project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const = 0;
  virtual Eigen::Vector2d getImageSize() const = 0;
  virtual Eigen::Vector2d getCenter() const = 0;
  virtual void setFlip(bool flip) = 0;
  // Takes the full field angle in radians, not the half.
  virtual void setFov(double fov) = 0;
  virtual bool serialize(std::vector<uint8_t>& out) const = 0;
  // False, with only the name read, for another model's form.
  virtual bool deserialize(internal::ByteArrayReader& in) = 0;
  // Expects a reader that already stands past the model name.
  virtual bool deserializeBody(internal::ByteArrayReader& in) = 0;
};

template <typename P>
class GeometryWrapper : public GeometryWrapperBase {
 public:
  // Shares the projection with whoever else holds the pointer; clone is the way to an independent
  // one.
  explicit GeometryWrapper(std::shared_ptr<P> projection) : p_(std::move(projection)) {}

  std::shared_ptr<GeometryWrapperBase> clone() const override {
    // Copies the projection itself. With a copied pointer, resizing or flipping the clone would
    // change this object too.
    return std::make_shared<GeometryWrapper<P>>(std::make_shared<P>(*p_));
  }
  void resize(double width, double height) override {
    // Scales by the distance between first and last pixel, so the corners stay corners: from 101
    // to 201 wide the factor is 200 / 100 = 2, a center of 50 moves to 100 and the last column
    // from 100 to 200. The distortion coefficients need no change, as they act on angles or
    // normalised points.
    const Eigen::Vector2d d((width - 1) / (p_->src_size[0] - 1), (height - 1) / (p_->src_size[1] - 1));
    p_->center = p_->center.cwiseProduct(d);
    p_->focal = p_->focal.cwiseProduct(d);
    p_->inv_focal = p_->focal.cwiseInverse();
    // The next resize measures its factor from this size.
    p_->src_size = Eigen::Vector2d(width, height);
  }
  bool unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const override {
    return p_->Unproject(pixel, ray);
  }
  bool project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const override { return p_->Project(ray, pixel); }
  Eigen::Vector2d getImageSize() const override { return p_->src_size; }
  Eigen::Vector2d getCenter() const override { return p_->center; }
  // Sets the state and does not toggle it: a second setFlip(true) changes nothing.
  void setFlip(bool flip) override { p_->flip = flip ? -1 : 1; }
  void setFov(double fov) override { p_->SetFov(fov); }
  bool serialize(std::vector<uint8_t>& out) const override {
    // The two names are joined without a separator, as in RadtanOmniProjection, and this text
    // tells the models apart when reading.
    internal::SerializeString(out, std::string(P::Distortion::Name()) + P::Name());
    p_->SerializeBody(out);
    return true;
  }
  bool deserialize(internal::ByteArrayReader& in) override {
    const int32_t length = in.ReadInt32();
    // Keeps a negative length from becoming a huge size_t in the next line.
    if (length <= 0) return false;
    if (in.ReadString(static_cast<size_t>(length)) != std::string(P::Distortion::Name()) + P::Name()) return false;
    return deserializeBody(in);
  }
  bool deserializeBody(internal::ByteArrayReader& in) override {
    // A body that is too short leaves by exception, with the fields read so far already replaced.
    p_->DeserializeBody(in);
    return true;
  }
  // Refers to the live projection, so later calls of resize, setFlip or setFov show through it.
  const P& projection() const { return *p_; }

 private:
  std::shared_ptr<P> p_;
};

}  // namespace zor
