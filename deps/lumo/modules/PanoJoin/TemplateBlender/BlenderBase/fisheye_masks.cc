// Soft masks of the usable image circle of each lens, clipped where the camera model's protector or
// accessory covers it.
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "TemplateBlenderImpl.h"
#include "lens_table.h"
#include "llog.h"

namespace zor {
namespace stitcher {

using Contour = TemplateBlenderImpl::MaskContour;

namespace {

using Table = std::vector<cv::Vec2f>;

// Draws the usable circle of each lens as a byte mask, cuts it back along an angle table, and
// turns the result into a float mask with a soft edge. calcFisheyeMaskv picks the routine from the
// first lens type. A table pairs a direction around the image centre with the largest angle from
// the lens axis that stays visible there, both in degrees; maskRadius turns the latter into pixels
// through the lens polynomial. Clearing must be finished before soften runs, because the clearing
// code addresses bytes and soften leaves floats.
const Table kNorv = {{0, 90.5f}, {18, 90.5f}, {24, 91}, {28, 91.5f}, {37, 93.5f},
                     {45, 95},   {53.5f, 96}, {57, 97}, {61, 98},    {79, 98}};
const Table kTarnyul2 = {{0, 90.5f},  {13, 90.5f},  {18, 91.5f}, {24, 92.5f}, {28, 93.5f}, {37, 94.5f},
                         {45, 95.5f}, {53.5f, 96.5f}, {57, 97.5f}, {61, 98.5f}, {70, 99.5f}};
const Table kTarnyul3 = {{0, 92},     {13, 92},       {18, 93.5f}, {24, 94.5f}, {28, 95.5f}, {37, 96.5f},
                         {45, 96.5f}, {53.5f, 96.5f}, {57, 97.5f}, {61, 98.5f}, {70, 99.5f}};
const Table kTarnyul3Variant = {{0, 91},     {13, 91},       {18, 91},    {24, 94.5f}, {28, 95.5f}, {37, 96.5f},
                                {45, 96.5f}, {53.5f, 96.5f}, {57, 97.5f}, {61, 98.5f}, {70, 99.5f}};
const Table kColdShoe = {{0, 90.5f}, {56, 90.5f}, {57, 97.5f}};
const Table kTarnvo0 = {{130, 98}, {128, 98},   {126, 97}, {120, 95}, {112, 94.5f}, {111, 95},  {100, 95},
                        {80, 95},  {65, 94},    {50, 95},  {42, 95.5f}, {37, 96},   {20, 98}};
const Table kTarnvo1 = {{164, 98}, {146, 98}, {138, 97},   {132, 96}, {129, 95}, {118, 94},  {114, 94.5f},
                        {68, 94.5f}, {67, 93}, {50, 93},   {45, 94},  {40, 96},  {39, 98}};

// Protector angles pulled towards 90.5 by the shrink factor, and the slopes between the points.
Contour shrinkTable(const Table& t, float shrink) {
  Contour c{t, {}};
  if (shrink > 0.f) {
    // With shrink 0.5 a limit of 98 becomes 7.5 * 0.5 + 90.5 = 94.25; a shrink of 1 or more
    // flattens the whole table to 90.5.
    for (auto& p : c.points) p[1] = (p[1] - 90.5f) * std::max(0.f, 1.f - shrink) + 90.5f;
  }
  for (size_t j = 0; j + 1 < c.points.size(); ++j) {
    // Slopes are taken after the shrink so that they match the moved points. Neighbouring
    // directions in a table must differ, or this divides by zero.
    c.slopes.push_back((c.points[j + 1][1] - c.points[j][1]) / (c.points[j + 1][0] - c.points[j][0]));
  }
  return c;
}

// Evaluates the fourth-degree distortion polynomial of a lens type at an angle in degrees. The
// value is an unscaled radius, so callers use it as a ratio of two results.
float poly(int type, float theta) {
  std::vector<double> k;
  getLensDistortPoly(k, type);
  const double t = theta;
  return static_cast<float>(k[0] + k[1] * t + k[2] * t * t + k[3] * t * t * t + k[4] * t * t * t * t);
}

// Distance transform, scale and clip to [0, 1].
void soften(cv::Mat& mask, double scale) {
  cv::Mat dist;
  // Each set pixel receives its distance to the nearest zero pixel. Scale is the inverse of the
  // ramp width: at 0.24390244 a pixel 2 away gets about 0.49, and from about 4.1 pixels inwards
  // the mask is 1.
  cv::distanceTransform(mask, dist, cv::DIST_L2, 5, CV_32F);
  dist.convertTo(dist, CV_32F, scale);
  cv::threshold(dist, mask, 1, 1, cv::THRESH_TRUNC);
}

void prepare(std::vector<cv::Mat>& masks, int rows, int cols) {
  masks.resize(2);
  for (auto& m : masks) {
    // The type is tested too, since masks from an earlier call come back as floats and must be
    // made bytes again before drawing.
    if (m.rows != rows || m.cols != cols || m.type() != CV_8UC1) m.create(rows, cols, CV_8UC1);
    m.setTo(0);
  }
}

}  // namespace

// Pixel radius at which a ray theta degrees off the axis lands. The known circle radius belongs to
// half the field of view, so the polynomial ratio scales it; for equal lens types, theta =
// fovOfLens / 2 gives exactly circleRadii * scale.
float TemplateBlenderImpl::maskRadius(int lens, float theta, float scale, float fovOfLens) const {
  return poly(lensTypes[lens], theta) * circleRadii[lens] / poly(lensTypes[0], fovOfLens / 2.f) * scale;
}

// Interpolates the angle limit for direction theta and converts it to a radius. A direction
// outside the table gets the plain circle radius g. In the Norv table without shrink, theta 21
// lies between 18 and 24, so the limit is 90.5 + 0.5 / 6 * 3 = 90.75.
float TemplateBlenderImpl::contourRadius(const MaskContour& c, int lens, float theta, float g, float scale, float fov,
                                         bool eitherDirection) const {
  float r = g;
  for (size_t j = 0; j + 1 < c.points.size(); ++j) {
    const float x0 = c.points[j][0], x1 = c.points[j + 1][0];
    // Intervals are half open, so a shared point belongs to one segment. The second test serves
    // tables with falling directions, where the same slope formula holds: 123 between 126 and 120
    // gives 97 + 0.3333 * (123 - 126) = 96.
    if ((x0 <= theta && theta < x1) || (eitherDirection && x0 >= theta && theta > x1)) {
      r = maskRadius(lens, c.points[j][1] + c.slopes[j] * (theta - x0), scale, fov);
    }
  }
  return r;
}

void TemplateBlenderImpl::calcFisheyeMaskv(std::vector<cv::Mat>& masks, int w, int h, float shrink, float angle) {
  if (lensFovs.size() != 2 || lensTypes.size() != 2) {
    LLogMessage("TemplateBlenderImpl", "calcFisheyeMaskv", __LINE__, 3).self()
        << "lumo: fov.size() or lensType.size() is not 2";
    return;
  }
  // A negative angle asks for the default, two degrees inside the first lens's half field: a field
  // of 190 gives 93.
  if (angle < 0.f) angle = lensFovs[0] * 0.5f - 2.f;
  const int t = lensTypes[0];
  auto circle = [&](float fallback) {
    calcFisheyeMaskDrawCircle(masks, w, h, angle < 0.f ? fallback : angle, shrink);
  };
  switch (t) {
    case 19: case 27: case 41: case 42:
      calcFisheyeMaskTARNYUL2AndProtector(masks, w, h, angle, shrink);
      break;
    case 33: case 83:
      if (policeCamFlag) {
        // Type 83 takes 91 degrees here whatever angle was passed in.
        calcFisheyeMaskNorvAndProtector(masks, w, h, t == 83 ? 91.f : angle, shrink);
      } else {
        calcFisheyeMaskTARNVO(masks, w, h, angle, shrink);
      }
      break;
    case 38: case 40: circle(93.f); break;
    case 39: circle(94.f); break;
    case 43: circle(92.f); break;
    case 51: circle(90.5f); break;
    case 71: case 77:
      calcFisheyeMaskTARNYUL3AndProtector(masks, w, h, angle, shrink, false);
      break;
    case 86: case 87:
      calcFisheyeMaskTARNYUL3AndProtector(masks, w, h, angle, shrink, true);
      break;
    // Other lens types have no mask routine, so masks is left as the caller passed it.
    default:
      break;
  }
}

void TemplateBlenderImpl::calcFisheyeMaskDrawCircle(std::vector<cv::Mat>& masks, int w, int h, float angle,
                                                   float shrink) {
  // Same pull towards 90.5 as in shrinkTable: angle 93 with shrink 0.4 gives 0.6 * 2.5 + 90.5 =
  // 92.
  const float a =
      shrink > 0.f ? static_cast<float>(std::max(0.0, 1.0 - shrink) * (angle - 90.5) + 90.5) : angle;
  const int w2 = imageWidths[0] / 2;
  prepare(masks, imageHeights[0], w2);
  for (int k = 0; k < 2; ++k) {
    const float radius = poly(lensTypes[0], a) * circleRadii[k] / poly(lensTypes[0], lensFovs[k] / 2.f);
    // The second centre is stored in coordinates of the side-by-side image, so the width of one
    // lens image is taken off to get its place in its own mask.
    const cv::Point centre(static_cast<int>(k == 0 ? circleCenterXs[0] : circleCenterXs[1] - w2),
                           static_cast<int>(circleCenterYs[k]));
    cv::circle(masks[k], centre, static_cast<int>(radius), cv::Scalar(255), -1, cv::LINE_8, 0);
    // Softening happens at source resolution, so the ramp of about 15.1 pixels shrinks along with
    // the mask in the resize that follows.
    soften(masks[k], 0.066225164);
    cv::resize(masks[k], masks[k], cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  }
}

// Clears pixels beyond the contour in rows first to end, walking from one side edge towards the
// middle column. A walk stops at the first pixel within the limit, so nothing further in is
// touched and the other half of the mask stays as drawn. The mask must still hold bytes.
void TemplateBlenderImpl::calcFisheyeMaskErodeCircleMethord1(cv::Mat& mask, const Contour& c, int lens, float angle,
                                                            int first, int end, bool fromLeft) {
  if (first >= end) return;
  const int half = imageWidths[lens] / 2;
  const float e = static_cast<float>(mask.cols) / half;
  const float xc = (circleCenterXs[lens] - (lens == 1 ? half : 0)) * e;
  const float yc = circleCenterYs[lens] * e;
  const float g = maskRadius(lens, angle, e, lensFovs[lens]);
  auto allowed = [&](float theta) { return contourRadius(c, lens, theta, g, e, lensFovs[lens], false); };
  const int cols = mask.cols;
  for (int y = std::max(0, first); y < std::min(end, mask.rows); ++y) {
    uint8_t* row = mask.ptr<uint8_t>(y);
    auto visit = [&](int x) {
      // The absolute value folds the direction into 0 to 90 degrees from the horizontal, so one
      // table serves the rows above and below the centre alike.
      const float theta = std::atan(std::fabs((y - yc) / (x - xc))) * 180.f / static_cast<float>(M_PI);
      if (std::sqrt((x - xc) * (x - xc) + (y - yc) * (y - yc)) > allowed(theta)) {
        row[x] = 0;
        return true;
      }
      return false;
    };
    if (fromLeft) {
      if (cols > 1) {
        for (int x = 0; x < cols / 2 && visit(x); ++x) {
        }
      }
    } else if (cols / 2 < cols - 1) {
      for (int x = cols - 1; x > cols / 2 && visit(x); --x) {
      }
    }
  }
}

// The same inward walk, from the right edge only, for a mask turned by a quarter. The centre (a,
// b) is in source pixels of the turned image, whose width corresponds to sourceHeight, and is
// scaled here.
void TemplateBlenderImpl::calcFisheyeMaskErodeCircleMethord2(cv::Mat& mask, const Contour& c, int a, int b,
                                                            int sourceHeight, int lens, float angle, int first,
                                                            int end) {
  const int cols = mask.cols;
  if (!(first < end) || !(cols / 2 < cols - 1)) return;
  const float e = static_cast<float>(cols) / sourceHeight;
  const float ac = a * e, bc = b * e;
  const float g = maskRadius(lens, angle, e, lensFovs[lens]);
  for (int i = std::max(0, first); i < std::min(end, mask.rows); ++i) {
    uint8_t* row = mask.ptr<uint8_t>(i);
    for (int j = cols - 1; j > cols / 2; --j) {
      const float theta = std::atan(std::fabs((i - bc) / (j - ac))) * 180.f / static_cast<float>(M_PI);
      const float r = contourRadius(c, lens, theta, g, e, lensFovs[lens], false);
      if (!(r < std::sqrt((j - ac) * (j - ac) + (i - bc) * (i - bc)))) break;
      row[j] = 0;
    }
  }
}

void TemplateBlenderImpl::calcFisheyeMaskTARNYUL2AndProtector(std::vector<cv::Mat>& masks, int w, int h, float angle,
                                                             float shrink) {
  const int w2 = imageWidths[0] / 2;
  const float s = static_cast<float>(w) / w2;
  const Contour c = shrinkTable(kTarnyul2, shrink);
  // The circle must not reach past the shrunken table: with shrink 0.5 the last limit is 9 * 0.5 +
  // 90.5 = 95, so a larger angle is cut to 95.
  if (shrink > 0.f) angle = std::min(angle, c.points.back()[1]);
  prepare(masks, h, w);
  // The two lenses are clipped on opposite sides. Types 19 and 27 lose the left side in mask 0 and
  // the right side in mask 1; the other types do the reverse.
  const bool sideLeft = lensTypes[0] == 19 || lensTypes[0] == 27;
  for (int k = 0; k < 2; ++k) {
    const float r = maskRadius(k, angle, s, lensFovs[0]);
    const float xc = (k == 0 ? circleCenterXs[0] : circleCenterXs[1] - w2) * s;
    const float yc = circleCenterYs[k] * s;
    cv::circle(masks[k], cv::Point(static_cast<int>(xc), static_cast<int>(yc)), static_cast<int>(r),
               cv::Scalar(255), -1, cv::LINE_8, 0);
    // 0.9396926 is the sine of 70 degrees, the last direction in the table, so the rows stop where
    // the circle's edge reaches the table's end.
    const int first = static_cast<int>(std::max(0.f, yc - r * 0.9396926f));
    const int end = static_cast<int>(std::min(static_cast<float>(h), yc + r * 0.9396926f));
    calcFisheyeMaskErodeCircleMethord1(masks[k], c, k, angle, first, end, k == 0 ? sideLeft : !sideLeft);
  }
  const int shoe = TARNYUL2ColdShoeFlag;
  // Flag 1 clips both halves, 2 only the upper and 3 only the lower. This cuts further into the
  // protector masks and so has to come before the softening.
  if (shoe == 1 || shoe == 2) calcFisheyeMaskTARNYUL2ColdShoe(masks, w, h, angle, false, shrink);
  if (shoe == 1 || shoe == 3) calcFisheyeMaskTARNYUL2ColdShoe(masks, w, h, angle, true, shrink);
  for (auto& m : masks) soften(m, 0.24390244);
}

// Cuts one half of masks that are already drawn at w by h; with another count or size it does
// nothing. Mask 0 is clipped on its right side and mask 1 on its left, whatever the lens type.
void TemplateBlenderImpl::calcFisheyeMaskTARNYUL2ColdShoe(std::vector<cv::Mat>& masks, int w, int h, float angle,
                                                         bool lowerHalf, float shrink) {
  if (masks.size() != 2 || masks[0].size() != cv::Size(w, h) || masks[1].size() != cv::Size(w, h)) return;
  const Contour c = shrinkTable(kColdShoe, shrink);
  if (shrink > 0.f) angle = std::min(angle, c.points.back()[1]);
  const int w2 = imageWidths[0] / 2;
  const float s = static_cast<float>(w) / w2;
  const float beta = std::sin(57.f * static_cast<float>(M_PI) / 180.f);
  for (int k = 0; k < 2; ++k) {
    const float r = maskRadius(k, angle, s, lensFovs[0]);
    const float yc = circleCenterYs[k] * s;
    // The rows run between the centre and the height where the circle's edge stands at 57 degrees,
    // the end of this table.
    const int first = static_cast<int>(lowerHalf ? std::max(0.f, yc) : std::max(0.f, yc - r * beta));
    const int end = static_cast<int>(lowerHalf ? std::min(static_cast<float>(h), yc + r * beta)
                                               : std::min(static_cast<float>(h), yc));
    calcFisheyeMaskErodeCircleMethord1(masks[k], c, k, angle, first, end, k == 1);
  }
}

// Clips the lower side of both circles by turning each mask so that its bottom becomes the right
// edge, eroding from there, and turning it back. beta is the sine of the table's last direction
// and bounds the rows to visit.
void TemplateBlenderImpl::bottomClippedMasks(std::vector<cv::Mat>& masks, int w, int h, float angle, float shrink,
                                            const Table& table, float beta) {
  const int w2 = imageWidths[0] / 2;
  const int h0 = imageHeights[0];
  // If the lens image is not square, its own proportions set the height and h is ignored: w 400
  // with a 2000 by 3000 lens image gives 600 rows.
  const int rows = w2 != h0 ? static_cast<int>(static_cast<float>(w) * h0 / w2) : h;
  const float s = static_cast<float>(w) / w2;
  const Contour c = shrinkTable(table, shrink);
  if (shrink > 0.f) angle = std::min(angle, c.points.back()[1]);
  prepare(masks, rows, w);
  for (int k = 0; k < 2; ++k) {
    cv::Mat turned;
    cv::rotate(masks[k], turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    // A counterclockwise quarter turn makes the old y the new x and the distance from the right
    // edge the new y. For lens 1 that distance is w2 - (x - w2), hence 2 * w2 - x.
    const int a = static_cast<int>(circleCenterYs[k]);
    const int b = static_cast<int>(k == 0 ? w2 - circleCenterXs[0] : 2 * w2 - circleCenterXs[1]);
    const float r = maskRadius(k, angle, s, lensFovs[0]);
    cv::circle(turned, cv::Point(static_cast<int>(s * a), static_cast<int>(s * b)), static_cast<int>(r),
               cv::Scalar(255), -1, cv::LINE_8, 0);
    const int first = static_cast<int>(std::max(0.f, s * b - r * beta));
    const int end = static_cast<int>(std::min(static_cast<float>(w), s * b + r * beta));
    calcFisheyeMaskErodeCircleMethord2(turned, c, a, b, h0, k, angle, first, end);
    cv::rotate(turned, masks[k], cv::ROTATE_90_CLOCKWISE);
    // The ramp is made after turning back, as the erosion needs the byte mask.
    soften(masks[k], 0.24390244);
  }
}

void TemplateBlenderImpl::calcFisheyeMaskNorvAndProtector(std::vector<cv::Mat>& masks, int w, int h, float angle,
                                                         float shrink) {
  // The Norv table ends at 79 degrees, so the row span uses that sine.
  bottomClippedMasks(masks, w, h, angle, shrink, kNorv, std::sin(79.f * static_cast<float>(M_PI) / 180.f));
}

void TemplateBlenderImpl::calcFisheyeMaskTARNYUL3AndProtector(std::vector<cv::Mat>& masks, int w, int h, float angle,
                                                             float shrink, bool variant) {
  bottomClippedMasks(masks, w, h, angle, shrink, variant ? kTarnyul3Variant : kTarnyul3, 0.9396926f);
}

// Clears pixel (x, i) if it lies beyond the contour and reports whether it did, which tells the
// caller to keep walking inwards. The direction is signed here: 0 points right, 90 up and 180
// left, so one table can describe the left and right sides differently.
bool TemplateBlenderImpl::protectorRadiusAt(cv::Mat& mask, const Contour& c, int lens, float g, float xc, float yc,
                                           float s, int x, int i) const {
  const float theta = std::atan2(yc - i, x - xc) * 180.f / static_cast<float>(M_PI);
  const float r = contourRadius(c, lens, theta, g, s, lensFovs[0], true);
  if (r < std::sqrt((x - xc) * (x - xc) + (i - yc) * (i - yc))) {
    mask.at<uint8_t>(i, x) = 0;
    return true;
  }
  return false;
}

// Clips the upper part of each circle from both side edges, with a separate table per lens because
// their covered areas differ. Both tables end at 98, so capping the angle by the first one's last
// limit suits the second as well.
void TemplateBlenderImpl::calcFisheyeMaskTARNVO(std::vector<cv::Mat>& masks, int w, int h, float angle, float shrink) {
  const int w2 = imageWidths[0] / 2;
  const float s = static_cast<float>(w) / w2;
  const Contour tables[2] = {shrinkTable(kTarnvo0, shrink), shrinkTable(kTarnvo1, shrink)};
  if (shrink > 0.f) angle = std::min(angle, tables[0].points.back()[1]);
  prepare(masks, h, w);
  for (int k = 0; k < 2; ++k) {
    cv::Mat& m = masks[k];
    const float r = maskRadius(k, angle, s, lensFovs[0]);
    const float xc = (k == 0 ? circleCenterXs[0] : circleCenterXs[1] - w2) * s;
    const float yc = circleCenterYs[k] * s;
    cv::circle(m, cv::Point(static_cast<int>(xc), static_cast<int>(yc)), static_cast<int>(r), cv::Scalar(255), -1,
               cv::LINE_8, 0);
    // 0.17364818 is the sine of 10 degrees, so the rows end above the centre, where the circle's
    // edge stands 10 degrees over the horizontal.
    const float limit = yc - 0.17364818f * r;
    for (int i = 0; i < limit && i < h; ++i) {
      const uint8_t* row = m.ptr<uint8_t>(i);
      if (w >= 2) {
        for (int x = 0; x < w / 2; ++x) {
          // Pixels outside the drawn circle are passed over without ending the walk; it ends at
          // the first set pixel that the contour keeps.
          if (row[x] == 0) continue;
          if (!protectorRadiusAt(m, tables[k], k, r, xc, yc, s, x, i)) break;
        }
      }
      if (w / 2 < w - 1) {
        for (int x = w - 1; x > w / 2; --x) {
          if (row[x] == 0) continue;
          if (!protectorRadiusAt(m, tables[k], k, r, xc, yc, s, x, i)) break;
        }
      }
    }
    soften(m, 0.19607843);
  }
}

}  // namespace stitcher
}  // namespace zor
