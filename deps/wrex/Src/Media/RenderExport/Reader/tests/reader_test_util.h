// What the reader tests compare: a compact description of each handed-out sample.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "asset/media_sample.h"
#include "media_frame_reader.h"

namespace wrex {
namespace test {

struct Got {
  bool video = false;
  double ms = 0.0;
  int64_t pts = 0;
  int key = 0;
  uint32_t sum = 0;  // of the first plane's bytes
  bool operator==(const Got& o) const {
    return video == o.video && ms == o.ms && pts == o.pts && key == o.key && sum == o.sum;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << (g.video ? "v " : "a ") << g.ms << " pts " << g.pts << " key " << g.key << " sum " << g.sum;
}

Got Describe(const std::shared_ptr<zor::MediaSample>& sample);

// Every call's samples until a call hands out none (or fails: `error` gets it).
std::vector<std::vector<Got>> ReadAll(MediaFrameReader& reader, std::shared_ptr<FError>* error = nullptr);

// The samples of one kind, in order, from the calls' first (or only) samples.
std::vector<Got> Kind(const std::vector<std::vector<Got>>& calls, bool video, size_t lens = 0);

}  // namespace test
}  // namespace wrex
