// Maps between the seam belt and the sphere, the seam alpha, the cut of the fisheye-to-belt maps and
// the belt valid-region masks.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlenderImpl.h"
#include "blender_helpers.h"

namespace zor {
namespace stitcher {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Row-major yaw rotation: m starts as the identity and Transform::rotYaw fills it from an angle in
// degrees. getLeftSphereAlpha also reads the first row on its own, as a direction.
struct Rz {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  explicit Rz(float degrees) { Transform::rotYaw(degrees, m); }
  cv::Vec3f operator*(const cv::Vec3f& v) const {
    return cv::Vec3f(m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                     m[6] * v[0] + m[7] * v[1] + m[8] * v[2]);
  }
};

// Seam yaw terms of seam index k: e and g.
void seamYaw(int k, int n, int panoType, float& e, float& g) {
  // A count of 0 or less is taken as two lenses. With n = 4, k = 1 and panoType 1, e = 90 + 45 =
  // 135 and g = (180 - 90) / 2 = 45. With two lenses g is 0, so the left and right maps share one
  // yaw.
  const float fn = static_cast<float>(n > 0 ? n : 2);
  e = static_cast<float>(k) * 360.f / fn;
  if (panoType == 1) e += 180.f / fn;
  if (panoType == 2) e -= 180.f / fn;
  g = (180.f - 360.f / fn) * 0.5f;
}

template <typename T>
float sample1(const cv::Mat& img, float x, float y) {
  // An empty image reads as 0, so a threshold test on it fails before any sampling is tried.
  if (img.empty()) return 0.f;
  cv::Vec<float, 1> out(0.f);
  Transform::slerp00(img, cv::Vec2f(x, y), out, 1);
  return out[0];
}

}  // namespace

// Belt of seam yaw `yaw`: side +1 reads the left lens's half turn, -1 the mirrored right one.
void SeamlessBlenderImpl::sphere2LineMap(cv::Mat& out, float yaw, float side) const {
  const Rz R(-yaw);
  const int W = out.cols, H = out.rows;
  // Divided by H - 1 so that the first and last rows lie on the two ends of the vertical field.
  // rho is the number of rows per radian, which makes a column step at the belt's middle as large
  // as a row step.
  const float delta = (beltVerticalFovEnd - beltVerticalFovBegin) / static_cast<float>(H - 1);
  const float rho = 360.f / delta / kTwoPi, c = static_cast<float>(W - 1) * 0.5f;
  const float ws = static_cast<float>(mapWidth), hs1 = static_cast<float>(mapHeight - 1);
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      const float theta = static_cast<float>(r) * delta + beltVerticalFovBegin;
      const float rad = static_cast<float>(theta * M_PI / 180.0);
      const float st = std::sin(rad), ct = std::cos(rad);
      cv::Vec2f* row = out.ptr<cv::Vec2f>(r);
      for (int i = 0; i < W; ++i) {
        const float t = side * (c - static_cast<float>(i)) / rho;
        // The belt is a cylinder of radius 1 around the x axis: theta runs around it and t along
        // it. Normalizing puts the turned point on the unit sphere, as acos below needs.
        const cv::Vec3f p = cv::normalize(R * cv::Vec3f(t, -side * st, ct));
        // Rounding can push p[2] just past 1, where acos gives NaN, hence the clamp.
        const float lambda = std::atan2(p[1], p[0]), phi = std::acos(std::max(-1.f, std::min(1.f, p[2])));
        // lambda lies within half a turn of 0, so three turns minus it stays positive and fmod
        // brings it into one turn: lambda = -pi / 2 becomes a quarter turn, column mapWidth / 4.
        // phi from 0 to pi covers rows 0 to mapHeight - 1.
        row[i] = cv::Vec2f(std::fmod(3 * kTwoPi - lambda, kTwoPi) * ws / kTwoPi,
                           static_cast<float>(phi * hs1 / M_PI));
      }
    }
  });
}

void SeamlessBlenderImpl::getLeftSphere2LineMap(cv::Mat& out, int k) const {
  float e, g;
  seamYaw(k, lensCount, panoType, e, g);
  sphere2LineMap(out, g + e, 1.f);
}

void SeamlessBlenderImpl::getRightSphere2LineMap(cv::Mat& out, int k) const {
  float e, g;
  seamYaw(k, lensCount, panoType, e, g);
  // g turns the opposite way from the left map, and side -1 flips both the column offset and the
  // sine term.
  sphere2LineMap(out, -g + e, -1.f);
}

// Inverse of sphere2LineMap for side +1: turns each sphere direction by the yaw that was negated
// there, then solves for column and row. Pixels whose alpha is not strictly between 0 and 1 are
// not written, so out keeps what it held there.
void SeamlessBlenderImpl::getLeftLine2SphereMap(cv::Mat& out, const cv::Mat& alpha, int k) const {
  float e, g;
  seamYaw(k, lensCount, panoType, e, g);
  const Rz R(g + e);
  const float span = beltVerticalFovEnd - beltVerticalFovBegin;
  // Half of what the belt covers beyond a full turn: a field of -200 to 200 degrees gives 20.
  const float o = (span - 360.f) * 0.5f;
  const float delta = span / static_cast<float>(beltHeight - 1);
  const float rho = 360.f / delta / kTwoPi, c = static_cast<float>(beltWidth - 1) * 0.5f;
  const int rows = std::min({out.rows, alpha.rows, sphereMap.rows});
  const int cols = std::min({out.cols, alpha.cols, sphereMap.cols});
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      const float* a = alpha.ptr<float>(y);
      const cv::Vec3f* d = sphereMap.ptr<cv::Vec3f>(y);
      cv::Vec2f* row = out.ptr<cv::Vec2f>(y);
      for (int x = 0; x < cols; ++x) {
        if (!(a[x] > 0.f && a[x] < 1.f)) continue;
        const cv::Vec3f q = R * d[x];
        const float w = static_cast<float>(cv::norm(q));
        const cv::Vec3f qn = q / w;
        float theta = std::fmod(std::atan2(-qn[1], qn[2]) / 0.017453292f + 360.f, 360.f);
        // Where the belt overlaps itself an angle has two rows, and this picks the one in the
        // middle turn. With a field of -200 to 200 the limit is 180, so 190 becomes -170 while 170
        // stays.
        if (theta >= beltVerticalFovEnd - o) theta -= 360.f;
        // Undoes t = (c - i) / rho: the quotient is t with its sign turned, since the cylinder's
        // radius is 1.
        row[x] = cv::Vec2f(-qn[0] / std::sqrt(qn[1] * qn[1] + qn[2] * qn[2]) * rho + c,
                           (theta - beltVerticalFovBegin) / delta);
      }
    }
  });
}

// The weight follows gamma, the angle between the direction and a negated matrix row: 1 up to 90 -
// m, then a linear ramp to 0 at 90 + m. Beyond that nothing is written and out keeps its value.
// With m = 5, gamma of 85, 90 and 95 gives 1, 0.5 and 0.
void SeamlessBlenderImpl::getLeftSphereAlpha(cv::Mat& out, int k) const {
  const float m0 = blendAngle * 0.5f;
  const int lt = lensTypes.empty() ? 0 : lensTypes[0];
  const float m1 = (lt == 13 || lt == 17) ? specialLensBlendAngle * 0.5f : m0;
  float e, g;
  seamYaw(0, lensCount, panoType, e, g);
  const float beta = static_cast<float>(k) * 360.f / static_cast<float>(lensCount > 0 ? lensCount : 2);
  const Rz r1(beta + g), r2(beta - g);
  const cv::Vec3f a1(r1.m[0], r1.m[1], r1.m[2]), a2(r2.m[0], r2.m[1], r2.m[2]);
  const int rows = std::min(out.rows, sphereMap.rows), cols = std::min(out.cols, sphereMap.cols);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      const cv::Vec3f* d = sphereMap.ptr<cv::Vec3f>(y);
      float* o = out.ptr<float>(y);
      for (int x = 0; x < cols; ++x) {
        const cv::Vec3f& v = d[x];
        const double psi = std::fmod(beta + std::atan2(v[1], v[0]) * 180.0 / M_PI + 360.0, 360.0);
        float m = m0;
        // m slides from m0 at v[2] = 0 to m1 at v[2] = -1: m0 = 5, m1 = 2 and v[2] = -0.5 give
        // 3.5. For lens types other than 13 and 17, m1 equals m0 and nothing changes.
        if (v[2] < 0) m = m0 + (m0 - m1) * v[2];
        const cv::Vec3f& a = psi >= 180.0 ? a1 : a2;
        const float dot = std::max(-1.f, std::min(1.f, -a.dot(v)));
        const float gamma = static_cast<float>(std::acos(dot) * 180.0 / M_PI);
        if (gamma > 90.f + m) continue;
        // With m = 0 the two tests leave no gamma for the ramp, so it does not divide by 0.
        o[x] = gamma <= 90.f - m ? 1.f : 1.f - (gamma - (90.f - m)) / (2.f * m);
      }
    }
  });
}

// Walks outwards from the middle column and cuts each row at the first jump of more than 0.005 in
// the map's x, rightwards in left and leftwards in right. The cut value fails the above-0 tests of
// calcLineImageMask and sampleBeltImage, so those pixels count as invalid. A left row running
// 0.500, 0.502, 0.510 from the middle is cut from 0.510 on.
void SeamlessBlenderImpl::filterFisheye2LineMap(cv::Mat& left, cv::Mat& right) {
  const int hc = left.cols / 2;
  const cv::Vec2f cut(-20.f, -20.f);
  cv::parallel_for_(cv::Range(0, left.rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      cv::Vec2f* row = left.ptr<cv::Vec2f>(y);
      for (int k = hc + 1; k < left.cols; ++k) {
        if (std::fabs(row[k][0] - row[k - 1][0]) > 0.005f) {
          for (int j = k; j < left.cols; ++j) row[j] = cut;
          break;
        }
      }
    }
  });
  const int rows = std::min(left.rows, right.rows);
  // The middle comes from left in both passes; the limit keeps row[k] inside a narrower right map.
  const int start = std::min(hc + 1, right.cols - 1);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      cv::Vec2f* row = right.ptr<cv::Vec2f>(y);
      for (int k = start; k >= 1; --k) {
        if (std::fabs(row[k][0] - row[k - 1][0]) > 0.005f) {
          for (int j = k - 1; j >= 0; --j) row[j] = cut;
          break;
        }
      }
    }
  });
}

// Finds the rightmost column whose template alpha, read through leftSphere2LineMap, exceeds the
// threshold; that map must be filled first. count includes the edge column: 100 columns with edge
// 79 give 21. For a row out of range or without an edge, edge and count are -1 and alpha is left
// untouched.
void SeamlessBlenderImpl::calcLineAlphaEdge(int row, int& edge, int& count, float& alpha) const {
  const float threshold = optflowType == OPTFLOWTYPE_DIS ? 0.05f : 0.01f;
  edge = count = -1;
  if (row < 0 || row >= leftSphere2LineMap.rows) return;
  const cv::Vec2f* m = leftSphere2LineMap.ptr<cv::Vec2f>(row);
  const int cols = leftSphere2LineMap.cols;
  for (int i = cols - 1; i >= 0; --i) {
    if (sample1<float>(leftTemplateAlpha, m[i][0], m[i][1]) > threshold) {
      edge = i;
      count = cols - i;
      break;
    }
  }
  if (edge >= 0) alpha = 1.f - sample1<float>(leftAlpha, m[edge][0], m[edge][1]);
}

void SeamlessBlenderImpl::calcLineImageMask(const cv::Mat& left, const cv::Mat& right, std::vector<cv::Mat>& masks,
                                            bool intersect, bool erode) {
  const int lt = lensTypes.empty() ? 0 : lensTypes[0];
  const int R = left.rows;
  const float h = (beltVerticalFovEnd - beltVerticalFovBegin) / static_cast<float>(R);
  const int wr = narrowBeltRect.width;
  masks.resize(2);
  const cv::Mat* maps[2] = {&left, &right};
  for (int j = 0; j < 2; ++j) {
    masks[j] = cv::Mat(left.size(), CV_8UC1, cv::Scalar(255));
    const cv::Mat& m = *maps[j];
    const int rows = std::min(m.rows, left.rows), cols = std::min(m.cols, left.cols);
    for (int y = 0; y < rows; ++y) {
      const cv::Vec2f* p = m.ptr<cv::Vec2f>(y);
      uint8_t* o = masks[j].ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x) {
        // Positions are fractions of the lens image, so anything outside (0, 1] has no source
        // pixel.
        const bool valid = p[x][0] > 0 && p[x][0] <= 1 && p[x][1] > 0 && p[x][1] <= 1;
        o[x] = valid ? 255 : 0;
      }
    }
    if (erode) cv::erode(masks[j], masks[j], cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
  }
  auto clear = [&](cv::Mat& mask, cv::Rect r) {
    // Clipping to the mask lets the callers below pass rectangles that reach past the belt or are
    // empty.
    r &= cv::Rect(0, 0, mask.cols, mask.rows);
    if (r.area() > 0) mask(r).setTo(0);
  };
  if (lt == 33 && !standUpFlag && !droneFlag && !policeCamFlag) {
    // The region starts 4 degrees right of the middle column and spans 112 degrees from 40 on; the
    // right mask loses the mirrored columns. With h = 0.5, a field starting at -200 and wr = 100,
    // x = 58, y = 480 and hh = 224: left loses columns 58 to 99, right 0 to 41.
    const int x = static_cast<int>(4.f / h + wr * 0.5f + 0.5f);
    const int y = static_cast<int>((40.f - beltVerticalFovBegin) / h + 0.5f);
    const int hh = static_cast<int>(112.f / h + 0.5f);
    clear(masks[0], cv::Rect(x, y, wr - x, hh));
    clear(masks[1], cv::Rect(0, y, wr - x, hh));
  }
  float b = 0.f;
  if (isOneOf(lt, {17, 24, 40, 42, 43, 59, 64, 78, 83, 86, 87})) b = 8.f;
  if (isOneOf(lt, {27, 39, 52})) b = 10.f;
  if (lt == 77) b = 15.f;
  if (b > 0.f) {
    // Width in pixels of b degrees, kept as a centred strip of the left mask. With beltHeight 800,
    // b = 8 and a field of 400 degrees, ws = 16; wr = 100 then gives x0 = 42 and keeps columns 42
    // to 57.
    const int ws = static_cast<int>(static_cast<float>(beltHeight) * b / (beltVerticalFovEnd - beltVerticalFovBegin));
    const int x0 = (wr - ws) / 2;
    if (x0 > 0) {
      clear(masks[0], cv::Rect(0, 0, x0, masks[0].rows));
      clear(masks[0], cv::Rect(wr - x0, 0, x0, masks[0].rows));
    }
  }
  if (isOneOf(lt, {19, 27, 41, 71, 77, 86, 87}) || policeCamFlag) {
    const int mr = masks[0].rows;
    std::vector<cv::Vec<int, 2>> ranges;
    if (bulletTimeVideoFlag || selfie4KVideoFlag) {
      ranges.emplace_back(static_cast<int>(0.35 * mr), static_cast<int>(0.65 * mr));
    } else if (policeCamFlag) {
      ranges.emplace_back(0, static_cast<int>(0.3 * mr));
      ranges.emplace_back(static_cast<int>(0.7 * mr), mr);
    } else {
      ranges.emplace_back(0, static_cast<int>(0.2 * mr));
      ranges.emplace_back(static_cast<int>(0.8 * mr), mr);
    }
    erodeBeltMasksUsingFisheyeMask(masks, ranges, lt == 77 ? 96.f : -1.f);
  }
  if ((lt == 71 || lt == 77) && coldShoeFlag > 0) {
    std::vector<cv::Vec<int, 2>> ranges;
    calcCodeShoeRangesInBelt(ranges);
    for (const auto& r : ranges) clear(masks[0], cv::Rect(0, r[0], masks[0].cols, r[1] - r[0]));
  }
  if (intersect) {
    cv::bitwise_and(masks[0], masks[1], masks[0]);
    // This copies only the header: both masks now share the same pixels, so a later write to one
    // shows in the other.
    masks[1] = masks[0];
  }
}

// Only clears mask pixels, never sets them: a pixel in the given rows becomes 0 where its lens
// position falls on a zero of the fisheye mask. The masks must have the size of the full
// fisheye-to-belt maps; at the first mismatch it returns, leaving that mask and the next as they
// were.
void SeamlessBlenderImpl::erodeBeltMasksUsingFisheyeMask(std::vector<cv::Mat>& masks,
                                                         const std::vector<cv::Vec<int, 2>>& ranges, float halfFov) {
  if (masks.empty()) return;
  std::vector<cv::Mat> fisheye;
  calcFisheyeMaskv(fisheye, 400, 400, 0.f, halfFov);
  if (fisheye.size() < 2) return;
  cv::Mat joined;
  // With both lenses in one image the map's x spans the pair, so the masks are joined to match: x
  // = 0.75 reads column 600 of 800, which is column 200 of the second mask.
  if (fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE) cv::hconcat(fisheye[0], fisheye[1], joined);
  const cv::Mat* maps[2] = {&leftFisheye2LineMap, &rightFisheye2LineMap};
  for (int j = 0; j < 2 && j < static_cast<int>(masks.size()); ++j) {
    const cv::Mat& map = *maps[j];
    cv::Mat& mask = masks[j];
    if (map.cols != mask.cols || map.rows != mask.rows) return;
    const cv::Mat& image = fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE ? joined : fisheye[j];
    for (const auto& r : ranges) {
      if (r[1] <= r[0]) continue;
      const int r0 = std::max(0, r[0]), r1 = std::min(r[1], mask.rows);
      // The lower bound is capped too, so a range starting past the last row becomes empty instead
      // of inverted.
      cv::parallel_for_(cv::Range(std::min(r0, r1), r1), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
          const cv::Vec2f* p = map.ptr<cv::Vec2f>(y);
          uint8_t* o = mask.ptr<uint8_t>(y);
          for (int i = 0; i < mask.cols; ++i) {
            const float x = p[i][0], yy = p[i][1];
            if (!(x > 0 && x <= 1 && yy > 0 && yy <= 1)) continue;
            if (sample1<float>(image, x * image.cols, yy * image.rows) < 1e-8f) o[i] = 0;
          }
        }
      });
    }
  }
}

}  // namespace stitcher
}  // namespace zor
