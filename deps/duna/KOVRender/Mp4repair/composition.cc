#include "composition.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "log_level.h"

namespace zor {
namespace mp4repair {

bool PictureOrderCounts(const AVCodecContext* reference, int64_t samples,
                        const std::function<const uint8_t*(int64_t index, int32_t* size)>& sampleBytes,
                        std::vector<int32_t>* pocs) {
  pocs->clear();
  if (!reference || (reference->codec_id != AV_CODEC_ID_H264 && reference->codec_id != AV_CODEC_ID_HEVC))
    return false;
  // The parser writes stream properties into its context: it gets a copy of the reference's.
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  AVCodecParameters* par = avcodec_parameters_alloc();
  AVCodecParserContext* parser = av_parser_init(reference->codec_id);
  bool ok = context && par && parser && avcodec_parameters_from_context(par, reference) >= 0 &&
            avcodec_parameters_to_context(context, par) >= 0;
  if (ok) {
    ScopedAvLogLevel quiet(AV_LOG_PANIC);
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    for (int64_t i = 0; i < samples && ok; i++) {
      int32_t size = 0;
      const uint8_t* data = sampleBytes(i, &size);
      uint8_t* out = nullptr;
      int outSize = 0;
      parser->output_picture_number = INT_MIN;
      av_parser_parse2(parser, context, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (parser->output_picture_number == INT_MIN) ok = false;
      pocs->push_back(parser->output_picture_number);
    }
  }
  if (parser) av_parser_close(parser);
  avcodec_parameters_free(&par);
  avcodec_free_context(&context);
  if (!ok) pocs->clear();
  return ok;
}

std::vector<int32_t> CompositionOffsets(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                                        const std::vector<int32_t>& durations, int32_t* shift) {
  *shift = 0;
  size_t n = pocs.size();
  if (n == 0 || durations.size() != n || sync.size() != n) return {};
  std::vector<int64_t> dts(n + 1, 0);
  for (size_t i = 0; i < n; i++) dts[i + 1] = dts[i] + durations[i];

  // Coded sequences: their counts start again at a sync sample (an IDR picture).
  std::vector<size_t> starts{0};
  int32_t highest = pocs[0];
  for (size_t i = 1; i < n; i++) {
    if (sync[i] && pocs[i] < highest) {
      starts.push_back(i);
      highest = pocs[i];
    }
    highest = std::max(highest, pocs[i]);
  }
  starts.push_back(n);

  // Pictures are a constant count apart: the step between neighbours in presentation order.
  bool constant = std::all_of(durations.begin(), durations.end(), [&](int32_t d) { return d == durations[0]; });
  int64_t step = 0;
  for (size_t s = 0; s + 1 < starts.size(); s++) {
    int32_t low = *std::min_element(pocs.begin() + starts[s], pocs.begin() + starts[s + 1]);
    for (size_t i = starts[s]; i < starts[s + 1]; i++) step = std::gcd(step, int64_t(pocs[i]) - low);
  }
  if (step == 0) return {};

  std::vector<int64_t> pts(n);
  for (size_t s = 0; s + 1 < starts.size(); s++) {
    size_t b = starts[s], e = starts[s + 1];
    std::vector<size_t> order(e - b);
    std::iota(order.begin(), order.end(), b);
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return pocs[x] < pocs[y]; });
    int32_t low = pocs[order.front()];
    for (size_t j = 0; j < order.size(); j++) {
      size_t i = order[j];
      // With equal durations the distance in counts keeps the gap of a picture lost at the cut;
      // otherwise the pictures take the decode times in presentation order.
      pts[i] = constant ? dts[b] + (int64_t(pocs[i]) - low) / step * durations[0] : dts[b + j];
    }
  }
  std::vector<int64_t> sorted = pts;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return {};

  int64_t lowest = 0;
  bool reordered = false;
  for (size_t i = 0; i < n; i++) {
    lowest = std::min(lowest, pts[i] - dts[i]);
    if (pts[i] != dts[i]) reordered = true;
  }
  if (!reordered || -lowest > INT32_MAX) return {};
  std::vector<int32_t> offsets(n);
  for (size_t i = 0; i < n; i++) {
    int64_t o = pts[i] - dts[i] - lowest;
    if (o > INT32_MAX) return {};
    offsets[i] = static_cast<int32_t>(o);
  }
  *shift = static_cast<int32_t>(-lowest);
  return offsets;
}

}  // namespace mp4repair
}  // namespace zor
