// Refinement patterns run around a block's best vector. Each probes candidates through a
// prober P with: bool Try(x, y) (true when the candidate became the best), bool Valid(x, y),
// int BestX(), int BestY().
#pragma once

#include <algorithm>

namespace lumo {
namespace block_flow {

enum SearchType : int {
  kSearchAxisWalk = 1,
  kSearchShrinkingSquare = 2,
  kSearchDirectional = 4,
  kSearchExhaustive = 8,
  kSearchHexagon = 16,
  kSearchWideHexagon = 32,
  kSearchHorizontal = 64,
  kSearchVertical = 128,
};

// Search kind codes 0 .. 7 of the stages' settings; any other code is the directional search.
SearchType SearchTypeFromCode(int code);
// The parameter kept for a code: at least 0 for code 1, at least 1 otherwise.
int SearchParamFromCode(int code, int param);

namespace patterns {

struct Offset {
  int x, y;
};
constexpr Offset kHexagon[8] = {{-1, -2}, {-2, 0}, {-1, 2}, {1, 2}, {2, 0}, {1, -2}, {-1, -2}, {-2, 0}};
constexpr int kTurn[8] = {5, 0, 1, 2, 3, 4, 5, 0};
constexpr Offset kRing[16] = {{-4, 2}, {-4, 1}, {-4, 0}, {-4, -1}, {-4, -2}, {4, -2}, {4, -1}, {4, 0},
                              {4, 1},  {4, 2},  {2, 3},  {0, 4},   {-2, 3},  {-2, -3}, {0, -4}, {2, -3}};

}  // namespace patterns

template <typename P>
void RingSearch(P& p, int r, int s, int cx, int cy) {
  for (int i = -r + s; i < r; i += s) {
    p.Try(cx + i, cy - r);
    p.Try(cx + i, cy + r);
  }
  for (int j = -r + s; j < r; j += s) {
    p.Try(cx - r, cy + j);
    p.Try(cx + r, cy + j);
  }
  p.Try(cx - r, cy - r);
  p.Try(cx - r, cy + r);
  p.Try(cx + r, cy - r);
  p.Try(cx + r, cy + r);
}

template <typename P>
void AxisWalkSearch(P& p, int step) {
  int cx = p.BestX(), cy = p.BestY();
  const bool left = p.Try(cx - step, cy);
  if (p.Try(cx + step, cy)) {
    cx += step;
    while (p.Try(cx + step, cy)) cx += step;
  } else if (left) {
    cx -= step;
    while (p.Try(cx - step, cy)) cx -= step;
  }
  const bool up = p.Try(cx, cy - step);
  if (p.Try(cx, cy + step)) {
    cy += step;
    while (p.Try(cx, cy + step)) cy += step;
  } else if (up) {
    cy -= step;
    while (p.Try(cx, cy - step)) cy -= step;
  }
}

template <typename P>
void ShrinkingSquareSearch(P& p, int range) {
  for (int l = range; l >= 1; --l) {
    const int cx = p.BestX(), cy = p.BestY();
    p.Try(cx + l, cy + l);
    p.Try(cx + l, cy);
    p.Try(cx + l, cy - l);
    p.Try(cx, cy - l);
    p.Try(cx, cy + l);
    p.Try(cx - l, cy + l);
    p.Try(cx - l, cy);
    p.Try(cx - l, cy - l);
  }
}

template <typename P>
void DirectionalSearch(P& p, int l) {
  int directions = 15;
  while (directions != 0) {
    int d = 0;
    auto probe = [&](int x, int y, int code) {
      if (p.Try(x, y)) d = code;
    };
    int cx = p.BestX(), cy = p.BestY();
    if (directions & 1) probe(cx + l, cy, 1);
    if (directions & 2) probe(cx - l, cy, 2);
    if (directions & 4) probe(cx, cy + l, 4);
    if (directions & 8) probe(cx, cy - l, 8);
    if (d != 0) {
      cx = p.BestX();
      cy = p.BestY();
      if (d & 3) {
        probe(cx, cy + l, 4);
        probe(cx, cy - l, 8);
      } else {
        probe(cx + l, cy, 1);
        probe(cx - l, cy, 2);
      }
    } else {
      switch (directions) {
        case 1: probe(cx + l, cy + l, 5), probe(cx + l, cy - l, 9); break;
        case 2: probe(cx - l, cy + l, 6), probe(cx - l, cy - l, 10); break;
        case 4: probe(cx + l, cy + l, 5), probe(cx - l, cy + l, 6); break;
        case 8: probe(cx + l, cy - l, 9), probe(cx - l, cy - l, 10); break;
        case 5: probe(cx + l, cy + l, 5), probe(cx - l, cy + l, 6), probe(cx + l, cy - l, 9); break;
        case 6: probe(cx + l, cy + l, 5), probe(cx - l, cy + l, 6), probe(cx - l, cy - l, 10); break;
        case 9: probe(cx + l, cy + l, 5), probe(cx - l, cy - l, 10), probe(cx + l, cy - l, 9); break;
        case 10: probe(cx - l, cy - l, 10), probe(cx - l, cy + l, 6), probe(cx + l, cy - l, 9); break;
        default:
          probe(cx + l, cy + l, 5), probe(cx - l, cy + l, 6), probe(cx + l, cy - l, 9), probe(cx - l, cy - l, 10);
      }
    }
    directions = d;
  }
}

template <typename P>
void HexagonSearch(P& p, int range) {
  using patterns::kHexagon;
  using patterns::kTurn;
  const int bx = p.BestX(), by = p.BestY();
  if (range < 2) {
    RingSearch(p, 1, 1, bx, by);
    return;
  }
  int dir = -2;
  auto probe = [&](int x, int y, int code) {
    if (p.Try(x, y)) dir = code;
  };
  probe(bx - 2, by, 0);
  probe(bx - 1, by + 2, 1);
  probe(bx + 1, by + 2, 2);
  probe(bx + 2, by, 3);
  probe(bx + 1, by - 2, 4);
  probe(bx - 1, by - 2, 5);
  if (dir == -2) {
    RingSearch(p, 1, 1, bx, by);
    return;
  }
  int cx = bx + kHexagon[dir + 1].x, cy = by + kHexagon[dir + 1].y;
  if (range >= 4) {
    for (int n = 0; n < range / 2 - 1; ++n) {
      if (!p.Valid(cx, cy)) break;
      const int o = kTurn[dir + 1];
      dir = -2;
      probe(cx + kHexagon[o].x, cy + kHexagon[o].y, o - 1);
      probe(cx + kHexagon[o + 1].x, cy + kHexagon[o + 1].y, o);
      probe(cx + kHexagon[o + 2].x, cy + kHexagon[o + 2].y, o + 1);
      if (dir == -2) break;
      cx += kHexagon[dir + 1].x;
      cy += kHexagon[dir + 1].y;
    }
  }
  RingSearch(p, 1, 1, cx, cy);
}

template <typename P>
void CrossArmSearch(P& p, int start, int x_range, int y_range, int cx, int cy) {
  for (int i = start; i < x_range; i += 2) {
    p.Try(cx - i, cy);
    p.Try(cx + i, cy);
  }
  for (int j = start; j < y_range; j += 2) {
    p.Try(cx, cy + j);
    p.Try(cx, cy - j);
  }
}

template <typename P>
void WideHexagonSearch(P& p, int range, int cx, int cy) {
  CrossArmSearch(p, 1, range, range, cx, cy);
  const int rings = std::max(range / 4, 1);
  for (int i = 1; i <= rings; ++i)
    for (const auto& o : patterns::kRing) p.Try(cx + i * o.x, cy + i * o.y);
  HexagonSearch(p, range);
}

template <typename P>
void RefineBySearchType(P& p, int search_type, int param) {
  const int bx = p.BestX(), by = p.BestY();
  switch (search_type) {
    case kSearchAxisWalk:
      for (int l = param; l > 0; l /= 2) AxisWalkSearch(p, l);
      break;
    case kSearchShrinkingSquare: ShrinkingSquareSearch(p, param); break;
    case kSearchDirectional:
      for (int l = param; l > 0; l /= 2) DirectionalSearch(p, l);
      break;
    case kSearchExhaustive:
      for (int r = 1; r <= param; ++r) RingSearch(p, r, 1, bx, by);
      break;
    case kSearchHexagon: HexagonSearch(p, param); break;
    case kSearchWideHexagon: WideHexagonSearch(p, param, bx, by); break;
    case kSearchHorizontal:
      for (int i = 1; i <= param; ++i) p.Try(bx - i, by), p.Try(bx + i, by);
      break;
    case kSearchVertical:
      for (int i = 1; i <= param; ++i) p.Try(bx, by - i), p.Try(bx, by + i);
      break;
    default: break;
  }
}

}  // namespace block_flow
}  // namespace lumo
