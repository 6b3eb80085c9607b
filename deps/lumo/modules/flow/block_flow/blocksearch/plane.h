// One colour plane of a pyramid level, bound to rows of a super image, with its half-pixel copies.
#pragma once

#include <cstddef>
#include <vector>

namespace lumo {
namespace block_flow {

// Colour planes acted on by the pyramid operations.
enum MVPlaneSet : int { kPlaneY = 1, kPlaneU = 2, kPlaneV = 4, kPlanesYUV = 7 };

class Plane {
 public:
  Plane(int width, int height, int pel, int hb, int vb);

  void setInterp(int sub_pixel_filter) { sub_pixel_filter_ = sub_pixel_filter; }
  // Binds the plane to a super image at `base` (start of its first extended sub-plane).
  void Update(unsigned char* base, int pitch);
  // Copies the image area from the source once per binding.
  void ChangePlane(const unsigned char* src, int src_pitch);
  // Replicates the edge pixels of sub-plane 0 into its border once per binding.
  void Pad();
  // Makes the half-pixel sub-planes once per binding (pel 2 only).
  void Refine();
  // Fills the next level's plane with the 2:1 reduction of this one, once per binding.
  void Reduce(Plane* coarse);

  // Start of extended sub-plane i (0 full, 1 right, 2 down, 3 both); null until bound.
  unsigned char* GetPlane(int i) const {
    return i >= 0 && i < static_cast<int>(sub_planes_.size()) ? sub_planes_[static_cast<std::size_t>(i)] : nullptr;
  }
  unsigned char* GetImage() const { return IsBound() ? sub_planes_[0] + image_offset_ : nullptr; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetPitch() const { return pitch_; }
  int GetHPadding() const { return hb_; }
  int GetVPadding() const { return vb_; }
  int GetExtendedWidth() const { return extended_width_; }
  int GetExtendedHeight() const { return extended_height_; }
  int GetPel() const { return pel_; }
  bool IsBound() const { return !sub_planes_.empty() && sub_planes_[0] != nullptr; }

 private:
  void RefinePel2();

  std::vector<unsigned char*> sub_planes_;
  int width_, height_;
  int pitch_ = 0;
  int hb_, vb_;
  int image_offset_ = 0;
  int hb_pel_, vb_pel_;
  int extended_width_, extended_height_;
  int pel_;
  int sub_pixel_filter_ = 2;
  bool bordered_ = false, refined_ = false, filled_ = false;
};

// Replicates the edges of the width x height image at `plane` + vb rows + hb columns into its border.
void PadBorders(unsigned char* plane, int pitch, int hb, int vb, int width, int height);

}  // namespace block_flow
}  // namespace lumo
