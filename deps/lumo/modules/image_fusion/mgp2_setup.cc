// MGP2 set-up: geometry of the adjust region, numbering of the unknowns and the
// smoothness matrix, on the dense grid or on a Delaunay triangulation.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "mgp2.h"

namespace lumo {

namespace {

using Triplets = std::vector<Eigen::Triplet<float, int>>;

// Adds one row lambda * (x_a - x_b) and moves row on, so after the last call row is the number of
// rows of the matrix.
void AddDifference(Triplets& t, int& row, int a, int b, float lambda) {
  t.emplace_back(row, a, lambda);
  t.emplace_back(row, b, -lambda);
  ++row;
}

float Dist(cv::Point2f a, cv::Point2f b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

float Heron(float x, float y, float z) {
  const float s = (x + y + z) * 0.5f;
  // Rounding can push the product slightly below zero for a flat triangle; without the clamp the
  // root would be NaN and fail each later comparison.
  const float q = s * (s - x) * (s - y) * (s - z);
  return std::sqrt(std::max(q, 0.0f));
}

}  // namespace

MGP2::MGP2(const bool& triangularization) : ImageFusionBase(0, 0), triangularization_(triangularization) {}

// The order matters: geometry first, then masks, then the numbering, then the smoothness matrix,
// and last the solution, whose size is the final count of unknowns.
void MGP2::init(int width, int height, int, float overlap_angle, int) {
  // A second set-up starts the numbering, the warm starts and the correlation window
  // (its offsets step over rows of the width) afresh.
  unknown_count_ = 0;
  last_solutions_.clear();
  ncc_offsets_.clear();
  width_ = width;
  height_ = height;
  overlap_angle_ = overlap_angle;
  // Equal margins above and below keep the region centred: height 1000 at fraction 0.2 gives b =
  // 400 and 200 rows.
  const int b = int(std::nearbyint((1.0 - adjust_region_percent_) * double(height) * 0.5));
  const int A = height - 2 * b;
  adjust_size_ = cv::Size(width, A);
  adjust_rect_ = cv::Rect(0, b, width, A);
  // Places the seam rows around the middle of the region. For 200 rows c is 99.5, d is 97 and e is
  // 101, so the seam covers rows 98 to 101.
  const float c = float(A - 1) * 0.5f;
  const int d = int(c - 2.0f), e = int(c + 2.0f);
  seam_rect_ = cv::Rect(0, d + 1, width, e - d);
  if (triangularization_) {
    GenerateMask(masks_);
    ComputeGammaMatrix1();
  } else {
    masks_.assign(2, cv::Mat());
    masks_[0] = cv::Mat::zeros(A, width, CV_8UC1);
    masks_[1] = cv::Mat::zeros(A, width, CV_8UC1);
    // The top mask ends at row e and the bottom mask starts at row d + 1, so both images have
    // unknowns on exactly the seam rows, where the seam equations need a pair.
    if (A > 0) {
      masks_[0].rowRange(0, std::min(e + 1, A)).setTo(255);
      masks_[1].rowRange(std::max(d + 1, 0), A).setTo(255);
    }
    GenerateXIds(x_ids_);
    ComputeGammaMatrix();
  }
  x_ = Solution();
  x_.resize(unknown_count_, 3);
}

// Numbers the unknowns row by row, giving a pixel set in both masks two consecutive numbers, top
// first. Counting goes on from unknown_count_, so that has to be 0 on entry for the numbers to
// start at the first matrix column.
void MGP2::GenerateXIds(std::vector<cv::Mat>& ids) {
  const int A = adjust_size_.height, W = adjust_size_.width;
  ids.resize(2);
  for (auto& m : ids) {
    m.create(A, W, CV_32SC1);
    m.setTo(-1);
  }
  for (int i = 0; i < A; ++i)
    for (int j = 0; j < W; ++j) {
      if (masks_[0].at<uchar>(i, j)) ids[0].at<int>(i, j) = unknown_count_++;
      if (masks_[1].at<uchar>(i, j)) ids[1].at<int>(i, j) = unknown_count_++;
    }
}

void MGP2::ComputeGammaMatrix() {
  const int A = adjust_size_.height, W = adjust_size_.width;
  const float lambda = smooth_weight_;
  Triplets t;
  t.reserve(size_t(float(W) * (float(A) * 2.8f) + 0.5f));
  int row = 0;
  for (int k = 0; k < 2; ++k) {
    const cv::Mat& m = masks_[k];
    const cv::Mat& id = x_ids_[k];
    auto in = [&](int i, int j) { return m.at<uchar>(i, j) != 0; };
    // Pairs each pixel with its lower and right neighbour. Leaving out the last row and column
    // keeps the indices in range; the two loops after it add the pairs along those borders, so
    // each pair enters once.
    for (int i = 0; i + 1 < A; ++i)
      for (int j = 0; j + 1 < W; ++j) {
        if (!in(i, j)) continue;
        if (in(i + 1, j)) AddDifference(t, row, id.at<int>(i, j), id.at<int>(i + 1, j), lambda);
        if (in(i, j + 1)) AddDifference(t, row, id.at<int>(i, j), id.at<int>(i, j + 1), lambda);
      }
    for (int i = 0; i + 1 < A && W > 0; ++i)
      if (in(i, W - 1) && in(i + 1, W - 1)) AddDifference(t, row, id.at<int>(i, W - 1), id.at<int>(i + 1, W - 1), lambda);
    for (int j = 1; j < W && A > 0; ++j)
      if (in(A - 1, j - 1) && in(A - 1, j)) AddDifference(t, row, id.at<int>(A - 1, j - 1), id.at<int>(A - 1, j), lambda);
  }
  SpMat D(row, unknown_count_);
  D.setFromTriplets(t.begin(), t.end());
  // The product is symmetric and holds only differences, so adding one constant to all unknowns
  // costs nothing. It depends on the geometry alone and is therefore built once and reused for
  // each frame.
  gamma_matrix_ = SpMat(D.transpose()) * D;
}

// Picks the triangulation's vertices: each column in the overlap rows, thinning out away from them
// and growing dense again toward the region's outer edge. This keeps the number of unknowns far
// below that of the dense grid.
void MGP2::GenerateMask(std::vector<cv::Mat>& masks) {
  const int A = adjust_size_.height, W = adjust_size_.width, H = height_;
  masks.assign(2, cv::Mat());
  masks[0] = cv::Mat::zeros(A, W, CV_8UC1);
  masks[1] = cv::Mat::zeros(A, W, CV_8UC1);
  const float l = float(A - 1) * 0.5f;
  // Half the overlap in rows. Height 1000 and 6 degrees give 33 rows, so m is 17; with a region of
  // 200 rows o becomes 116 and r 83, and the overlap spans rows 83 to 116.
  const float m = float((int(float(H) * overlap_angle_ / 180.0f) + 1) / 2);
  const int o = int(l + m), r = int(l - m + 1.0f);
  if (o < 0) return;
  std::vector<int> step(size_t(o) + 1, 1), start(size_t(o) + 1, 0);
  if (r >= 2) {
    const int t = r / 4 + 1;
    // Sets the column step from both ends toward the middle. In the same example indices 34 to 74
    // get steps 2 to 42 and indices 115 down to 75 get 2 to 42 as well, while 0 to 33 and 116 keep
    // step 1. The varying start columns stagger the vertices between rows.
    for (int i = 0; i < r / 2; ++i) {
      const int a = o - r + 1 + i, b = o - 1 - i;
      if (a >= 0 && a <= o) step[a] = i + 2;
      if (b >= 0 && b <= o) step[b] = i + 2;
      if (a >= 0 && a <= o) start[a] = i % t;
      if (b >= 0 && b <= o) start[b] = (i + 2) % t;
    }
  }
  for (int i = 0; i <= o; ++i)
    for (int x = start[i]; x < W; x += step[i]) {
      // The top mask is the bottom mask mirrored: index 0 lands on row 116 for the top and row 83
      // for the bottom, so both are dense in the shared rows.
      if (o - i >= 0 && o - i < A) masks[0].at<uchar>(o - i, x) = 255;
      if (i + r >= 0 && i + r < A) masks[1].at<uchar>(i + r, x) = 255;
    }
  // The triangulation fills edge_lists_ and the numbering fills x_ids_; the connection step reads
  // both and has to come last.
  GenerateWeightsByDelaunary(masks, tri_weights_, tri_vertex_ids_);
  GenerateXIds(x_ids_);
  GenerateConnectByDelaunary(edge_lists_, connections_);
}

void MGP2::GenerateWeightsByDelaunary(const std::vector<cv::Mat>& masks, std::vector<cv::Mat>& weights,
                                      std::vector<cv::Mat>& ids) {
  const int A = adjust_size_.height, W = adjust_size_.width;
  // The two rectangles overlap around the middle: 200 rows give 0 to 101 and 97 to 198, so both
  // triangulations reach over the seam rows.
  tri_rects_ = {cv::Rect(0, 0, W, A / 2 + 2), cv::Rect(0, A / 2 - 3, W, A / 2 + 2)};
  edge_lists_.assign(2, {});
  weights.assign(2, cv::Mat());
  ids.assign(2, cv::Mat());
  for (int k = 0; k < 2; ++k) {
    const cv::Rect& rect = tri_rects_[k];
    cv::Subdiv2D subdiv(rect);
    // Subdiv2D raises an error for a point outside its rectangle, hence the row limits.
    for (int i = std::max(rect.y, 0); i < std::min(rect.y + rect.height, A); ++i)
      for (int j = 0; j < W; ++j)
        if (masks[k].at<uchar>(i, j)) subdiv.insert(cv::Point2f(float(j), float(i)));
    std::vector<cv::Vec6f> triangles;
    subdiv.getTriangleList(triangles);
    subdiv.getEdgeList(edge_lists_[k]);
    weights[k] = cv::Mat::zeros(A, W, CV_32FC3);
    ids[k] = cv::Mat::zeros(A, W, CV_32SC3);
    for (const auto& tri : triangles) {
      std::vector<cv::Point> pts;
      std::vector<std::vector<float>> ws;
      GetPointsInTriangle(tri, rect, pts, ws);
      for (size_t n = 0; n < pts.size(); ++n) {
        const cv::Point& p = pts[n];
        if (p.y < 0 || p.y >= A || p.x < 0 || p.x >= W) continue;
        cv::Vec3i& id = ids[k].at<cv::Vec3i>(p.y, p.x);
        // Vertices were inserted at whole coordinates, so the casts lose nothing. The result is a
        // position in the flat offset map that FillAllPixels reads.
        for (int q = 0; q < 3; ++q) id[q] = int(tri[2 * q]) + W * int(tri[2 * q + 1]);
        weights[k].at<cv::Vec3f>(p.y, p.x) = cv::Vec3f(ws[n][0], ws[n][1], ws[n][2]);
      }
    }
  }
}

void MGP2::GenerateConnectByDelaunary(const std::vector<std::vector<cv::Vec<float, 4>>>& edges,
                                      std::vector<std::pair<int, int>>& pairs) {
  const int A = adjust_size_.height, W = adjust_size_.width;
  pairs.clear();
  pairs.reserve(size_t(float(W) * (float(A) * 2.8f) + 0.5f));
  for (int k = 0; k < 2 && k < int(edges.size()); ++k) {
    const cv::Rect& rect = tri_rects_[k];
    for (const auto& e : edges[k]) {
      const cv::Point a(int(e[0] + 0.5f), int(e[1] + 0.5f)), b(int(e[2] + 0.5f), int(e[3] + 0.5f));
      // Subdiv2D also keeps helper vertices outside the rectangle; edges that reach them tie no
      // unknowns and are dropped.
      if (!rect.contains(a) || !rect.contains(b)) continue;
      if (a.y >= A || b.y >= A || a.y < 0 || b.y < 0) continue;
      const int ia = x_ids_[k].at<int>(a.y, a.x), ib = x_ids_[k].at<int>(b.y, b.x);
      if (ia != -1 && ib != -1) pairs.emplace_back(ia, ib);
    }
  }
}

// Same product as on the grid, with triangulation edges in place of pixel neighbours. Each edge
// has the same weight whatever its length.
void MGP2::ComputeGammaMatrix1() {
  const int A = adjust_size_.height, W = adjust_size_.width;
  Triplets t;
  t.reserve(size_t(float(W) * (float(A) * 2.8f) + 0.5f));
  int row = 0;
  for (const auto& p : connections_) AddDifference(t, row, p.first, p.second, smooth_weight_);
  SpMat D(row, unknown_count_);
  D.setFromTriplets(t.begin(), t.end());
  gamma_matrix_ = SpMat(D.transpose()) * D;
}

std::vector<int> GetPointsInTriangle(const Triangle tri, const cv::Rect_<int> clip, std::vector<cv::Point_<int>>& points,
                                     std::vector<std::vector<float>>& weights) {
  std::vector<int> codes;
  auto range = [](float a, float b, float c, int lo, int hi, int& mn, int& mx) {
    // Rounds the corners to the nearest pixel for coordinates of zero or more; the upper clip
    // limits passed in are inclusive.
    const int ia = int(a + 0.5f), ib = int(b + 0.5f), ic = int(c + 0.5f);
    mn = std::max(std::min({ia, ib, ic}), lo);
    mx = std::min(std::max({ia, ib, ic}), hi);
  };
  int x0, x1, y0, y1;
  range(tri[0], tri[2], tri[4], clip.x, clip.x + clip.width - 1, x0, x1);
  range(tri[1], tri[3], tri[5], clip.y, clip.y + clip.height - 1, y0, y1);
  if (x0 > x1 || y0 > y1) return codes;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      std::vector<float> w(3, 0.0f);
      const int code = OnLineOfTriangle(tri, cv::Point2f(float(x), float(y)), w);
      if (code == -1) continue;
      codes.push_back(code);
      points.emplace_back(x, y);
      weights.push_back(w);
    }
  return codes;
}

int OnLineOfTriangle(const Triangle tri, cv::Point_<float> p, std::vector<float>& weights) {
  const cv::Point2f q1(tri[0], tri[1]), q2(tri[2], tri[3]), q3(tri[4], tri[5]);
  weights.resize(3);
  const float d1 = Dist(p, q1), d2 = Dist(p, q2);
  // Corners are ruled out before the edge tests. With both distances at least 1e-4, an edge that
  // passes its test is longer than 1e-4, so the divisions below can't meet a zero length.
  if (d1 < 1e-4f || d2 < 1e-4f) return -1;
  const float d3 = Dist(p, q3);
  if (d3 < 1e-4f) return -1;
  const float e12 = Dist(q2, q1);
  // On an edge the distances to its two ends add up to its length. The weights are then linear: 2
  // from corner 1 on an edge of length 10 gives 0.8 and 0.2.
  if (std::fabs(d1 + d2 - e12) < 1e-4f) {
    weights = {d2 / e12, d1 / e12, 0.0f};
    return 1;
  }
  const float e13 = Dist(q3, q1);
  if (std::fabs(d1 + d3 - e13) < 1e-4f) {
    weights = {d3 / e13, 0.0f, d1 / e13};
    return 2;
  }
  const float e23 = Dist(q3, q2);
  if (std::fabs(d2 + d3 - e23) < 1e-4f) {
    weights = {0.0f, d3 / e23, d2 / e23};
    return 3;
  }
  return IsInTriangle(tri, p, weights) ? 0 : -1;
}

bool IsInTriangle(const Triangle tri, cv::Point_<float> p, std::vector<float>& weights) {
  const cv::Point2f q1(tri[0], tri[1]), q2(tri[2], tri[3]), q3(tri[4], tri[5]);
  const float a1 = Dist(q1, p), a2 = Dist(q2, p), a3 = Dist(q3, p);
  const float s12 = Dist(q1, q2), s13 = Dist(q1, q3), s23 = Dist(q2, q3);
  const float t12 = Heron(s12, a1, a2), t13 = Heron(s13, a1, a3), t23 = Heron(s23, a2, a3);
  const float all = Heron(s12, s13, s23);
  // The three triangles formed with the point fill the whole exactly when it lies inside; outside,
  // their areas add up to more.
  if (std::fabs(t12 + t13 + t23 - all) >= 0.001f) return false;
  // A nearer corner counts more: distances 1, 1 and 2 give about 0.4, 0.4 and 0.2. The small
  // addend prevents a division by zero.
  const float w1 = 1.0f / (a1 + 1e-5f), w2 = 1.0f / (a2 + 1e-5f), w3 = 1.0f / (a3 + 1e-5f);
  const float sum = w1 + w2 + w3;
  weights.resize(3);
  weights[0] = w1 / sum;
  weights[1] = w2 / sum;
  weights[2] = w3 / sum;
  return true;
}

}  // namespace lumo
