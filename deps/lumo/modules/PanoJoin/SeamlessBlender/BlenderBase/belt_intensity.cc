// Brightness matching of the two belt images, band by band along the seam.
#include <algorithm>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlenderImpl.h"
#include "llog.h"

namespace zor {
namespace stitcher {

// Evens out the brightness of the two belts with one offset per row of a reduced belt. The grids
// built here list, for each such row, the rectangles of nearby rows where the mask is set.
// adjustIntensityOfInputImage shrinks both belts by the same rate, compares their trimmed means
// over these rectangles and adds the differences to the belt that is darker overall. The grids
// must therefore come from the same belt height and rate as the images.
void SeamlessBlenderImpl::initGridsForBeltIntensityAdjust(const cv::Mat& mask,
                                                          std::vector<std::vector<cv::Rect>>& grids) const {
  const float rate = beltIntensityAdjustRate;
  const int hs = static_cast<int>(static_cast<float>(beltHeight) * rate);
  const int ws = static_cast<int>(static_cast<float>(narrowBeltRect.width) * rate);
  grids.assign(std::max(hs, 0), {});
  std::vector<cv::Vec2i> ranges(std::max(hs, 0), cv::Vec2i(0, ws));
  if (mask.data && mask.total() > 0 && hs > 0 && ws > 0) {
    cv::Mat small;
    cv::resize(mask, small, cv::Size(ws, hs), 0, 0, cv::INTER_LINEAR);
    for (int i = 0; i < hs; ++i) {
      const uint8_t* row = small.ptr<uint8_t>(i);
      int s = -1, e = -1;
      for (int x = 0; x < ws; ++x)
        if (row[x] != 0) {
          s = x;
          break;
        }
      for (int x = ws - 1; x >= 0; --x)
        if (row[x] != 0) {
          e = x;
          break;
        }
      // A row without mask shrinks to the middle column. Start and end are then equal, so each
      // interval containing this row gets no width and is not measured.
      if (s < 0) s = e = ws / 2;
      ranges[i] = cv::Vec2i(s, e);
    }
  }
  // Keeps the measurement to about the middle two thirds: a width of 90 gives columns 15 to 75.
  const int lo = ws / 2 - ws / 3, hi = ws / 2 + ws / 3;
  cv::parallel_for_(cv::Range(0, std::max(hs, 0)), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      std::vector<cv::Vec2i> intervals;
      // The window covers rows i - 4 to i + 3 and wraps round, as the belt's ends meet. With 1620
      // rows, row 1 takes 1617 to 1619 and 0 to 4, eight rows in all.
      if (i - 4 < 0) intervals.emplace_back(hs + i - 4, hs);
      if (i + 4 > hs) intervals.emplace_back(0, i + 4 - hs);
      intervals.emplace_back(std::max(i - 4, 0), std::min(i + 4, hs));
      for (const auto& iv : intervals) {
        const int g = iv[0], h = iv[1];
        int s = std::numeric_limits<int>::min(), e = std::numeric_limits<int>::max();
        // Intersects the row ranges, so a column counts only if it lies within the range of every
        // row in the interval.
        for (int r = g; r < h; ++r) {
          s = std::max(s, ranges[r][0]);
          e = std::min(e, ranges[r][1]);
        }
        if (s > e) s = e = ws / 2;
        const int x = std::max(s, lo);
        // The width can be zero or negative when the range misses the middle part; calcRectMeanVal
        // skips such a rectangle.
        grids[i].emplace_back(x, g, std::min(e, hi) - x, h - g);
      }
    }
  });
}

float SeamlessBlenderImpl::calcRectMeanVal(const cv::Mat& image, const std::vector<cv::Rect>& rects) {
  if (image.channels() > 1) return 0.f;
  cv::Mat hist;
  long n = 0;
  const cv::Rect whole(0, 0, image.cols, image.rows);
  for (const cv::Rect& r : rects) {
    if (r.width * r.height > 0 && (r & whole) == r) {
      const cv::Mat part = image(r);
      const int channel = 0, bins = 256;
      const float range[] = {0.f, 256.f};
      const float* ranges[] = {range};
      // The last argument is false for the first rectangle and true afterwards, so the counts of
      // all rectangles add up in one histogram.
      cv::calcHist(&part, 1, &channel, cv::Mat(), hist, 1, &bins, ranges, true, !hist.empty());
      n += r.area();
    } else {
      LLogMessage("SeamlessBlenderImpl", "calcRectMeanVal", __LINE__, 3).self()
          << "rect is out of range: rects[i].area=" << r.width * r.height << ", rects: " << r.x << " " << r.y << " "
          << r.width << " " << r.height;
    }
  }
  if (n == 0) return 0.f;
  const int lo = static_cast<int>(0.25 * static_cast<double>(n));
  const int hi = static_cast<int>(0.75 * static_cast<double>(n));
  int c = 0, t = 0;
  float sum = 0.f;
  for (int j = 0; j < 256; ++j) {
    const float count = hist.at<float>(j);
    c = static_cast<int>(static_cast<float>(c) + count);
    int b = 0;
    // Counts only pixels between the quarter marks, so outliers have no weight. For eight pixels,
    // three of 10, four of 20 and one of 200, the marks are 2 and 6: one 10 and three 20s remain,
    // and the mean is 70 / 4 = 17.5.
    if (lo <= c && c <= hi) {
      b = c - lo - t;
    } else if (c > hi && static_cast<float>(c) - count <= static_cast<float>(hi)) {
      b = hi - lo - t;
    }
    sum += static_cast<float>(j * b);
    t += b;
  }
  return t > 0 ? sum / static_cast<float>(t) : sum;
}

void SeamlessBlenderImpl::adjustIntensityOfInputImage(cv::Mat& left, cv::Mat& right,
                                                      const std::vector<std::vector<cv::Rect>>& grids) const {
  const float rate = beltIntensityAdjustRate;
  const int hs = static_cast<int>(static_cast<float>(left.rows) * rate);
  // Without one grid per reduced row the offsets cannot be assigned, so both belts stay unchanged.
  if (static_cast<int>(grids.size()) != hs) {
    LLogMessage("SeamlessBlenderImpl", "adjustIntensityOfInputImage", __LINE__, 3).self()
        << "grids.size() != small_h, grids.size()=" << grids.size() << ", small_h=" << hs;
    return;
  }
  const int ws = static_cast<int>(static_cast<float>(left.cols) * rate);
  // Under two rows nothing is measured.
  if (hs <= 0 || ws <= 0) return;
  cv::Mat smallLeft, smallRight;
  cv::resize(left, smallLeft, cv::Size(ws, hs), 0, 0, cv::INTER_LINEAR);
  cv::resize(right, smallRight, cv::Size(ws, hs), 0, 0, cv::INTER_LINEAR);
  cv::Mat offsetImage(hs, ws, CV_32FC1, cv::Scalar(1.0));
  std::vector<float> offsets(hs, 1.f);
  // Each offset is left minus right. A row without usable rectangles gives 0 on both sides and so
  // gets no change.
  cv::parallel_for_(cv::Range(0, hs), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i)
      offsets[i] = calcRectMeanVal(smallLeft, grids[i]) - calcRectMeanVal(smallRight, grids[i]);
  });
  float sum = 0.f;
  for (float o : offsets) sum += o;
  const float m = sum / static_cast<float>(hs);
  // One belt is chosen for the whole seam by the mean offset. With offsets 6 and -2 the mean is 2,
  // so the right belt gets 6 added in one row and 2 taken away in the other.
  const bool liftRight = m > 0;
  for (int i = 0; i < hs; ++i) offsetImage.row(i).setTo(liftRight ? offsets[i] : -offsets[i]);
  cv::Mat& target = liftRight ? right : left;
  cv::Mat full, sum32;
  // Linear scaling back to full size also blends the offsets of neighbouring rows, which avoids
  // hard steps.
  cv::resize(offsetImage, full, target.size(), 0, 0, cv::INTER_LINEAR);
  target.convertTo(sum32, CV_32F);
  sum32 += full;
  cv::Mat adjusted;
  // The sum is kept in float until here, and this conversion rounds and clamps: 250 plus 10
  // becomes 255 and does not wrap.
  sum32.convertTo(adjusted, CV_8U);
  target = adjusted;
}

}  // namespace stitcher
}  // namespace zor
