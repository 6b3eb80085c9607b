/*
 * Gathers from the reference track a typical chunk size and how often each 4-byte and 8-byte
 * beginning opens a sample. Recognisers read these later: PCMCodec claims chunkSize bytes, and
 * TEXTCodec uses the weights in beginnings4 as chances.
 */
#include "codecstats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "buffered_atom.h"
#include "codec.h"
#include "llog.h"
#include "track.h"

namespace zor {
namespace mp4repair {

// Binary GCD: shared factors of two are counted in shift and put back at the end, so GCD(12, 18)
// is 3 << 1 = 6. A zero argument yields the other one, which lets init start from 0.
int GCD(int a, int b) {
  int shift = 0;
  for (;;) {
    if (a == 0) return b << shift;
    if (b == 0) return a << shift;
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    bool aEven = (a & 1) == 0, bEven = (b & 1) == 0;
    if (aEven && bEven) {
      a >>= 1;
      b >>= 1;
      shift++;
    } else if (aEven) {
      a >>= 1;
    } else if (bEven) {
      b >>= 1;
    } else {
      int smaller = a < b ? a : b;
      a = std::abs(a - b);
      b = smaller;
    }
  }
}

void CodecStats::init(std::shared_ptr<Track>& track, const std::shared_ptr<BufferedAtom>& window) {
  const auto& chunks = track->chunks;
  if (chunks.empty()) return;
  chunkSize = chunks[0].size;
  bool differ = false;
  // The last chunk is left out here and below, as it may be shorter. Sizes 4096, 8192, 1000 give
  // 4096; a common divisor under 128 gives 0, no usable size.
  for (size_t i = 1; i + 1 < chunks.size(); i++)
    if (chunks[i].size != chunkSize) differ = true;
  if ((differ || chunkSize == 0) && chunks.size() >= 2) {
    int g = GCD(0, chunks[0].size);
    for (size_t i = 1; i + 1 < chunks.size(); i++) g = GCD(g, chunks[i].size);
    chunkSize = g > 127 ? g : 0;
  }

  // A beginning seen once in each chunk adds up to about 1048576: with 1000 chunks the
  // whole-number division gives 1048 each time.
  float weight = chunks.size() > 1048576 ? 0.0f : float(1048576 / chunks.size());
  for (const ChunkEntry& chunk : chunks) {
    if (chunk.sampleCount < 1) continue;
    int64_t position = chunk.offset - window->begin;
    for (int32_t i = 0; i < chunk.sampleCount; i++) {
      // A last sample shorter than 8 bytes at the end of the file reads as zeros behind it.
      uint8_t head[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      int64_t have = std::min<int64_t>(8, window->ContentSize() - position);
      if (have < 1) throw std::string("Out of buffer");
      memcpy(head, window->GetFragment(position, have), static_cast<size_t>(have));
      int32_t key4 = static_cast<int32_t>(BE32(head));
      int64_t key8 = static_cast<int64_t>(BE64(head));
      auto it8 = beginnings8.find(key8);
      if (it8 != beginnings8.end())
        it8->second += weight;
      else
        beginnings8[key8] = 1.0f;
      auto it4 = beginnings4.find(key4);
      if (it4 != beginnings4.end())
        it4->second += weight;
      else
        beginnings4[key4] = weight;

      if (track->defaultSize != 0) {
        // Samples this small are noted only once per chunk, at its start.
        if (track->defaultSize < 81) break;
        position += track->defaultSize;
      } else {
        int64_t sample = int64_t(chunk.firstSample) + i;
        if (sample >= static_cast<int64_t>(track->sampleSizes.size())) break;
        position += track->sampleSizes[sample];
      }
    }
  }
  LOG(2) << "Beginnings: \n";
}

}  // namespace mp4repair
}  // namespace zor
