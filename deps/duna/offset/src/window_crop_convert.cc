/*
 * Edits lens offsets by parsing them to camera parameters, changing those and writing them again
 * through OffsetParser. convertOffset rescales each lens to the crop's source size and moves its
 * centre into the window. mixV1V2ToV3Offset blends two fisheye curves, fits the unified model to
 * the blend and stores the result in a copy of the version 3 parameters.
 */
#include "window_crop_convert.h"

#include <cmath>

#include <Eigen/Core>

#include "lens_fit.h"
#include "lens_limits.h"
#include "offset_parser.h"

namespace ZorvalenLens {

void OffsetConvert::convertOffset(const std::string& offset, std::string& out, const WinCropInfoParams& crop) {
  namespace limits = zor::lens_limits;
  // A crop no camera writes (absent crops are all 0) is no crop.
  if (!limits::ImageSide(crop.src_width) || !limits::ImageSide(crop.src_height) ||
      !limits::ImageSide(crop.dst_width) || !limits::ImageSide(crop.dst_height) ||
      !limits::Finite(crop.crop_offset_x) || !limits::Finite(crop.crop_offset_y)) {
    out = offset;
    return;
  }
  CameraParamsVec params;
  OffsetParser::Parse(offset, params);
  for (Eigen::Index i = 0; i < params.rows(); ++i) {
    CameraParams& p = params[i];
    // The offset may be stated at another size than the crop's source, so it is scaled first. With
    // width 3040, source 1520 and window 1440, a cx of 1500 becomes 750 and then 750 - 40 = 710 at
    // zero crop offset.
    const double sx = static_cast<double>(crop.src_width) / p.width;
    const double sy = static_cast<double>(crop.src_height) / p.height;
    p.fx *= sx;
    p.fy *= sy;
    p.center[0] = p.center[0] * sx + crop.crop_offset_x - (crop.src_width - crop.dst_width) * 0.5;
    p.center[1] = p.center[1] * sy + crop.crop_offset_y - (crop.src_height - crop.dst_height) * 0.5;
    p.width = crop.dst_width;
    p.height = crop.dst_height;
  }
  out.clear();
  OffsetParser::ParamsToOffset(params, out);
}

int OffsetConvert::mixV1V2ToV3Offset(const std::string& v1, const std::string& v2, const std::string& v3,
                                     std::string& out) {
  if (v1.empty()) return -1;
  CameraParamsVec p1;
  OffsetParser::Parse(v1, p1);
  if (v2.empty() || v3.empty()) {
    OffsetParser::ParamsToOffset(p1, out);
    return 1;
  }
  if (p1.rows() == 0) return -1;
  if (p1.rows() > 1 || p1[0].width == p1[0].height) {
    out = v3;
    return 2;
  }
  CameraParamsVec p2, p3;
  OffsetParser::Parse(v2, p2);
  OffsetParser::Parse(v3, p3);
  if (p2.rows() == 0 || p3.rows() == 0 || p3[0].distort_coeffs.size() < 5 || p2[0].distort_coeffs.size() < 4 ||
      p1[0].distort_coeffs.size() < 4) {
    return -1;
  }

  const CameraParams& l1 = p1[0];
  const CameraParams& l2 = p2[0];
  const double xi = p3[0].xi;
  const unsigned n = static_cast<unsigned>(getLensFov(l1.lens_type) * 0.5 + 0.5);
  Eigen::Matrix4d A = Eigen::Matrix4d::Zero();
  Eigen::Vector4d b = Eigen::Vector4d::Zero();
  // Takes the leading coefficient as 1 and never reads c[0].
  auto shape = [](const Eigen::VectorXd& c, double t) {
    return t + c[1] * t * t + c[2] * t * t * t + c[3] * t * t * t * t;
  };
  // One sample per whole degree up to half the field of view, summed into the normal equations of
  // a least squares fit of rho in odd powers of D. The axis is left out, where D is 0 and adds
  // nothing.
  for (unsigned i = 1; i <= n; ++i) {
    const double theta = i * 0.017453292519943295;
    const double D = std::sin(theta) / (std::cos(theta) + xi);
    // Version 2 dominates near the axis and fades out linearly: its weight is 0.75 at 10 degrees
    // and 0 from 40 degrees on, where the legacy curve stands alone.
    const double w = std::max(0.0, 1.0 - i / 40.0);
    const double rho = w * l2.fx * shape(l2.distort_coeffs, theta) + (1 - w) * l1.fx * shape(l1.distort_coeffs, theta);
    const Eigen::Vector4d basis(D, D * D * D, std::pow(D, 5), std::pow(D, 7));
    A += basis * basis.transpose();
    b += rho * basis;
  }
  const Eigen::Vector4d c = zor::SolveSymmetric(A, b);

  CameraParamsVec merged = p3;
  CameraParams& m = merged[0];
  m.fx = m.fy = c[0];
  m.distort_coeffs.resize(5);
  // c[0] is the focal length, so dividing by it leaves the radial terms relative to it. The two
  // tangential terms are set to 0.
  m.distort_coeffs << c[1] / c[0], c[2] / c[0], c[3] / c[0], 0, 0;
  m.rotation = l2.rotation;
  if (m.lens_type == 58) m.lens_type = 74;
  OffsetParser::ParamsToOffset(merged, out);
  return 0;
}

}  // namespace ZorvalenLens
