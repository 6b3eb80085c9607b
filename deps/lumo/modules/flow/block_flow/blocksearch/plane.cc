/*
 * Keeps one image plane with its border and, for pel 2, three half-pixel copies, all inside memory
 * owned by the caller. Update binds that memory and clears the three flags that let filling,
 * padding and refining happen once. The image comes from ChangePlane or from a finer plane's
 * Reduce, then Pad extends it. Refine works over the extended area, border included, so it has to
 * follow Pad.
 */
#include "plane.h"

#include <cstddef>
#include <cstring>

#include "copy_kernels.h"
#include "subpel_filters.h"

namespace lumo {
namespace block_flow {

Plane::Plane(int width, int height, int pel, int hb, int vb)
    : sub_planes_(static_cast<size_t>(pel * pel), nullptr),
      width_(width),
      height_(height),
      hb_(hb),
      vb_(vb),
      hb_pel_(hb * pel),
      vb_pel_(vb * pel),
      extended_width_(width + 2 * hb),
      extended_height_(height + 2 * vb),
      pel_(pel) {}

// The sub-planes lie one below another: with pitch 100 and extended height 80, sub-plane 2 starts
// at byte 16000. A null base unbinds the plane, and the other methods then do nothing.
void Plane::Update(unsigned char* base, int pitch) {
  pitch_ = pitch;
  image_offset_ = pitch * vb_ + hb_;
  for (size_t i = 0; i < sub_planes_.size(); ++i)
    sub_planes_[i] = base ? base + static_cast<std::ptrdiff_t>(i) * pitch * extended_height_ : nullptr;
  bordered_ = refined_ = filled_ = false;
}

void Plane::ChangePlane(const unsigned char* src, int src_pitch) {
  if (filled_ || !IsBound()) return;
  BitBlt(GetImage(), pitch_, src, src_pitch, width_, height_);
  filled_ = true;
}

void PadBorders(unsigned char* plane, int pitch, int hb, int vb, int width, int height) {
  auto row = [&](int y) { return plane + static_cast<std::ptrdiff_t>(y) * pitch; };
  // Last image column: hb 8 and width 16 give 23, so the right border starts at 24.
  const int right = hb + width - 1;
  if (vb > 0) {
    for (int y = 0; y < vb; ++y) {
      unsigned char* above = row(y);
      unsigned char* below = row(vb + height + y);
      std::memcpy(above + hb, row(vb) + hb, static_cast<size_t>(width));
      std::memcpy(below + hb, row(vb + height - 1) + hb, static_cast<size_t>(width));
      // Corners take the nearest corner pixel of the image. These values are read from image rows,
      // so the side borders need not be filled first.
      std::memset(above, row(vb)[hb], static_cast<size_t>(hb));
      std::memset(above + right + 1, row(vb)[right], static_cast<size_t>(hb));
      std::memset(below, row(vb + height - 1)[hb], static_cast<size_t>(hb));
      std::memset(below + right + 1, row(vb + height - 1)[right], static_cast<size_t>(hb));
    }
  }
  if (hb > 0) {
    for (int y = vb; y < vb + height; ++y) {
      unsigned char* p = row(y);
      std::memset(p, p[hb], static_cast<size_t>(hb));
      std::memset(p + right + 1, p[right], static_cast<size_t>(hb));
    }
  }
}

void Plane::Pad() {
  if (bordered_ || !IsBound()) return;
  PadBorders(sub_planes_[0], pitch_, hb_, vb_, width_, height_);
  bordered_ = true;
}

void Plane::Refine() {
  if (refined_ || !IsBound()) return;
  if (pel_ == 2) RefinePel2();
  refined_ = true;
}

void Plane::RefinePel2() {
  unsigned char** p = sub_planes_.data();
  const int w = extended_width_, h = extended_height_;
  switch (sub_pixel_filter_) {
    case 0:
      HorizontalBilin(p[1], p[0], pitch_, pitch_, w, h);
      VerticalBilin(p[2], p[0], pitch_, pitch_, w, h);
      DiagonalBilin(p[3], p[0], pitch_, pitch_, w, h);
      break;
    case 1:
      HorizontalBicubic(p[1], p[0], pitch_, pitch_, w, h);
      VerticalBicubic(p[2], p[0], pitch_, pitch_, w, h);
      // The diagonal copy is filtered from p[2], which must be complete by now.
      HorizontalBicubic(p[3], p[2], pitch_, pitch_, w, h);
      break;
    default:
      HorizontalWiener(p[1], p[0], pitch_, pitch_, w, h);
      VerticalWiener(p[2], p[0], pitch_, pitch_, w, h);
      HorizontalWiener(p[3], p[2], pitch_, pitch_, w, h);
      break;
  }
}

// The flag tested and set is the coarse plane's, so a later ChangePlane on that plane has no
// effect until it is bound again.
void Plane::Reduce(Plane* coarse) {
  if (coarse->filled_ || !IsBound() || !coarse->IsBound()) return;
  RB2BilinearFiltered(coarse->GetImage(), GetImage(), coarse->pitch_, pitch_, coarse->width_, coarse->height_);
  coarse->filled_ = true;
}

}  // namespace block_flow
}  // namespace lumo
