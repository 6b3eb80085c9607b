/*
 * Estimates motion between two images block by block. The constructor chooses the grid and pyramid
 * depth and builds the stages: super, which supplies the images to search, analysis, which
 * searches them, and optionally recalculation, which is built on the analysis and has its own
 * overlap. ComputeFlow runs the last stage present and can turn its integer vectors into a float
 * field. The vectors and super images are members reused between calls.
 */
#include "block_flow.h"

#include <opencv2/imgproc.hpp>

#include "analyse.h"
#include "llog.h"
#include "recalculate.h"
#include "super.h"

namespace lumo {

namespace {

// Neighbouring blocks start step pixels apart: width 64, size 16 and overlap 8 give (64 - 8) / 8 =
// 7 blocks. An overlap that leaves no step gives no blocks instead of a division by zero.
void Grid(int width, int height, int block_size, int overlap, int* blocks_x, int* blocks_y) {
  const int step = block_size - overlap;
  *blocks_x = step > 0 ? (width - overlap) / step : 0;
  *blocks_y = step > 0 ? (height - overlap) / step : 0;
}

}  // namespace

BlockFlow::BlockFlow(int width, int height, bool chroma, int block_size, int overlap, bool recalculate,
                     int recalculation_overlap, int sad_threshold, int pel)
    : chroma(chroma),
      width(width),
      height(height),
      block_width(block_size),
      block_height(block_size),
      overlap_x(overlap),
      overlap_y(overlap),
      pel(pel),
      sad_threshold(sad_threshold) {
  Grid(width, height, block_size, overlap, &blocks_x, &blocks_y);
  const int step = block_size - overlap;
  if (blocks_x > 0 && step > 0) {
    const int w = blocks_x * step + overlap, h = blocks_y * step + overlap;
    // Levels are added while the halved block area still holds a block on both axes: a covered
    // 64x64 with size 16 and overlap 8 leaves 32 (3 blocks), 16 (1) and 8 (0), so the count stops
    // at 3. The cap keeps the shift within an int.
    while (level_count < 31 && ((h >> level_count) - overlap) / step > 0 && ((w >> level_count) - overlap) / step > 0)
      ++level_count;
  }
  // Fixed search settings: hexagon refinement, lambda 1000, bad SAD 10000 over a range of 24.
  auto build_analysis = [&](int analysis_overlap) {
    analysis = std::make_shared<block_flow::Analyse>(super, block_size, block_size, analysis_overlap,
                                                     analysis_overlap, chroma, 0, false, 0, 4, 2, 0, 1000, 1200, 1,
                                                     true, 50, 50, 0, 10000, 24);
  };
  // super must be assigned before build_analysis runs, because the lambda hands its current value
  // to the analysis stage.
  if (!recalculate) {
    super = std::make_shared<block_flow::Super>(width, height, chroma, overlap, overlap, level_count, pel, 2);
    build_analysis(overlap);
  } else {
    super = std::make_shared<block_flow::Super>(width, height, chroma, 0, 0, level_count, pel, 2);
    build_analysis(0);
    // The output now comes from the second stage, so the grid fields are recomputed for its
    // overlap; the first search runs without any.
    overlap_x = overlap_y = recalculation_overlap;
    Grid(width, height, block_size, recalculation_overlap, &blocks_x, &blocks_y);
    recalculation = std::make_shared<block_flow::Recalculate>(analysis, sad_threshold, block_size, block_size,
                                                              recalculation_overlap, recalculation_overlap, 1, 4, 2,
                                                              1000, 50, 0, 1200);
  }
}

BlockFlow::~BlockFlow() = default;

// Returns true when the image is unusable, so callers stop on true. With chroma the image is 3/2
// as tall: height 480 needs 720 rows.
bool BlockFlow::InputValid(const cv::Mat& image) const {
  const int rows = chroma ? height * 3 / 2 : height;
  // With chroma the planes must be packed, which a view into a wider image is not.
  if (image.data && image.total() != 0 && image.dims > 0 && image.cols == width && image.rows == rows &&
      image.channels() == 1 && (!chroma || image.step1() == static_cast<size_t>(image.cols)))
    return false;
  LOG(3) << "blockflow: input image error";
  return true;
}

void BlockFlow::GetSuperImages(const cv::Mat& image, std::vector<cv::Mat>& super_images) {
  if (InputValid(image)) return;
  super->GetFrame(image, super_images);
}

void BlockFlow::ComputeFlow(const std::vector<cv::Mat>& super_a, const std::vector<cv::Mat>& super_b, cv::Mat& flow,
                            bool to_flow, bool resize) {
  // Every search leaves a new matrix; a refused one (logged by the stage) leaves the old one,
  // and then the output stays as it was.
  const unsigned char* before = motion_vectors.data;
  if (recalculation)
    recalculation->GetFrameSuper(super_a, super_b, motion_vectors);
  else
    analysis->GetFrameSuper(super_a, super_b, motion_vectors);
  if (motion_vectors.empty() || motion_vectors.data == before) return;
  if (!to_flow) {
    motion_vectors.copyTo(flow);
    return;
  }
  if (flow.rows != motion_vectors.rows || flow.cols != motion_vectors.cols || flow.type() != CV_32FC2 || !flow.data)
    flow = cv::Mat(motion_vectors.rows, motion_vectors.cols, CV_32FC2);
  const float p = static_cast<float>(pel);
  for (int r = 0; r < motion_vectors.rows; ++r) {
    const cv::Vec3i* v = motion_vectors.ptr<cv::Vec3i>(r);
    cv::Vec2f* f = flow.ptr<cv::Vec2f>(r);
    // Dividing by pel turns the integer vectors into pixels: with pel 2, a component of 5 becomes
    // 2.5. The third component is dropped.
    for (int c = 0; c < motion_vectors.cols; ++c) f[c] = cv::Vec2f(float(v[c][0]) / p, float(v[c][1]) / p);
  }
  // The field has one vector per block; the vectors are already in pixels, so enlarging it
  // interpolates them without scaling.
  if (resize) cv::resize(flow, flow, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
}

void BlockFlow::ComputeFlow(const cv::Mat& image_a, const cv::Mat& image_b, cv::Mat& flow, bool to_flow,
                            bool resize) {
  if (InputValid(image_a) || InputValid(image_b)) return;
  super->GetFrame(image_a, super_images_a);
  super->GetFrame(image_b, super_images_b);
  ComputeFlow(super_images_a, super_images_b, flow, to_flow, resize);
}

}  // namespace lumo
