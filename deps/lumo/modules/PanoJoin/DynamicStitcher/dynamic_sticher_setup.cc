// Set-up of the dynamic stitcher: block sizes, grids, per-row regions and
// state, block matchers, and the parameter setters.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dynamic_sticher.h"
#include "llog.h"

namespace zor {

namespace {

// Prepares the state that the frame pass relies on. Init checks the sizes, derives the block
// geometry, finds the usable columns of each block row from the lens maps or masks, and has a
// BlockMatcher build the grids from them. It then sizes the per-row state and creates one matcher,
// or two when a hi-res belt size is given. Lens type, occlusion region and black-area masks are
// read during Init and must be set before it. Row limits and excluded ranges must be set after it,
// because Init resets them.
constexpr int kOccludedLensType = 33;

// Per-row first columns of the right image and last columns of the left
// image at half resolution, reduced to the block rows.
void RegionsFromEnds(const std::vector<int>& leftEnd, const std::vector<int>& rightStart, int C, int rowCount,
                     int rowStep, int blockHeight, int beltWidth, std::vector<cv::Rect>& templRegions,
                     std::vector<cv::Rect>& searchRegions) {
  const int R = static_cast<int>(leftEnd.size());
  // Converts belt pixels to half-resolution map pixels, for rows as well as columns. A 60 wide
  // belt with a 60 wide map gives 30 / 60 = 0.5.
  const float g = static_cast<float>(C) / beltWidth;
  for (int r = 0; r < rowCount; ++r) {
    const int y0 = r * rowStep;
    const int a = static_cast<int>(y0 * g);
    // With g 0.5, rowStep 17 and blockHeight 35, row 1 covers map rows 8 to 25. The clamp stops
    // the last blocks from reading past the map.
    const int b = std::min(static_cast<int>((y0 + blockHeight) * g) - 1, R - 1);
    int L = C, S = 0;
    for (int y = a; y <= b; ++y) {
      // A block needs columns usable in all its map rows, hence the smallest end and the largest
      // start. At g 0.5 an end of 25 gives a template width of 51, and a start of 4 gives a search
      // region from column 8.
      L = std::min(L, leftEnd[y]);
      S = std::max(S, rightStart[y]);
    }
    templRegions[r] = cv::Rect(0, y0, static_cast<int>(L / g) + 1, blockHeight);
    const int s = static_cast<int>(S / g);
    searchRegions[r] = cv::Rect(s, y0, beltWidth - s, blockHeight);
  }
}

// Both coordinates must lie strictly inside 0 to 1 with a small margin at the top; zero and NaN
// fail.
bool InLens(const cv::Vec2f& p) {
  return p[0] > 1e-8 && p[0] < 1 - 0.001 && p[1] > 1e-8 && p[1] < 1 - 0.001;
}

// A jump of 0.1 or more to the neighbour, such as from 0.95 to 0, disqualifies a column as the
// edge of the usable area.
bool Near(const cv::Vec2f& p, const cv::Vec2f& q) {
  return std::fabs(static_cast<double>(p[0]) - q[0]) < 0.1 && std::fabs(static_cast<double>(p[1]) - q[1]) < 0.1;
}

}  // namespace

void DynamicSticher::Init(const cv::Mat& leftMap, const cv::Mat& rightMap, int disabled, int period,
                          std::string offset, bool exactFit, bool keepSmall, bool staticDetection, bool blur,
                          int width, int height, int hiResWidth, int hiResHeight, int rows, int cols, float angle) {
  // A repeated Init starts from nothing.
  templBlockGrid.clear();
  searchBlockGrid.clear();
  rowTemplRegions.clear();
  rowSearchRegions.clear();
  blockMatchers.clear();
  excludedRanges.clear();
  excludedRows.clear();
  excludedRowFlags.clear();
  disRegions.clear();
  recalcRanges.clear();
  recalcSeeds.clear();
  multiRes = false;
  maxDisX = -1.f;
  frameCount = 0;
  // Stays false on the early return below, so Run skips matching instead of using the matchers
  // just cleared.
  initOk = false;

  // Blocks overlap by half, so the rows span about rows + 1 half blocks. A height of 1080 with 60
  // rows gives 2160 / 61 = 35, a rowStep of 17 and a last block ending at 59 * 17 + 35 = 1038.
  const int blockH = rows >= 1 ? (2 * height) / (rows + 1) : 0;
  // These tests keep blockWidth and rowStep at 1 or more, and the negated comparison also rejects
  // a NaN angle, by which later limits are divided.
  if (rows < 1 || cols < 1 || width < cols || blockH / 2 < 1 || !(angle > 0)) {
    LOG(3) << "DynamicSticher::Init: invalid parameters rowCount " << rows << ", colCount " << cols
           << ", beltWidth " << width << ", beltHeight " << height << ", pixelAngle " << angle;
    return;
  }

  beltWidth = width;
  beltHeight = height;
  hiResBeltWidth = hiResWidth;
  hiResBeltHeight = hiResHeight;
  rowCount = rows;
  colCount = cols;
  blockWidth = beltWidth / colCount;
  blockHeight = blockH;
  rowStep = blockHeight / 2;
  searchWidth = beltWidth;
  searchHeight = static_cast<int>(blockHeight * 1.5);
  matchingDisabled = disabled;
  recalcPeriod = period;
  exactBlockFit = exactFit;
  keepSmallDisRegions = keepSmall;
  staticDetectionEnabled = staticDetection;
  blurEnabled = blur;
  pixelAngle = angle;
  // A pixel length that grows as pixelAngle shrinks: an angle of 0.1 gives 3.7 * 1.414, about
  // 5.23.
  minDisNormForAngle = (0.37f / pixelAngle) * 1.414f;

  // The row regions must exist before the grids are built from them. Without a left map the stored
  // masks decide, and if those are empty too the rows span the full belt.
  if (!leftMap.empty())
    InitNoBlackArea(leftMap, rightMap);
  else
    InitNoBlackAreaUsingMask(blackAreaMaskLeft, blackAreaMaskRight);

  // Grids by the block matcher's own rule, from the row regions.
  auto coarse = std::make_shared<dynamic_stitcher::BlockMatcher>();
  coarse->beltWidth = beltWidth;
  coarse->beltHeight = beltHeight;
  coarse->rowCount = rowCount;
  coarse->colCount = colCount;
  coarse->blockWidth = blockWidth;
  coarse->blockHeight = blockHeight;
  coarse->rowStep = rowStep;
  coarse->searchWidth = searchWidth;
  coarse->searchHeight = searchHeight;
  coarse->addRightEdgeBlock = addRightEdgeBlock;
  coarse->ConstructBlockGrid(exactBlockFit, rowTemplRegions, rowSearchRegions);
  templBlockGrid = coarse->templBlockGrid;
  searchBlockGrid = coarse->searchBlockGrid;
  // The grid builder can settle on another column count, so validBoxFlags and the matchers below
  // must use the value read back here.
  colCount = coarse->colCount;

  rowInvalidFlags.assign(rowCount, false);
  prevRowInvalidFlags.assign(rowCount, false);
  staticRowFlags.assign(rowCount, false);
  finalMatches.assign(rowCount, {});
  statusBuffs.assign(rowCount, {});
  possibleMatches.assign(rowCount, {});
  winnerMatches.assign(rowCount, {});
  aveRowDis.assign(rowCount, cv::Vec2f(0, 0));
  prevAveRowDis.assign(rowCount, cv::Vec2f(0, 0));
  validBoxFlags.assign(rowCount, std::vector<bool>(colCount, true));
  // A negative limit marks a row without a limit of its own; SetMaxDisNorm relies on this to find
  // the rows it may fill.
  rowTanAngleThres.assign(rowCount, -1.f);
  rowDisNormThres.assign(rowCount, -1.f);

  if (maxDisX < 0) maxDisX = 1.111f / pixelAngle;

  auto matcher = std::make_shared<dynamic_stitcher::BlockMatcher>();
  blockMatchers.push_back(matcher);
  matcher->SetBlockGrid(templBlockGrid, searchBlockGrid);
  matcher->Init(beltWidth, beltHeight, rowCount, colCount, minDisNormForAngle, maxDisX, pixelAngle, false, {}, {});

  // The second matcher needs both sizes; without it there is no refinement.
  if (hiResBeltWidth > 0 && hiResBeltHeight > 0) {
    multiRes = true;
    auto fine = std::make_shared<dynamic_stitcher::BlockMatcher>();
    blockMatchers.push_back(fine);
    const float sx = static_cast<float>(hiResBeltWidth / beltWidth);
    const float sy = static_cast<float>(hiResBeltHeight / beltHeight);
    std::vector<std::vector<cv::Rect>> templScaled, searchScaled;
    ResizeBlockGrids(templBlockGrid, templScaled, sx, sy);
    ResizeBlockGrids(searchBlockGrid, searchScaled, sx, sy);
    fine->SetBlockGrid(templScaled, searchScaled);
    // Lengths in pixels grow with the belt while the angle per pixel shrinks. At a factor of 3, a
    // limit of 5 becomes 15 and a pixelAngle of 0.1 becomes about 0.033.
    fine->Init(hiResBeltWidth, hiResBeltHeight, rowCount, colCount, minDisNormForAngle * sy, maxDisX * sy,
               pixelAngle / sy, false, {}, {});
  }
  offsetString = offset;
  // Set last, once the grids, row state and matchers that Run depends on are all in place.
  initOk = true;
}

void DynamicSticher::FullWidthRows() {
  for (int r = 0; r < rowCount; ++r)
    rowTemplRegions[r] = rowSearchRegions[r] = cv::Rect(0, r * rowStep, beltWidth, blockHeight);
}

void DynamicSticher::InitNoBlackArea(const cv::Mat& leftMap, const cv::Mat& rightMap) {
  rowTemplRegions.resize(rowCount);
  rowSearchRegions.resize(rowCount);
  // Both maps must be two-channel float maps of one size to be read together.
  const bool usable = !leftMap.empty() && !rightMap.empty() && leftMap.type() == CV_32FC2 &&
                      rightMap.type() == CV_32FC2 && leftMap.size() == rightMap.size();
  if (!usable) {
    FullWidthRows();
  } else {
    cv::Mat left, right;
    cv::resize(leftMap, left, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    cv::resize(rightMap, right, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    const int R = left.rows, C = left.cols;
    std::vector<int> leftEnd(R, 0), rightStart(R, 0);
    for (int y = 0; y < R; ++y) {
      const cv::Vec2f* l = left.ptr<cv::Vec2f>(y);
      // Searches inwards from the right for the last usable column. A row without one keeps 0, and
      // through the minimum in RegionsFromEnds that narrows the template region of each block
      // covering it to one column.
      for (int c = C - 1; c >= 2; --c)
        if (Near(l[c], l[c - 1]) && InLens(l[c])) {
          leftEnd[y] = c;
          break;
        }
      const cv::Vec2f* rp = right.ptr<cv::Vec2f>(y);
      // The mirrored search for the first usable column stops at C - 2 because each test reads the
      // right-hand neighbour.
      for (int c = 0; c <= C - 2; ++c)
        if (Near(rp[c], rp[c + 1]) && InLens(rp[c])) {
          rightStart[y] = c;
          break;
        }
    }
    RegionsFromEnds(leftEnd, rightStart, C, rowCount, rowStep, blockHeight, beltWidth, rowTemplRegions,
                    rowSearchRegions);
  }

  // For this lens type the belt edges next to the occlusion are withheld from matching as well.
  const int w = occlusionRegion.width;
  if (lensType != kOccludedLensType || w == 0) return;
  for (int r = 0; r < rowCount; ++r) {
    cv::Rect& t = rowTemplRegions[r];
    cv::Rect& s = rowSearchRegions[r];
    // Rows that merely touch the occlusion vertically are skipped, as the intervals are half open.
    if (t.y >= occlusionRegion.y + occlusionRegion.height || occlusionRegion.y >= t.y + t.height) continue;
    // With a 60 wide belt and an occlusion width of 10, templates end before column 50 and
    // searches start at column 10 or later.
    if (t.x + t.width > beltWidth - w) t.width = beltWidth - w - t.x;
    if (s.x < w) s = cv::Rect(w, s.y, beltWidth - w, s.height);
  }
}

void DynamicSticher::InitNoBlackAreaUsingMask(const cv::Mat& leftMask, const cv::Mat& rightMask) {
  rowTemplRegions.resize(rowCount);
  rowSearchRegions.resize(rowCount);
  const bool usable = !leftMask.empty() && !rightMask.empty() && leftMask.type() == CV_8UC1 &&
                      rightMask.type() == CV_8UC1 && leftMask.size() == rightMask.size();
  if (!usable) {
    FullWidthRows();
    return;
  }
  cv::Mat left, right;
  cv::resize(leftMask, left, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  cv::resize(rightMask, right, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  const int R = left.rows, C = left.cols;
  std::vector<int> leftEnd(R, 0), rightStart(R, 0);
  for (int y = 0; y < R; ++y) {
    const uchar* l = left.ptr<uchar>(y);
    // Zero marks a usable pixel here. Scaling down blends neighbours, so a pixel mixing 0 and 255
    // is no longer zero and the black area wins at its border.
    for (int c = C - 1; c >= 0; --c)
      if (l[c] == 0) {
        leftEnd[y] = c;
        break;
      }
    const uchar* rp = right.ptr<uchar>(y);
    for (int c = 0; c < C; ++c)
      if (rp[c] == 0) {
        rightStart[y] = c;
        break;
      }
  }
  RegionsFromEnds(leftEnd, rightStart, C, rowCount, rowStep, blockHeight, beltWidth, rowTemplRegions,
                  rowSearchRegions);
}

void DynamicSticher::ResizeBlockGrids(const std::vector<std::vector<cv::Rect>>& src,
                                      std::vector<std::vector<cv::Rect>>& dst, float sx, float sy) {
  // Clears dst before src is read, so the two must not be the same object.
  dst.assign(src.size(), {});
  for (size_t i = 0; i < src.size(); ++i)
    for (const cv::Rect& r : src[i])
      dst[i].emplace_back(static_cast<int>(r.x * sx), static_cast<int>(r.y * sy), static_cast<int>(r.width * sx),
                          static_cast<int>(r.height * sy));
}

void DynamicSticher::Reset() {
  // Sends the next matching run down the full matching path. The static flags are cleared below as
  // well, so that run rebuilds all rows that are not excluded.
  frameCount = 0;
  // The coarse flow has a tenth of the size in each direction: 1080 by 60 gives 108 by 6.
  const int R = flowLeft.rows / 10, C = flowLeft.cols / 10;
  if (coarseFlow.rows != R || coarseFlow.cols != C) coarseFlow.create(R, C);
  coarseFlow.setTo(cv::Vec2f(0, 0));
  possibleMatches.assign(rowCount, {});
  winnerMatches.assign(rowCount, {});
  ClearRowFlags();
}

void DynamicSticher::CalcExcludedRowsFromExcludedRanges(const std::vector<cv::Vec<int, 2>>& ranges,
                                                        std::vector<int>& rows) {
  // Before a successful Init rowStep is 0 and would be a divisor, so no rows are added.
  if (rowStep < 1) return;
  for (const cv::Vec<int, 2>& range : ranges) {
    // Picks rows whose block centre, k * rowStep + blockHeight / 2, lies in the range, ends
    // included. With rowStep 17 and blockHeight 35, the range 100 to 200 gives rows 5 to 10, whose
    // centres run from 102.5 to 187.5.
    const int first = std::max(0, static_cast<int>(std::ceil((range[0] - 0.5 * blockHeight) / rowStep)));
    const int end = std::min(rowCount, static_cast<int>(std::floor((range[1] - 0.5 * blockHeight) / rowStep)) + 1);
    for (int k = first; k < end; ++k) rows.push_back(k);
  }
}

void DynamicSticher::SetExcludedRange(const std::vector<cv::Vec<int, 2>>& ranges) {
  excludedRanges = ranges;
  CalcExcludedRowsFromExcludedRanges(excludedRanges, excludedRows);
}

void DynamicSticher::UpdatePreSettedValidBoxFlags() {
  if (templBlockGrid.empty()) return;
  // Starts again from all boxes valid, so a box removed from presetInvalidBoxes becomes valid
  // again. Boxes are given as row, then column, and those outside the grid are ignored.
  validBoxFlags.assign(rowCount, std::vector<bool>(colCount, true));
  for (const auto& box : presetInvalidBoxes)
    if (box.first >= 0 && box.first < rowCount && box.second >= 0 && box.second < colCount)
      validBoxFlags[box.first][box.second] = false;
}

namespace {

void StoreRowLimits(const std::vector<cv::Vec2f>& limits, std::vector<float>& rows) {
  for (const cv::Vec2f& l : limits) {
    // Each entry holds a row index and its limit. The range is tested while the index is still a
    // float, since converting NaN or a huge value to an integer is undefined. An index of 2.9 sets
    // row 2, and a later entry for the same row wins.
    const float index = std::trunc(l[0]);
    if (index >= 0 && index < static_cast<float>(rows.size())) rows[static_cast<size_t>(index)] = l[1];
  }
}

}  // namespace

void DynamicSticher::SetRowTanAngleThres(const std::vector<cv::Vec2f>& limits) {
  StoreRowLimits(limits, rowTanAngleThres);
  for (auto& m : blockMatchers) m->SetRowTanAngleThres(rowTanAngleThres);
}

void DynamicSticher::SetRowDisNormThres(const std::vector<cv::Vec2f>& limits) {
  StoreRowLimits(limits, rowDisNormThres);
  for (auto& m : blockMatchers) m->SetRowDisNormThres(rowDisNormThres);
}

void DynamicSticher::SetMaxDisNorm(float value) {
  maxDisNorm = value;
  // Fills only rows still without a limit: limits of -1 and 5 with a value of 8 become 8 and 5.
  // Rows filled this way then count as set, so a later call leaves them as they are.
  for (float& t : rowDisNormThres)
    if (t < 0) t = maxDisNorm;
  for (auto& m : blockMatchers) m->SetRowDisNormThres(rowDisNormThres);
}

void DynamicSticher::GetTemplateBlockGrids(std::vector<std::vector<cv::Rect>>& out, int& cols, int& rows) const {
  out = templBlockGrid;
  cols = colCount;
  rows = rowCount;
}

}  // namespace zor
