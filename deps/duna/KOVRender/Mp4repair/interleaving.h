// The order in which the reference recording's tracks take turns in its media data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zor {
namespace mp4repair {

class Track;

class Interleaving {
 public:
  // The reference's chunks of all tracks in file order; a fixed-size track's chunk is counted in
  // bytes, the others' in samples.
  explicit Interleaving(const std::vector<std::shared_ptr<Track>>& tracks);

  // Track whose sample the reference's order puts next, or -1 when the order is not known here.
  int Expected() const;
  // A sample of `track` of `bytes` was taken: the order moves on, or finds its place again.
  void Took(int track, int64_t bytes);
  // Where the order goes on with a sample of `next` after lost samples: the track and bytes of
  // the fixed-size turn it puts right before that sample (-1 and 0 when there is none).
  int BytesBefore(int next, int64_t* bytes) const;
  // The turn after the expected one: its track and its samples (bytes for fixed-size tracks);
  // -1 when there is none.
  int TurnAfter(int64_t* amount) const;

 private:
  struct Turn {
    int64_t offset;
    int track;
    int64_t amount;  // samples, or bytes for fixed-size tracks
  };
  std::vector<Turn> turns_;
  std::vector<bool> inBytes_;
  size_t at_ = 0;
  int64_t taken_ = 0;
};

}  // namespace mp4repair
}  // namespace zor
