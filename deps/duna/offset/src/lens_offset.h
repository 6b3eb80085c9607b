// The lens offset string ("_"-joined numbers describing the lenses of a
// camera) in its legacy, version 2 and version 3 layouts, and its model.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/matx.hpp>

#include "lens_types.h"

namespace zor {

class Offset {
 public:
  Offset() = default;

  // 0 when the text is a well-formed offset string of some layout whose
  // numbers are finite and whose lens sizes and focal lengths (or radii) lie
  // in the ranges of lens_limits.h, with each centre on its lens's image;
  // else -1.
  static int isValidOffset(const std::string& text);

  // Reads a valid string into the model (deriving the radii for version 3:
  // 0 for a lens whose rim ray passes behind its projection centre, lands
  // beyond the float range or is folded back through the centre);
  // an invalid one changes nothing.
  void setOffset(const std::string& text);
  // The reader; does nothing for a string that fails the validity test.
  void parseOffset(const std::string& text);
  // Writes the model in its offset version; false, and nothing changed, when
  // the lists do not fit the lens count, a value to print is not finite, or
  // the final field cannot hold the lens version (8 bits; 16 in the legacy
  // form of three or more lenses) or the one- or two-lens legacy lens type
  // (8 bits).
  bool getOffset(std::string& text);

  int getOffsetVersion() const { return offsetVersion_; }
  void setOffsetVersion(int version);  // only 0, 2 and 3 are taken

  bool getCircleNum(int& n) const;
  void setCircleNum(int n) { circleNum_ = n; }
  bool getVersion(Lens::LENSVER& version) const;
  void setVersion(Lens::LENSVER version) { lensVersion_ = version; }

  // Index accessors return false, leaving their outputs, for an index outside
  // the list concerned.
  bool getLensType(std::vector<Lens::LENSTYPE>& types) const;
  bool getLensType(Lens::LENSTYPE& type, int index) const;
  void setLensType(std::vector<Lens::LENSTYPE> types) { lensTypes_ = std::move(types); }

  bool getSize(std::vector<int>& widths, std::vector<int>& heights) const;
  bool getSize(int& width, int& height, int index) const;
  void setSize(std::vector<int> widths, std::vector<int> heights);

  // Outputs resized to the lens count; entries the model lacks read as 0.
  bool getCircle(std::vector<float>& cx, std::vector<float>& cy, std::vector<float>& radius) const;
  bool getCircle(float& cx, float& cy, float& radius, int index) const;
  void setCircle(std::vector<float> cx, std::vector<float> cy, std::vector<float> radius);
  // Version 3 only: centre, focal lengths and xi; false otherwise.
  bool getCircle(std::vector<float>& cx, std::vector<float>& cy, std::vector<float>& fx,
                 std::vector<float>& fy, std::vector<float>& xi) const;
  void setCircle(std::vector<float> cx, std::vector<float> cy, std::vector<float> fx, std::vector<float> fy,
                 std::vector<float> xi);

  // Angles in degrees, passed as roll, pitch, yaw.
  bool getEuler(std::vector<float>& roll, std::vector<float>& pitch, std::vector<float>& yaw) const;
  bool getEuler(float& roll, float& pitch, float& yaw, int index) const;
  void setEuler(std::vector<float> roll, std::vector<float> pitch, std::vector<float> yaw);

  bool getTs(std::vector<cv::Vec3f>& ts) const;
  void setTs(const std::vector<cv::Vec3f>& ts) { ts_ = ts; }

  // Per lens: the stored coefficients, or for a model without them the
  // version-2 form of the lens type's polynomial.
  bool getDistortion(std::vector<std::vector<float>>& distortion) const;
  bool getDistortion(std::vector<float>& distortion, int index) const;
  void setDistortion(const std::vector<std::vector<float>>& distortion) { distortion_ = distortion; }

  // One focal length in pixels per lens.
  bool getFocalLength(std::vector<float>& focal) const;

  // m (nine row-major floats) <- m * R(degrees).
  static void rotPitch(float degrees, float* m);
  static void rotYaw(float degrees, float* m);
  static void rotRoll(float degrees, float* m);

 private:
  void deriveRadius();
  bool writeText(std::string& text) const;

  std::string offset_;
  int circleNum_ = 0;
  Lens::LENSVER lensVersion_ = Lens::LENSVER_NONE;
  std::vector<Lens::LENSTYPE> lensTypes_;
  std::vector<int> widths_, heights_;
  std::vector<float> centerX_, centerY_, radius_;
  std::vector<float> roll_, pitch_, yaw_;
  std::vector<cv::Vec3f> ts_;
  std::vector<std::vector<float>> distortion_;
  std::vector<float> xi_, fx_, fy_;
  int offsetVersion_ = 0;
};

}  // namespace zor
