// Helpers of the flat render tests: the plane model, a source frame made by
// Debian's ffmpeg, swscale's conversions and byte compares over every plane.
#pragma once

#include <memory>
#include <utility>

#include "render_model.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace wrex {
namespace frender {
namespace test {

std::shared_ptr<kovrender::RenderModel> PlaneModel();
// A w x h 4:2:0 H.264 frame of smooth colour waves (lossless), BT.709 limited range.
std::shared_ptr<AVFrame> SourceFrame(int w = 320, int h = 180);
// swscale's picture of src in format at the same size (point sampling, exact rounding).
std::shared_ptr<AVFrame> SwsConvert(const AVFrame* src, AVPixelFormat format);
// src scaled to w x h in its own format (area filter).
std::shared_ptr<AVFrame> SwsScale(const AVFrame* src, int w, int h);
// Largest byte difference over every plane of two frames of one format and size,
// and how many bytes differ by more than `bound`.
std::pair<int, int64_t> PlaneDiff(const AVFrame* a, const AVFrame* b, int bound);

}  // namespace test
}  // namespace frender
}  // namespace wrex
