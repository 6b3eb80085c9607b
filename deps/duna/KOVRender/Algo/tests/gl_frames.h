// GL test frames for the exchange buffers, handles and filters: RGBA images
// made on the CPU, drawn into render passes of the test engine, and read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "offscreen_engine.h"

namespace kovrender {
namespace test {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows in GL order (row 0 at the bottom)
  uint8_t at(int x, int y, int c) const { return rgba[(size_t(y) * width + x) * 4 + c]; }
};

// Gradient, checker and noise in the colour channels, alpha 255.
Image Pattern(int width, int height, int seed = 0);
Image Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

struct Frame {
  Torvik::Id texture;  // a render target
  Torvik::Id pass;
};
// A render pass holding the image exactly (nearest sampling, same size).
Frame Upload(Torvik::Gfx* gfx, const Image& image);
Image ReadBack(Torvik::Gfx* gfx, const Torvik::Id& pass, int width, int height);

// Largest per-channel difference of two images of one size (255 when the sizes differ).
int MaxDiff(const Image& a, const Image& b);
int MaxDiff(const Image& got, const std::function<int(int x, int y, int c)>& want);

// Log lines written while it lives.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  std::string Text();
  size_t Count(const std::string& needle);

 private:
  bool open_ = true;
  std::string text_;
};

}  // namespace test
}  // namespace kovrender
