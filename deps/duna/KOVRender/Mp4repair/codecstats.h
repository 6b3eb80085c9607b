// What a recogniser learns from the samples of its reference track.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace zor {
namespace mp4repair {

class Track;
class BufferedAtom;

struct CodecStats {
  int32_t chunkSize = 0;
  std::map<int32_t, float> beginnings4;
  std::map<int64_t, float> beginnings8;

  // `window` is a read window over the reference media data; its offsets count from its begin.
  void init(std::shared_ptr<Track>& track, const std::shared_ptr<BufferedAtom>& window);
};

int GCD(int a, int b);

}  // namespace mp4repair
}  // namespace zor
