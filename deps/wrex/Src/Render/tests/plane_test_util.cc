/*
 * Makes the frames that flat render tests compare and measures how far two of them differ. A clip
 * is encoded and its first frame decoded; swscale then turns such a frame into another format or
 * size, and the compare walks two frames plane by plane. The functions share no state.
 */
#include "plane_test_util.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "plane_render_model.h"
#include "render_model_test_util.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace wrex {
namespace frender {
namespace test {

std::shared_ptr<kovrender::RenderModel> PlaneModel() {
  return std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
}

std::shared_ptr<AVFrame> SourceFrame(int w, int h) {
  const std::string name = "plane_post_" + std::to_string(w) + "x" + std::to_string(h) + ".mp4";
  const std::string path = kovrender::test::MakeMedia(
      name, {"-f", "lavfi", "-i", fftest::SmoothPattern(w, h, 4), "-frames:v", "1", "-c:v", "libx264", "-qp", "0",
             "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
  // An empty path becomes a null frame, so callers have to test the result before reading it.
  return path.empty() ? nullptr : kovrender::test::DecodeFirstFrame(path);
}

std::shared_ptr<AVFrame> SwsConvert(const AVFrame* src, AVPixelFormat format) {
  auto dst = kovrender::test::AllocFrame(src->width, src->height, format);
  // Both sizes are equal, so the filter flag matters only where the chroma resolution changes:
  // point sampling takes one sample instead of blending neighbours.
  SwsContext* sws = sws_getContext(src->width, src->height, AVPixelFormat(src->format), src->width, src->height,
                                   format, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  sws_freeContext(sws);
  return dst;
}

// Format and size come from a alone, so b must match them; each frame keeps its own linesize.
std::pair<int, int64_t> PlaneDiff(const AVFrame* a, const AVFrame* b, int bound) {
  std::pair<int, int64_t> r{0, 0};
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(a->format));
  for (int p = 0; p < av_pix_fmt_count_planes(AVPixelFormat(a->format)); ++p) {
    // Chroma rows round up: 4:2:0 at height 181 has 91, so the odd last row is compared too.
    const int rows = p == 0 ? a->height : AV_CEIL_RSHIFT(a->height, desc->log2_chroma_h);
    // Bytes of picture only; the padding up to linesize holds no defined content.
    const int bytes = av_image_get_linesize(AVPixelFormat(a->format), a->width, p);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < bytes; ++x) {
        const int d = std::abs(int(a->data[p][y * a->linesize[p] + x]) - int(b->data[p][y * b->linesize[p] + x]));
        r.first = std::max(r.first, d);
        // Strictly greater: with bound 2, a difference of 2 is not counted and 3 is.
        r.second += d > bound;
      }
  }
  return r;
}

std::shared_ptr<AVFrame> SwsScale(const AVFrame* src, int w, int h) {
  auto dst = kovrender::test::AllocFrame(w, h, AVPixelFormat(src->format));
  SwsContext* sws = sws_getContext(src->width, src->height, AVPixelFormat(src->format), w, h, AVPixelFormat(src->format),
                                   SWS_AREA, nullptr, nullptr, nullptr);
  sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  sws_freeContext(sws);
  return dst;
}

}  // namespace test
}  // namespace frender
}  // namespace wrex
