/*
 * Measures, per block row, how far the content of a template belt is shifted in a search belt,
 * using normalised correlation. Init comes first and sets up sizes, grids and one matcher per
 * task; a grid given to SetBlockGrid has to be there before it. Match spreads rows over tasks:
 * CoarseBlockMatching leaves correlation maps and best shifts per block, and CalcPossibleMatches
 * joins agreeing neighbours into candidates. MatchWithHint instead refines one known rectangle per
 * row, taken from SetHintMatches. Tasks share the images but write to separate rows, so they need
 * no locks.
 */
#include "block_matcher.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/task_group.h>

namespace zor {
namespace dynamic_stitcher {

namespace {

// Applies both to a block that starts a chain and to neighbours that join it.
constexpr float kSeedScore = 0.8f;
constexpr float kSeedRichness = 5.0f;

// rect clipped to [0, w) x [0, h); an empty clip is (0, 0, 0, 0).
cv::Rect ClipTo(const cv::Rect& rect, int w, int h) {
  const cv::Rect r = rect & cv::Rect(0, 0, w, h);
  return r.empty() ? cv::Rect() : r;
}

float Length(float x, float y) { return static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y))); }

// One block of a chain, with the shift found near the seed's shift and the correlation there.
struct ChainMember {
  int block;
  float dx, dy, value;
};

}  // namespace

void BlockMatcher::Init(int width, int height, int rows, int cols, float minDisNorm, float maxDx, float angle,
                        bool wholeBlocks, const std::vector<cv::Rect>& rowValidRects,
                        const std::vector<cv::Rect>& rowSearchStarts) {
  beltWidth = width;
  beltHeight = height;
  rowCount = rows;
  colCount = cols;
  minDisNormForAngle = minDisNorm;
  maxDisX = maxDx;
  // A grid set beforehand with the right number of rows is kept, and the block size is read from
  // its first non-empty row. Otherwise the grid is built here.
  if (static_cast<int>(templBlockGrid.size()) != rowCount || searchBlockGrid.size() != templBlockGrid.size()) {
    blockWidth = colCount > 0 ? beltWidth / colCount : 0;
    // Rows overlap by half a block, so rows blocks span (rows + 1) / 2 block heights. A belt of
    // 900 with 17 rows gives height 100, step 50 and a last row covering 800..900.
    blockHeight = (2 * beltHeight) / (rowCount + 1);
    rowStep = blockHeight / 2;
    searchWidth = beltWidth;
    searchHeight = static_cast<int>(blockHeight * 1.5);
    ConstructBlockGrid(wholeBlocks, rowValidRects, rowSearchStarts);
  } else {
    for (const auto& row : templBlockGrid) {
      if (row.empty()) continue;
      blockWidth = row[0].width;
      blockHeight = row[0].height;
      break;
    }
    rowStep = blockHeight / 2;
    searchWidth = beltWidth;
    searchHeight = static_cast<int>(blockHeight * 1.5);
  }
  // resize keeps entries already present, so flags and limits set before Init survive. A limit of
  // -1 means none, as CalcPossibleMatches tests for >= 0. colCount already includes the extra
  // right-edge block at this point.
  validBoxFlags.resize(rowCount, std::vector<bool>(colCount, true));
  rowTanAngleThres.resize(rowCount, -1.0f);
  rowDisNormThres.resize(rowCount, -1.0f);
  coarseMatches.assign(rowCount, std::vector<CoarseMatch>(colCount));
  possibleMatches.resize(rowCount);
  pixelAngle = angle;
  for (int k = 0; k < threadCount; ++k) matchers.push_back(std::make_shared<myMatchTemplate>());
  texRichnessThres = 5.0f;
}

void BlockMatcher::ConstructBlockGrid(bool wholeBlocks, const std::vector<cv::Rect>& rowValidRects,
                                      const std::vector<cv::Rect>& rowSearchStarts) {
  templBlockGrid.assign(rowCount, {});
  searchBlockGrid.assign(rowCount, {});
  for (int i = 0; i < rowCount; ++i) {
    // Rows without an entry in the lists use the whole width.
    const int e = i < static_cast<int>(rowValidRects.size()) ? rowValidRects[i].x + rowValidRects[i].width : beltWidth;
    for (int j = 0; j < colCount; ++j) {
      // wholeBlocks demands that a block ends inside the valid width; otherwise it only has to
      // start there. With blocks of 100 and e = 250 the first keeps two blocks, the second three.
      const int reach = wholeBlocks ? blockWidth * (j + 1) : blockWidth * j;
      if (reach <= e) templBlockGrid[i].emplace_back(j * blockWidth, i * rowStep, blockWidth, blockHeight);
    }
    // Where the valid area comes within 2 pixels of the belt's edge, one more block is set flush
    // with that edge; it may overlap the one before.
    if (addRightEdgeBlock && beltWidth - e <= 2)
      templBlockGrid[i].emplace_back(beltWidth - blockWidth, i * rowStep, blockWidth, blockHeight);
  }
  // Has to follow the loop above, which counts regular columns only. Rows without the extra block
  // then hold fewer blocks than colCount, so users of the grid check the row's own size.
  if (addRightEdgeBlock) ++colCount;
  for (int i = 0; i < rowCount; ++i) {
    const int start = i < static_cast<int>(rowSearchStarts.size()) ? rowSearchStarts[i].x : 0;
    for (const cv::Rect& t : templBlockGrid[i]) {
      const int x0 = std::max(start, 0);
      const int x1 = std::min(beltWidth, x0 + searchWidth);
      // The window is half a block taller than the block and centred on it: for a block at y = 200
      // of height 100 it covers 175..325. In the first row the part above the belt is cut off.
      const int y0 = t.y - (searchHeight - blockHeight) / 2;
      const int y0c = std::max(y0, 0);
      const int y1 = std::min(beltHeight, y0 + searchHeight);
      cv::Rect s = (x1 - x0 <= 0 || y1 - y0c <= 0) ? cv::Rect() : cv::Rect(x0, y0c, x1 - x0, y1 - y0c);
      // The last window is moved up instead of being cut: with belt 900 and block 800..900 it
      // would be 775..900 and becomes 750..900.
      if (i == rowCount - 1 && s.height < searchHeight) {
        s.y = beltHeight - searchHeight;
        s.height = searchHeight;
      }
      searchBlockGrid[i].push_back(s);
    }
  }
}

void BlockMatcher::SetBlockGrid(const std::vector<std::vector<cv::Rect>>& templGrid,
                                const std::vector<std::vector<cv::Rect>>& searchGrid) {
  templBlockGrid = templGrid;
  searchBlockGrid = searchGrid;
}

// Hints have to end up in this belt's pixels, so sx and sy convert from the scale they were found
// at. Rectangles are truncated to whole pixels while shifts keep their fraction: at 0.5, x = 101
// becomes 50 and a shift of 7 becomes 3.5.
void BlockMatcher::SetHintMatches(const std::vector<std::vector<MatchedRect>>& hints, float sx, float sy) {
  hintMatches = hints;
  for (auto& row : hintMatches)
    for (MatchedRect& m : row) {
      m.rect = cv::Rect(static_cast<int>(m.rect.x * sx), static_cast<int>(m.rect.y * sy),
                        static_cast<int>(m.rect.width * sx), static_cast<int>(m.rect.height * sy));
      m.dis = cv::Vec2f(m.dis[0] * sx, m.dis[1] * sy);
    }
}

void BlockMatcher::SetImage(const cv::Mat& templ, const cv::Mat& search) {
  templImage = templ;
  searchImage = search;
}

// CalcPossibleMatches only appends, so candidates of earlier runs stay in possibleMatches until
// this empties them.
void BlockMatcher::ReMallocMatcheArray() {
  coarseMatches.assign(rowCount, std::vector<CoarseMatch>(colCount));
  possibleMatches.assign(rowCount, {});
}

std::vector<int> BlockMatcher::UnlockedRows() const {
  std::vector<int> rows;
  for (int r = 0; r < rowCount; ++r)
    if (r >= static_cast<int>(staticRowFlags.size()) || !staticRowFlags[r]) rows.push_back(r);
  // Rows beyond the end of staticRowFlags count as unlocked, so an empty list selects every row.
  return rows;
}

void BlockMatcher::Match(const cv::Mat& templ, const cv::Mat& search) { Match(templ, search, UnlockedRows()); }

// Rows outside the grid are ignored. A row should be listed once only, since two tasks could
// otherwise write its results at the same time.
void BlockMatcher::Match(const cv::Mat& templ, const cv::Mat& search, const std::vector<int>& rowList) {
  templImage = templ;
  searchImage = search;
  std::vector<int> rows;
  for (int r : rowList)
    if (r >= 0 && r < rowCount) rows.push_back(r);
  // A correlation map has one cell per placement of the block: width 1000 and block 100 give 901
  // columns.
  const cv::Size mapSize(std::max(searchWidth - blockWidth + 1, 0), std::max(searchHeight - blockHeight + 1, 0));
  std::vector<std::vector<cv::Mat>> taskMaps(threadCount);
  for (int k = 0; k < threadCount; ++k) {
    matchers[k]->setRemalocDFTFlag(true);
    for (int j = 0; j < colCount; ++j) taskMaps[k].emplace_back(mapSize, CV_32FC1);
  }
  const int n = static_cast<int>(rows.size());
  tbb::task_group group;
  for (int k = 0; k < threadCount; ++k) {
    group.run([this, k, n, &rows, &taskMaps] {
      const auto range = TaskRange(n, threadCount, k);
      std::vector<cv::Mat>& maps = taskMaps[k];
      for (int i = range.first; i < range.second; ++i) {
        CoarseBlockMatching(rows[i], maps, k);
        CalcPossibleMatches(rows[i], maps);
        for (cv::Mat& m : maps) {
          cv::Size whole;
          cv::Point ofs;
          m.locateROI(whole, ofs);
          // CoarseBlockMatching narrows each map to the block's own window. This widens the view
          // back to the whole buffer for the next row, and has to wait until CalcPossibleMatches
          // has read the narrowed view.
          m.adjustROI(ofs.y, whole.height - m.rows - ofs.y, ofs.x, whole.width - m.cols - ofs.x);
        }
      }
      matchers[k]->release();
    });
  }
  // The tasks hold references to the local rows and taskMaps, so the function may not return
  // before they finish.
  group.wait();
}

void BlockMatcher::CoarseBlockMatching(int r, std::vector<cv::Mat>& maps, int task) {
  const std::vector<cv::Rect>& templs = templBlockGrid[r];
  const std::vector<cv::Rect>& searches = searchBlockGrid[r];
  const int nBlocks = std::min<int>(static_cast<int>(templs.size()), static_cast<int>(maps.size()));
  std::vector<int> selected;
  for (int j = 0; j < nBlocks; ++j) {
    // A block without a richness entry counts as poor and is not matched, so blockTexRichness has
    // to be filled before Match.
    const bool rich = r < static_cast<int>(blockTexRichness.size()) &&
                      j < static_cast<int>(blockTexRichness[r].size()) && blockTexRichness[r][j] > texRichnessThres;
    const bool valid = r < static_cast<int>(validBoxFlags.size()) && j < static_cast<int>(validBoxFlags[r].size()) &&
                       validBoxFlags[r][j];
    if (rich && valid && j < static_cast<int>(searches.size()) && templs[j].width < searches[j].width)
      selected.push_back(j);
  }
  // The row's strip, clipped to the search image.
  cv::Rect strip;
  if (!selected.empty())
    strip = cv::Rect(0, searches[0].y, searchWidth, searchHeight) & cv::Rect(0, 0, searchImage.cols, searchImage.rows);
  // If the clipped strip cannot hold even one block, nothing is correlated and every block gets
  // the empty result below.
  if (strip.width < blockWidth || strip.height < blockHeight) selected.clear();

  std::vector<bool> done(maps.size(), false);
  if (!selected.empty()) {
    std::vector<cv::Rect> rects;
    std::vector<cv::Mat> results;
    for (int j : selected) {
      rects.push_back(templs[j]);
      results.push_back(maps[j]);
    }
    // All selected blocks of the row are correlated against one shared strip in a single run;
    // their own windows are cut out of the maps afterwards.
    matchers[task]->run(searchImage(strip), templImage, results, rects, cv::TM_CCOEFF_NORMED);
    for (size_t i = 0; i < selected.size(); ++i) {
      const int j = selected[i];
      const cv::Rect& t = templs[j];
      const cv::Rect& s = searches[j];
      maps[j] = results[i];
      // The strip starts at column 0 but at the window's top row, so only x needs an offset. A
      // window at x = 200 of width 800 and a block of 100 keep columns 200..900.
      const cv::Rect narrow = cv::Rect(s.x, 0, s.width - t.width + 1, s.height - t.height + 1) &
                              cv::Rect(0, 0, maps[j].cols, maps[j].rows);
      maps[j] = maps[j](narrow);
      CoarseMatch& cm = coarseMatches[r][j];
      if (narrow.empty()) {
        cm = CoarseMatch();
        continue;
      }
      double v = 0;
      cv::Point p;
      cv::minMaxLoc(maps[j], nullptr, &v, nullptr, &p);
      cm.center = cv::Vec2f(static_cast<float>(blockWidth / 2 + t.x), static_cast<float>(blockHeight / 2 + t.y));
      // Matched centre minus block centre. The peak is counted from the narrowed view, hence the +
      // s.x: a block at 300, window at 200 and peak at 112 give a shift of 12.
      cm.dis = cv::Vec2f(static_cast<float>(t.width / 2 + p.x + s.x) - cm.center[0],
                         static_cast<float>(t.height / 2 + p.y + s.y) - cm.center[1]);
      cm.score = static_cast<float>(v);
      done[j] = true;
    }
  }
  for (size_t j = 0; j < maps.size(); ++j) {
    if (done[j]) continue;
    // The maps are reused from row to row, so those not filled now are zeroed, or
    // CalcPossibleMatches would read the previous row's correlations.
    maps[j].setTo(0);
    if (j < coarseMatches[r].size()) coarseMatches[r][j] = CoarseMatch();
  }
}

// Every strong, textured block seeds a chain that grows to the right and then to the left, and
// each chain that passes the limits becomes a candidate. Blocks that agree can therefore yield
// several similar candidates, one per seed.
void BlockMatcher::CalcPossibleMatches(int r, const std::vector<cv::Mat>& maps) {
  const std::vector<cv::Rect>& templs = templBlockGrid[r];
  const std::vector<cv::Rect>& searches = searchBlockGrid[r];
  const int nBlocks = std::min({static_cast<int>(templs.size()), static_cast<int>(searches.size()),
                                static_cast<int>(maps.size()), static_cast<int>(coarseMatches[r].size())});
  // Half a block serves both as the side of the window searched around the expected position and
  // as the tolerance for positions outside the map.
  const int m = static_cast<int>(0.5 * blockWidth);
  const auto richness = [&](int j) {
    return r < static_cast<int>(blockTexRichness.size()) && j < static_cast<int>(blockTexRichness[r].size())
               ? blockTexRichness[r][j]
               : 0.f;
  };

  // Block i agrees with the shift (dx, dy): a strong correlation near it.
  const auto test = [&](int i, float dx, float dy, std::vector<ChainMember>& chain) {
    const cv::Mat& R = maps[i];
    if (R.empty() || m <= 0) return false;
    // Where the seed's shift would put this block in its own map: a block at 400 with shift 12 and
    // a window at 200 expects column 212.
    const int px = static_cast<int>(std::nearbyint(static_cast<float>(templs[i].x + blockWidth / 2) + dx -
                                                   static_cast<float>(blockWidth / 2 + searches[i].x)));
    if (px < -m || px - R.cols >= m) return false;
    const int py = static_cast<int>(std::nearbyint(static_cast<float>(templs[i].y + blockHeight / 2) + dy -
                                                   static_cast<float>(blockHeight / 2 + searches[i].y)));
    if (py < -m || py - R.rows >= m) return false;
    // A position slightly outside the map is moved to its edge rather than rejected.
    const int cx = std::min(std::max(px, 0), R.cols - 1);
    const int cy = std::min(std::max(py, 0), R.rows - 1);
    // This single lookup ends most hopeless cases before the window search. Unmatched blocks have
    // an all-zero map, so they always end the chain here.
    if (R.at<float>(cy, cx) < kSeedScore) return false;
    const cv::Rect win = ClipTo(cv::Rect(static_cast<int>(cx - 0.5 * m), static_cast<int>(cy - 0.5 * m), m, m),
                                R.cols, R.rows);
    if (win.empty()) return false;
    double v = 0;
    cv::Point q;
    cv::minMaxLoc(R(win), nullptr, &v, nullptr, &q);
    if (!(v > kSeedScore)) return false;
    // The member's own shift is the seed's, corrected by how far the peak lies from the expected
    // cell: seed shift 12, expected column 212 and peak at 214 give 14.
    chain.push_back({i, (static_cast<float>(q.x) + dx) + static_cast<float>(win.x) - static_cast<float>(cx),
                     (static_cast<float>(q.y) + dy) + static_cast<float>(win.y) - static_cast<float>(cy),
                     static_cast<float>(v)});
    return true;
  };

  for (int o = 0; o < nBlocks; ++o) {
    const CoarseMatch& seed = coarseMatches[r][o];
    if (!(seed.score > kSeedScore && richness(o) > kSeedRichness)) continue;
    std::vector<ChainMember> chain{{o, seed.dis[0], seed.dis[1], seed.score}};
    // Stopping at the first block that disagrees keeps the chain gapless, which the merged
    // rectangle below relies on.
    for (int i = o + 1; i < nBlocks; ++i)
      if (!test(i, seed.dis[0], seed.dis[1], chain)) break;
    for (int i = o - 1; i >= 0; --i)
      if (!test(i, seed.dis[0], seed.dis[1], chain)) break;

    MatchedRect cand;
    const int n = static_cast<int>(chain.size());
    float consistency = 0.f;
    if (n == 1) {
      cand.rect = templs[o];
      cand.dis = seed.dis;
      cand.score = seed.score;
    } else {
      int first = chain[0].block;
      float sx = 0, sy = 0, sv = 0;
      for (const ChainMember& c : chain) {
        first = std::min(first, c.block);
        sx += c.dx;
        sy += c.dy;
        sv += c.value;
      }
      // The width is counted in whole blocks from the leftmost one. The right-edge block may
      // overlap its neighbour, so the sum can pass the belt's edge and is clipped.
      cand.rect = ClipTo(cv::Rect(templs[first].x, templs[first].y, n * blockWidth, blockHeight), beltWidth,
                         beltHeight);
      cand.dis = cv::Vec2f(sx / n, sy / n);
      cand.score = sv / n;
      float cosSum = 0;
      int pairs = 0;
      for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b, ++pairs) {
          const float la = Length(chain[a].dx, chain[a].dy), lb = Length(chain[b].dx, chain[b].dy);
          // Consistency is the mean cosine between the shifts of all pairs, 1 when they all point
          // the same way. A zero shift has no direction, so its pairs count as 0.8.
          cosSum += (la <= 1e-8f || lb <= 1e-8f) ? 0.8f : (chain[a].dx * chain[b].dx + chain[a].dy * chain[b].dy) / la / lb;
        }
      consistency = cosSum / pairs;
    }

    const float dx = cand.dis[0], dy = cand.dis[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    const float slope = std::fabs(dy / dx);  // NaN for a zero shift: every comparison below is false
    // Short shifts are exempt from the general slope limit, because a single pixel already turns
    // (1, 0) into (1, 1) with slope 1. The row limits that follow apply at any length.
    if (len > minDisNormForAngle && slope > tanAngleThres) continue;
    if (r < static_cast<int>(rowTanAngleThres.size()) && rowTanAngleThres[r] >= 0 && slope > rowTanAngleThres[r])
      continue;
    if (r < static_cast<int>(rowDisNormThres.size()) && rowDisNormThres[r] >= 0 && len > rowDisNormThres[r]) continue;
    // The sign matters here: only shifts to the right are limited, and a large negative dx passes.
    if (dx > maxDisX) continue;

    const cv::Point shift = RoundShift(cand.dis);
    const cv::Rect moved = ClipTo(cand.rect + shift, beltWidth, beltHeight);
    // Keeps just the part whose shifted copy lies inside the belt: a rectangle at x = 10 of width
    // 100 with shift -30 lands on -20..80, so it is trimmed to x = 30 and width 80.
    if (moved.width < cand.rect.width || moved.height < cand.rect.height)
      cand.rect = cv::Rect(moved.x - shift.x, moved.y - shift.y, moved.width, moved.height);
    const float widthShare = static_cast<float>(cand.rect.width) / beltWidth;
    // A single block has no pairs to compare, so a fixed 0.261 replaces the consistency term, as
    // much as a consistency of 0.87 would add. Score 0.9 and a width share of 0.1 give 0.45 + 0.02
    // + 0.261 = 0.731.
    cand.confidence = n == 1 ? 0.5f * cand.score + (0.2f * widthShare + 0.261f)
                             : 0.3f * consistency + 0.2f * widthShare + 0.5f * cand.score;
    possibleMatches[r].push_back(cand);
  }
}

void BlockMatcher::MatchWithHint(const cv::Mat& templ, const cv::Mat& search,
                                 std::vector<std::pair<cv::Vec2f, float>>& hints) {
  MatchWithHint(templ, search, UnlockedRows(), hints);
}

void BlockMatcher::MatchWithHint(const cv::Mat& templ, const cv::Mat& search, const std::vector<int>& rowList,
                                 std::vector<std::pair<cv::Vec2f, float>>& hints) {
  templImage = templ;
  searchImage = search;
  // Sized before the tasks start, so each can write its own rows. Rows without a hint or without a
  // positive match keep the values the caller passed in.
  hints.resize(rowCount, {cv::Vec2f(0, 0), 0.f});
  std::vector<int> rows;
  for (int r : rowList)
    if (r >= 0 && r < rowCount && r < static_cast<int>(hintMatches.size()) && !hintMatches[r].empty())
      rows.push_back(r);
  // Turns an angle into whole pixels, rounded: a pixelAngle of 0.1 gives 3.703 + 0.5, cut to 4.
  // pixelAngle comes from Init and must not be zero.
  const float radius = static_cast<float>(static_cast<int>(0.3703f / pixelAngle + 0.5f));
  const int n = static_cast<int>(rows.size());
  tbb::task_group group;
  for (int k = 0; k < threadCount; ++k) {
    group.run([this, k, n, radius, &rows, &hints] {
      const auto range = TaskRange(n, threadCount, k);
      for (int i = range.first; i < range.second; ++i) {
        const int r = rows[i];
        // Only the first hint of a row is used.
        BlockMatchingWithHint(hintMatches[r][0], r, radius, hints[r].first, hints[r].second, k);
      }
    });
  }
  group.wait();
}

void BlockMatcher::BlockMatchingWithHint(const MatchedRect& hint, int row, float radius, cv::Vec2f& shift,
                                         float& score, int task) {
  const cv::Rect& R = hint.rect;
  const float dx = hint.dis[0], dy = hint.dis[1];
  // The window is the hinted rectangle moved by the hinted shift, with radius pixels of play on
  // each side.
  cv::Rect win = ClipTo(cv::Rect(static_cast<int>(R.x + dx - radius), static_cast<int>(R.y + dy - radius),
                                 static_cast<int>(R.width + 2 * radius), static_cast<int>(R.height + 2 * radius)),
                        searchImage.cols, searchImage.rows);
  const int start = row < static_cast<int>(searchBlockGrid.size()) && !searchBlockGrid[row].empty()
                        ? searchBlockGrid[row][0].x
                        : 0;
  // The search may not begin left of the row's search start, so the window loses its left part
  // there.
  const int xs = std::max(win.x, start);
  win.width -= xs - win.x;
  win.x = xs;
  if (win.width <= 0 || win.height <= 0) return;  // nothing to search: the row keeps its output
  cv::Rect t = R;
  if (win.width < R.width || win.height < R.height) {
    // A window cut at an edge may be too small for the template, so the template shrinks to what
    // fits with the same play. For x = 10, width 100, shift -30 and radius 4 the window is 0..84
    // and the template becomes 34..110.
    t = cv::Rect(static_cast<int>(xs - dx + radius), static_cast<int>(win.y - dy + radius),
                 static_cast<int>(win.width - 2 * radius), static_cast<int>(win.height - 2 * radius)) &
        R;
  }
  t &= cv::Rect(0, 0, templImage.cols, templImage.rows);
  if (t.empty() || t.width > win.width || t.height > win.height) return;
  cv::Mat res;
  matchers[task]->run(searchImage(win), templImage(t), res, cv::TM_CCOEFF_NORMED);
  double v = 0;
  cv::Point q;
  cv::minMaxLoc(res, nullptr, &v, nullptr, &q);
  if (v > 0) {
    // Measured from the trimmed template t, not from the hint: in that example a peak at q.x = 4
    // gives 0 + 4 - 34 = -30, the true shift.
    shift = cv::Vec2f(static_cast<float>(win.x + q.x - t.x), static_cast<float>(win.y + q.y - t.y));
    score = static_cast<float>(v);
  }
}

void BlockMatcher::CheckMatch(cv::Rect templRect, cv::Rect searchRect, float threshold, int& ok, float& score,
                              int task) {
  cv::Mat res;
  matchers[task]->run(searchImage(searchRect), templImage(templRect), res, cv::TM_CCOEFF_NORMED);
  // Only the first cell is read, so both rectangles should have the same size, which makes the
  // result a single value.
  const float v = res.at<float>(0, 0);
  ok = v > threshold ? 1 : 0;
  score = v;
}

}  // namespace dynamic_stitcher
}  // namespace zor
