// A frame that a draw through a bare flat model would only copy: the test for
// it, shared by the export's passes, and the frame handed on without upload,
// draw and read-back.
#pragma once

#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "asset/media_sample.h"
#include "render_model.h"
#include "wrex_frame_util.h"

namespace wrex::frender {

// True when drawing the sample's frame through `model` into a width x height
// target read back as `read` and stamped by `stamp` gives the frame itself:
// the bare flat model (unturned, no box filter, the default camera, no post
// filter), a software frame of that size without rotation or mirror, of square
// pixels, read by the draw in the matrix and range the stamp writes (BT.709 or
// BT.601, full or limited), in `read` or a format libyuv turns into it exactly.
// The stamp's range is set.
bool DrawsAsIdentity(const kovrender::RenderModel* model, const zor::MediaSample& sample, int width, int height,
                     AVPixelFormat read, const IFrameUtil& stamp);

// The frame of a DrawsAsIdentity sample as a new sample in `read`: a new frame
// over the same buffers carrying only the picture and its colour; between NV12
// and YUV420P one over the same luma with the chroma rearranged by libyuv into
// a pooled buffer (a converted copy when the luma has no buffer). Null when it
// cannot be allocated.
std::shared_ptr<zor::MediaSample> IdentitySample(const AVFrame& src, AVPixelFormat read, const IFrameUtil& stamp);

}  // namespace wrex::frender
