#include "temporal_median_filter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lumo {
namespace flow {

TemporalMedianFilter::TemporalMedianFilter(int cols, int rows, float rangeStart, float scale, int binCount,
                                           int windowLength, bool exactValues)
    : cols_(std::max(cols, 0)), rows_(std::max(rows, 0)), windowLength_(std::min(std::max(windowLength, 1), 255)), rangeStart_(rangeStart), scale_(scale),
      binCount_(binCount), exactValues_(exactValues) {
  if (binCount < 0) throw std::length_error("TemporalMedianFilter: negative bin count");
  const size_t n = static_cast<size_t>(std::max(cols, 0)) * static_cast<size_t>(std::max(rows, 0));
  histograms_.assign(n * static_cast<size_t>(binCount), 0);
  windows_.resize(n);
  medianBins_.assign(n, 0);
  belowCounts_.assign(n, 0);
  atOrBelowCounts_.assign(n, 0);
  // Key: 3 x (removed bin vs median) + (new bin vs median); 0 below, 1 at, 2 above.
  transitionTable_ = {{0, {0, 0}},  {1, {-1, 0}}, {2, {-1, -1}}, {3, {1, 0}}, {4, {0, 0}},
                      {5, {0, -1}}, {6, {1, 1}},  {7, {0, 1}},   {8, {0, 0}}};
}

int TemporalMedianFilter::bin(float v) const {
  const float t = (v - rangeStart_) * scale_;
  if (!(t > -2147483648.f && t < 2147483648.f)) return -1;  // NaN and outside int32
  const int b = static_cast<int>(t);
  return (b >= 0 && b < binCount_) ? b : -1;
}

float TemporalMedianFilter::value(int j) const { return static_cast<float>(j) / scale_ + rangeStart_; }

float TemporalMedianFilter::exactMedian(int e, int half) const {
  const std::deque<float>& q = windows_[e];
  float values[256];
  const int n = static_cast<int>(q.size());
  std::copy(q.begin(), q.end(), values);
  const float s = scale_;
  std::nth_element(values, values + (half - 1), values + n, [s](float a, float b) { return a * s < b * s; });
  return values[half - 1];
}

void TemporalMedianFilter::rescan(int e, int half, float& v) {
  const uint8_t* hist = histograms_.data() + static_cast<size_t>(e) * binCount_;
  int sum = 0;
  for (int j = 0; j < binCount_; ++j) {
    const int before = sum;
    sum += hist[j];
    if (sum >= half) {
      medianBins_[e] = j;
      belowCounts_[e] = static_cast<uint8_t>(before);
      atOrBelowCounts_[e] = static_cast<uint8_t>(sum);
      v = exactValues_ ? exactMedian(e, half) : value(j);
      return;
    }
  }
}

void TemporalMedianFilter::flagged(int e, float& v) {
  const int b = bin(v);
  if (b < 0) return;
  uint8_t* hist = histograms_.data() + static_cast<size_t>(e) * binCount_;
  std::deque<float>& q = windows_[e];
  int r = -1;
  if (static_cast<int>(q.size()) >= windowLength_ && !q.empty()) {
    r = bin(q.front());
    --hist[r];
    q.pop_front();
  }
  q.push_back(v);
  ++hist[b];
  const int n = static_cast<int>(q.size()), half = (n + 1) / 2;
  if (r == -1) return rescan(e, half, v);
  const int C = medianBins_[e];
  auto pos = [C](int x) { return x < C ? 0 : (x == C ? 1 : 2); };
  const auto& change = transitionTable_.at(3 * pos(r) + pos(b));
  const int B = belowCounts_[e] + change.first, A = atOrBelowCounts_[e] + change.second;
  if (B < half && A >= half) {
    belowCounts_[e] = static_cast<uint8_t>(B);
    atOrBelowCounts_[e] = static_cast<uint8_t>(A);
    v = exactValues_ ? exactMedian(e, half) : value(C);
    return;
  }
  rescan(e, half, v);
}

void TemporalMedianFilter::unflagged(int e) {
  std::deque<float>& q = windows_[e];
  uint8_t* hist = histograms_.data() + static_cast<size_t>(e) * binCount_;
  if (q.empty()) return;
  if (static_cast<int>(q.size()) < windowLength_ / 2) {
    std::fill(hist, hist + binCount_, 0);
    q.clear();
    return;
  }
  --hist[bin(q.front())];
  q.pop_front();
}

void TemporalMedianFilter::Run(float* values, int cols, int rows, int stride, const std::vector<bool>& rowFlags) {
  if (rows < 1 || cols < 1) return;
  // Never beyond the grid of construction.
  cols = std::min(cols, cols_);
  rows = std::min(rows, rows_);
  if (stride < cols) return;
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& range) {
    for (int row = range.begin(); row < range.end(); ++row) {
      const bool flag = row < static_cast<int>(rowFlags.size()) && rowFlags[row];
      for (int col = 0; col < cols; ++col) {
        const int e = row * cols_ + col;
        if (flag)
          flagged(e, values[static_cast<size_t>(row) * stride + col]);
        else
          unflagged(e);
      }
    }
  });
}

}  // namespace flow
}  // namespace lumo
