// Chunks of uncompressed audio whose sizes vary (frame-aligned audio: 1601 and 1602 frames at
// 29.97 pictures a second): each chunk's length comes from the reference's chunk sizes.
#include <algorithm>
#include <map>

#include "llog.h"
#include "mp4.h"

namespace zor {
namespace mp4repair {

const std::vector<int64_t>& Mp4::ChunkSizes(int track) {
  if (chunkSizes_.size() != tracks_.size()) chunkSizes_.assign(tracks_.size(), {});
  std::vector<int64_t>& sizes = chunkSizes_[track];
  const Track& t = *tracks_[track];
  if (!sizes.empty() || t.chunks.size() < 2) return sizes;
  // The reference's sizes, the most frequent first; its last chunk (the end of its recording) aside.
  std::map<int64_t, int> counts;
  for (size_t i = 0; i + 1 < t.chunks.size(); i++)
    if (t.chunks[i].size > 0) counts[t.chunks[i].size]++;
  std::vector<std::pair<int, int64_t>> bySize;
  for (auto& [size, n] : counts) bySize.push_back({-n, size});
  std::sort(bySize.begin(), bySize.end());
  for (auto& entry : bySize) sizes.push_back(entry.second);
  return sizes;
}

uint32_t Mp4::VaryingChunkLength(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track,
                                 size_t index, int next) {
  const Track& t = *tracks_[track];
  // The chunk of the same place in the reference first (a camera repeats its pattern from the
  // start of every recording), then the reference's sizes.
  std::vector<int64_t> sizes;
  if (index < t.chunks.size() && t.chunks[index].size > 0) sizes.push_back(t.chunks[index].size);
  for (int64_t size : ChunkSizes(track)) sizes.push_back(size);
  int64_t length = window->end - window->begin;
  int64_t left = length - offset;
  if (sizes.empty() || left <= 0) return 0;
  // The size whose end another sample (or the end of the data) confirms.
  for (int64_t size : sizes) {
    if (size > left) continue;
    if (size == left || Recognisable(window, offset + size, 1)) return static_cast<uint32_t>(size);
  }
  int64_t frame = std::max<int64_t>(t.BytesPerSample(), 1);
  if (next >= 0 && next != track && !ClaimsAnyBytes(next)) {
    // A sample with structure is due behind the chunk, and none of the sizes ends at one: a
    // shorter chunk (the end of the recording, or a pause) ends at the first that is confirmed.
    int64_t longest = std::min(left, *std::max_element(sizes.begin(), sizes.end()));
    for (int64_t size = frame; size < longest; size += frame)
      if (StructuredSampleAt(window, offset + size)) return static_cast<uint32_t>(size);
  }
  // Uncompressed audio follows (no sample to confirm): the predicted size.
  for (int64_t size : sizes)
    if (size <= left) return static_cast<uint32_t>(size);
  // Cut by the end of the data: what is left, in whole frames.
  return static_cast<uint32_t>(left - left % frame);
}

}  // namespace mp4repair
}  // namespace zor
