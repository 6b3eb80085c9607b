// The picture shown after each packet of a video stream, from a table of the stream's
// presentation times built once per stream.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zor {

class NextPicturePts {
 public:
  // Presentation time of the picture shown after the packet (dts, pts) of `stream`, or
  // AV_NOPTS_VALUE. `hint` is FastSearchNextTimestampIndex's previous result for the stream.
  // The table covers the index as it grows (fragments read later); another stream starts it anew.
  int64_t Find(const AVStream* stream, int64_t dts, int64_t pts, int hint);

 private:
  // Brings the table up to the stream's index; false when its pictures carry no composition
  // offsets, and so are shown in decode order.
  bool Update(const AVStream* stream, const AVIndexEntry* entries, int count);

  const AVStream* stream_ = nullptr;
  bool reordered_ = false;
  // Index entries the table covers, and the last one's decode time (an index changed other than
  // at its end is read again).
  int covered_ = 0;
  int64_t lastDts_ = AV_NOPTS_VALUE;
  // Presentation times of the covered entries, ascending.
  std::vector<int64_t> sorted_;
};

}  // namespace zor
