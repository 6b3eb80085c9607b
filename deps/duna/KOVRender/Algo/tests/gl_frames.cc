/*
 * Builds RGBA images on the CPU, draws them into render passes and reads them back, so that a test
 * can compare rendered pixels with expected ones. An Image from Pattern or Flat goes through
 * Upload, whose returned pass is what ReadBack takes, and MaxDiff reduces the comparison to one
 * number. Separately, CapturedLog holds standard error from its construction until the first call
 * of Text or Count, or until its destruction.
 */
#include "gl_frames.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "graphics.h"
#include "llog.h"

namespace kovrender {
namespace test {

Image Pattern(int width, int height, int seed) {
  Image im{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  // The noise state runs on from pixel to pixel in scan order, so the same size and seed give the
  // same bytes, while another width changes the noise at a given position.
  uint32_t noise = 2463534242u + uint32_t(seed) * 977u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      uint8_t* p = &im.rgba[(size_t(y) * width + x) * 4];
      // Ramps from 0 at the left to 255 at the right: width 5 gives 0, 63, 127, 191, 255. The max
      // keeps a one-pixel-wide image from dividing by zero.
      p[0] = uint8_t((x * 255) / std::max(1, width - 1));
      p[1] = uint8_t((((x / 4) + (y / 4) + seed) & 1) ? 200 : 40);
      p[2] = uint8_t(noise & 0xff);
      p[3] = 255;
    }
  }
  return im;
}

Image Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Image im{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  for (size_t i = 0; i < im.rgba.size(); i += 4) {
    im.rgba[i] = r;
    im.rgba[i + 1] = g;
    im.rgba[i + 2] = b;
    im.rgba[i + 3] = a;
  }
  return im;
}

Frame Upload(Torvik::Gfx* gfx, const Image& image) {
  const Torvik::Id tex = Torvik::test::MakeTexture(gfx, image.width, image.height, Torvik::PixelFormat::RGBA8,
                                                   image.rgba.data(), Torvik::TextureFilterMode::Nearest);
  Torvik::test::Pass target = Torvik::test::MakePass(gfx, image.width, image.height);
  Graphics graphics(gfx->GetAppContext());
  gfx->BeginPass(target.pass, Torvik::PassAction::Clear());
  graphics.DrawQuad(tex, {});
  gfx->EndPass();
  return {target.texture, target.pass};
}

Image ReadBack(Torvik::Gfx* gfx, const Torvik::Id& pass, int width, int height) {
  return {width, height, Torvik::test::ReadPixels(gfx, pass, width, height)};
}

int MaxDiff(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 255;
  int err = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) err = std::max(err, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return err;
}

int MaxDiff(const Image& got, const std::function<int(int x, int y, int c)>& want) {
  int err = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      for (int c = 0; c < 4; ++c) err = std::max(err, std::abs(int(got.at(x, y, c)) - want(x, y, c)));
  return err;
}

CapturedLog::CapturedLog() {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
}

CapturedLog::~CapturedLog() { Text(); }

std::string CapturedLog::Text() {
  if (open_) {
    // Fetching the text also ends gtest's capture and may happen once per capture, so open_ guards
    // it and text_ serves later calls. Lines logged after the first call are not included.
    text_ = testing::internal::GetCapturedStderr();
    zor::log_to_stderr = false;
    open_ = false;
  }
  return text_;
}

size_t CapturedLog::Count(const std::string& needle) {
  const std::string text = Text();
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace test
}  // namespace kovrender
