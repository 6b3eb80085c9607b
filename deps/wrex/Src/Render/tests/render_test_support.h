// Helpers of the export rendering tests: the log lines written while a
// scope is alive, and RGBA frames of flat colours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace wrex::test {

// The process's log lines from construction on (the log is duplicated into a file).
class LogSince {
 public:
  LogSince();
  std::string Text() const;
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
  int Count(const std::string& text) const;

 private:
  long offset_;
};

// A w x h RGBA frame of one colour.
std::shared_ptr<AVFrame> FlatRgba(int w, int h, uint8_t r, uint8_t g, uint8_t b);
// A w x h RGBA frame of a smooth, varied picture.
std::shared_ptr<AVFrame> SmoothRgba(int w, int h, int phase);
// A w x h RGBA frame of `cols` x `rows` cells of distinct colours.
std::shared_ptr<AVFrame> GridRgba(int w, int h, int cols, int rows);
// Colour of cell (c, r) of GridRgba.
void GridColor(int c, int r, uint8_t* rgb);
const uint8_t* PixelAt(const AVFrame* rgba, int x, int y);

}  // namespace wrex::test
