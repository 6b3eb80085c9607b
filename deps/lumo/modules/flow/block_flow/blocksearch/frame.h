// The Y, U and V planes of one pyramid level, and the levels of one image.
#pragma once

#include <memory>
#include <vector>

#include "plane.h"

namespace lumo {
namespace block_flow {

// Length of an axis after k halving steps with chroma ratio r and border b: upward with a
// border of at least r, downward without.
int LevelLength(int n, int ratio, int border, int k);

class Frame {
 public:
  Frame(int width, int height, int pel, int hb, int vb, int plane_mode, int ratio_x, int ratio_y);

  void Update(int planes, unsigned char* y, int y_pitch, unsigned char* u, int u_pitch, unsigned char* v,
              int v_pitch);
  void ChangePlane(const unsigned char* src, int src_pitch, int planes);
  void set_interp(int planes, int sub_pixel_filter);
  void Refine(int planes);
  void Pad(int planes);
  void ReduceTo(Frame* target, int planes);

  // The plane of one bit of MVPlaneSet; null when the frame has no such plane.
  Plane* GetPlane(int plane) const;
  int GetMode() const { return plane_mode_; }

 private:
  template <typename F>
  void ForEach(int planes, F f) const;

  std::unique_ptr<Plane> y_, u_, v_;
  int plane_mode_;
  int ratio_x_, ratio_y_;
};

class GroupOfFrames {
 public:
  GroupOfFrames(int level_count, int width, int height, int pel, int hb, int vb, int plane_mode, int ratio_x,
                int ratio_y);

  // Binds every level to super images starting at these pointers (level under level).
  void Update(int planes, unsigned char* y, int y_pitch, unsigned char* u, int u_pitch, unsigned char* v,
              int v_pitch);
  // Null for an index outside 0 .. level count - 1.
  Frame* GetFrame(int level) const;
  void SetPlane(const unsigned char* src, int src_pitch, int planes);
  void setInterp(int planes, int sub_pixel_filter);
  void Refine(int planes);
  void Pad(int planes);
  void Reduce(int planes);
  int GetLevelCount() const { return level_count_; }
  // Rows and columns the super images of this pyramid take (Y, and U or V).
  int LumaRows() const;
  int ChromaRows() const;
  int LumaColumns() const { return width_ + 2 * hb_; }
  int ChromaColumns() const { return width_ / ratio_x_ + 2 * (hb_ / ratio_x_); }
  // Every level's planes of the set bound to a super image.
  bool IsBound(int planes) const;

 private:
  int level_count_;
  std::vector<std::unique_ptr<Frame>> levels_;
  int width_, height_, pel_, hb_, vb_, ratio_x_, ratio_y_;
};

}  // namespace block_flow
}  // namespace lumo
