// Runs a filter on the test engine: input frames uploaded as render passes,
// one UpdateTextures and Draw per frame into an output pass, read back.
#pragma once

#include "filter_object.h"
#include "gl_frames.h"

namespace kovrender {
namespace test {

class FilterRun {
 public:
  FilterRun(Torvik::test::OffscreenEngine& engine, FilterObject& filter, int outWidth, int outHeight);
  // One frame through the filter; the read-back of its output pass.
  Image Frame(const Image& input);
  // The same with a texture already on the GPU.
  Image Frame(const test::Frame& input);
  Torvik::RenderPassItem& Output() { return output_; }

 private:
  Torvik::test::OffscreenEngine& engine_;
  FilterObject& filter_;
  int width_, height_;
  Torvik::RenderPassItem output_;
};

// No GL error is pending.
bool NoGlError();

}  // namespace test
}  // namespace kovrender
