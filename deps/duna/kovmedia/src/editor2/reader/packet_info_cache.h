// What a decoder loses of a packet, kept by presentation time until the frame
// with that time comes out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

#include "any.h"
#include "asset/idx_timed.h"
#include "asset/media_sample.h"

namespace zor {

class PacketInfoCache {
 public:
  struct PacketInfo {
    int streamIndex = -1;
    int64_t pts = AV_NOPTS_VALUE;
    IdxTimed srcIdxTimed;
    bool keyFrame = false;
    std::map<std::string, any> meta;
  };

  void Put(const std::shared_ptr<MediaSample>& packet);
  bool Take(int64_t pts, PacketInfo* info);
  void Clear();

  size_t size() const { return items_.size(); }
  int64_t PrevIncreasedPts() const { return prevIncreasedPts_; }

 private:
  std::vector<PacketInfo> items_;
  int64_t prevIncreasedPts_ = AV_NOPTS_VALUE;
  bool reorderLogged_ = false;  // an input older than the one before it was logged since the last Clear
};

}  // namespace zor
