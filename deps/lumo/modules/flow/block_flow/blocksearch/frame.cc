/*
 * Keeps the planes of an image pyramid together and passes each operation on to the planes
 * selected by a bit mask. A Frame is one level with up to three planes, and a GroupOfFrames stacks
 * the levels. To build a pyramid, level 0 is set, refined and padded, and Reduce then derives each
 * coarser level from the one above it. To read a finished one, Update points every level into the
 * super images, whose row layout LumaRows and ChromaRows also follow.
 */
#include "frame.h"

#include <cstddef>

namespace lumo {
namespace block_flow {

int LevelLength(int n, int ratio, int border, int k) {
  // Halving in chroma units keeps the length a multiple of the ratio. With ratio 2, a length of 90
  // is 45 units: a border of 16 rounds up to 23 units, or 46, while a border of 0 rounds down to
  // 22 units, or 44.
  for (int i = 0; i < k; ++i) n = (border >= ratio ? (n / ratio + 1) / 2 : (n / ratio) / 2) * ratio;
  return n;
}

Frame::Frame(int width, int height, int pel, int hb, int vb, int plane_mode, int ratio_x, int ratio_y)
    : plane_mode_(plane_mode), ratio_x_(ratio_x), ratio_y_(ratio_y) {
  if (plane_mode & kPlaneY) y_ = std::make_unique<Plane>(width, height, pel, hb, vb);
  // Chroma size and padding both shrink by the ratio, so a luma position divided by the ratio
  // lands on the matching chroma sample.
  if (plane_mode & kPlaneU)
    u_ = std::make_unique<Plane>(width / ratio_x, height / ratio_y, pel, hb / ratio_x, vb / ratio_y);
  if (plane_mode & kPlaneV)
    v_ = std::make_unique<Plane>(width / ratio_x, height / ratio_y, pel, hb / ratio_x, vb / ratio_y);
}

Plane* Frame::GetPlane(int plane) const {
  switch (plane) {
    case kPlaneY: return y_.get();
    case kPlaneU: return u_.get();
    case kPlaneV: return v_.get();
    default: return nullptr;
  }
}

template <typename F>
void Frame::ForEach(int planes, F f) const {
  // Planes that are asked for but absent from this frame are skipped silently, so a caller may
  // pass the full YUV mask for a grey frame.
  for (int bit : {kPlaneY, kPlaneU, kPlaneV})
    if ((planes & bit) && (plane_mode_ & bit) && GetPlane(bit)) f(bit, GetPlane(bit));
}

void Frame::Update(int planes, unsigned char* y, int y_pitch, unsigned char* u, int u_pitch, unsigned char* v,
                   int v_pitch) {
  ForEach(planes, [&](int bit, Plane* p) {
    if (bit == kPlaneY) p->Update(y, y_pitch);
    if (bit == kPlaneU) p->Update(u, u_pitch);
    if (bit == kPlaneV) p->Update(v, v_pitch);
  });
}

void Frame::ChangePlane(const unsigned char* src, int src_pitch, int planes) {
  ForEach(planes, [&](int, Plane* p) { p->ChangePlane(src, src_pitch); });
}
void Frame::set_interp(int planes, int sub_pixel_filter) {
  ForEach(planes, [&](int, Plane* p) { p->setInterp(sub_pixel_filter); });
}
void Frame::Refine(int planes) {
  ForEach(planes, [](int, Plane* p) { p->Refine(); });
}
void Frame::Pad(int planes) {
  ForEach(planes, [](int, Plane* p) { p->Pad(); });
}
void Frame::ReduceTo(Frame* target, int planes) {
  ForEach(planes, [&](int bit, Plane* p) {
    if (Plane* t = target->GetPlane(bit)) p->Reduce(t);
  });
}

GroupOfFrames::GroupOfFrames(int level_count, int width, int height, int pel, int hb, int vb, int plane_mode,
                             int ratio_x, int ratio_y)
    : level_count_(level_count < 0 ? 0 : level_count),
      width_(width),
      height_(height),
      pel_(pel),
      hb_(hb),
      vb_(vb),
      ratio_x_(ratio_x),
      ratio_y_(ratio_y) {
  // Only level 0 holds sub-pixel planes; coarser levels use pel 1. The padding isn't scaled down
  // with the level.
  for (int k = 0; k < level_count_; ++k)
    levels_.push_back(std::make_unique<Frame>(LevelLength(width, ratio_x, hb, k), LevelLength(height, ratio_y, vb, k),
                                              k == 0 ? pel : 1, hb, vb, plane_mode, ratio_x, ratio_y));
}

void GroupOfFrames::Update(int planes, unsigned char* y, int y_pitch, unsigned char* u, int u_pitch,
                           unsigned char* v, int v_pitch) {
  std::ptrdiff_t luma_rows = 0, chroma_rows = 0;
  for (int k = 0; k < level_count_; ++k) {
    levels_[k]->Update(planes, y ? y + luma_rows * y_pitch : nullptr, y_pitch, u ? u + chroma_rows * u_pitch : nullptr,
                       u_pitch, v ? v + chroma_rows * v_pitch : nullptr, v_pitch);
    // Level 0 stores pel * pel padded planes one under the other. With pel 2, height 480 and
    // padding 16, level 1 starts 4 * (480 + 32) = 2048 luma rows down, and with ratio 2 it starts
    // 4 * (240 + 16) = 1024 chroma rows down.
    const int sub_planes = k == 0 ? pel_ * pel_ : 1;
    const int h = LevelLength(height_, ratio_y_, vb_, k);
    luma_rows += static_cast<std::ptrdiff_t>(sub_planes) * (h + 2 * vb_);
    chroma_rows += static_cast<std::ptrdiff_t>(sub_planes) * (h / ratio_y_ + 2 * (vb_ / ratio_y_));
  }
}

// Must add up the same level heights as Update, or the bound planes would run past a super image
// allocated with this many rows.
int GroupOfFrames::LumaRows() const {
  int rows = 0;
  for (int k = 0; k < level_count_; ++k)
    rows += (k == 0 ? pel_ * pel_ : 1) * (LevelLength(height_, ratio_y_, vb_, k) + 2 * vb_);
  return rows;
}

int GroupOfFrames::ChromaRows() const {
  int rows = 0;
  for (int k = 0; k < level_count_; ++k)
    rows += (k == 0 ? pel_ * pel_ : 1) * (LevelLength(height_, ratio_y_, vb_, k) / ratio_y_ + 2 * (vb_ / ratio_y_));
  return rows;
}

Frame* GroupOfFrames::GetFrame(int level) const {
  return level < 0 || level >= level_count_ ? nullptr : levels_[level].get();
}

// An empty pyramid counts as unbound, and planes outside the frame's mode are ignored.
bool GroupOfFrames::IsBound(int planes) const {
  if (level_count_ == 0) return false;
  for (const auto& f : levels_)
    for (int bit : {kPlaneY, kPlaneU, kPlaneV})
      if ((planes & bit) && (f->GetMode() & bit) && !f->GetPlane(bit)->IsBound()) return false;
  return true;
}

void GroupOfFrames::SetPlane(const unsigned char* src, int src_pitch, int planes) {
  if (level_count_ > 0) levels_[0]->ChangePlane(src, src_pitch, planes);
}
void GroupOfFrames::setInterp(int planes, int sub_pixel_filter) {
  if (level_count_ > 0) levels_[0]->set_interp(planes, sub_pixel_filter);
}
void GroupOfFrames::Refine(int planes) {
  if (level_count_ > 0) levels_[0]->Refine(planes);
}
void GroupOfFrames::Pad(int planes) {
  if (level_count_ > 0) levels_[0]->Pad(planes);
}
// Works downwards in order, since each level is made from the one before, and pads a level before
// it becomes the next source. Level 0 isn't padded here; that takes a separate Pad call.
void GroupOfFrames::Reduce(int planes) {
  for (int k = 0; k + 1 < level_count_; ++k) {
    levels_[k]->ReduceTo(levels_[k + 1].get(), planes);
    levels_[k + 1]->Pad(planes);
  }
}

}  // namespace block_flow
}  // namespace lumo
