// Per-element temporal median of a float map over the last frames, on a grid
// of bins 1 / |scale| wide counted from rangeStart: the median's bin edge, or
// with exact values the window's median value itself.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace lumo {
namespace flow {

class TemporalMedianFilter {
 public:
  // Throws std::length_error for a negative bin count.
  TemporalMedianFilter(int cols, int rows, float rangeStart, float scale, int binCount, int windowLength,
                       bool exactValues = false);

  // Filters rows x cols values (row stride `stride` floats) in place: flagged
  // rows enter their values and get the median, unflagged rows age their history.
  void Run(float* values, int cols, int rows, int stride, const std::vector<bool>& rowFlags);

  int bin(float v) const;  // -1 when out of range
  float value(int j) const;

 private:
  void flagged(int e, float& v);
  void unflagged(int e);
  void rescan(int e, int half, float& v);
  // The window's value of rank half - 1 in bin order: a value of the median bin.
  float exactMedian(int e, int half) const;

  std::vector<uint8_t> histograms_;  // binCount_ counters per element
  std::vector<std::deque<float>> windows_;
  std::vector<int32_t> medianBins_;
  std::vector<uint8_t> belowCounts_;
  std::vector<uint8_t> atOrBelowCounts_;
  std::map<int32_t, std::pair<int32_t, int32_t>> transitionTable_;
  int32_t cols_, rows_, windowLength_;
  float rangeStart_, scale_;
  int32_t binCount_;
  bool exactValues_;
};

}  // namespace flow
}  // namespace lumo
