/*
 * Runs a MediaFrameReader to its end and boils each sample down to a Got, so that two runs can be
 * compared with ==. ReadAll keeps the grouping by call, which Kind needs to pick one lens.
 */
#include "reader_test_util.h"

#include "sample_time.h"

namespace wrex {
namespace test {

// A sample without a frame keeps only its kind and time.
Got Describe(const std::shared_ptr<zor::MediaSample>& sample) {
  Got g;
  g.video = IsMediaSampleVideo(sample);
  g.ms = sample->meta->srcTimeMs;
  const AVFrame* f = sample->frame.get();
  if (!f) return g;
  g.pts = f->pts;
  g.key = f->key_frame;
  const int rows = g.video ? f->height : 1;
  const int bytes = g.video ? f->width : f->nb_samples * av_get_bytes_per_sample(AVSampleFormat(f->format));
  uint32_t sum = 0;
  // Stepping by linesize leaves row padding out, and the order of bytes counts: 1, 2 gives 33 but
  // 2, 1 gives 63.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < bytes; ++x) sum = sum * 31 + f->data[0][size_t(y) * size_t(f->linesize[0]) + size_t(x)];
  g.sum = sum;
  return g;
}

std::vector<std::vector<Got>> ReadAll(MediaFrameReader& reader, std::shared_ptr<FError>* error) {
  std::vector<std::vector<Got>> calls;
  // The bound ends the loop even if the reader never runs dry.
  for (int i = 0; i < 100000; ++i) {
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    auto result = reader.NextSample(samples);
    if (result) {
      if (error) *error = result;
      break;
    }
    if (samples.empty()) break;
    std::vector<Got> call;
    for (const auto& s : samples) call.push_back(Describe(s));
    calls.push_back(call);
  }
  return calls;
}

std::vector<Got> Kind(const std::vector<std::vector<Got>>& calls, bool video, size_t lens) {
  std::vector<Got> out;
  for (const auto& call : calls)
    if (call.front().video == video && lens < call.size()) out.push_back(call[lens]);
  return out;
}

}  // namespace test
}  // namespace wrex
