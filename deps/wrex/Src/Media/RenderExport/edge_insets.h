// Margins and rectangles of output pictures.
#pragma once

namespace wrex {

// Columns removed at the left and right, rows removed at the bottom and top.
template <typename T>
struct EdgeInsets_s2 {
  T left{};
  T right{};
  T bottom{};
  T top{};
};

template <typename T>
struct Rect_s {
  T x{};
  T y{};
  T width{};
  T height{};
};

}  // namespace wrex
