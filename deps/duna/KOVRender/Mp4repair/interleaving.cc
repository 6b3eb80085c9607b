#include "interleaving.h"

#include <algorithm>

#include "track.h"

namespace zor {
namespace mp4repair {
namespace {
// How far ahead the order is searched for a track that came earlier than expected.
constexpr size_t kLookAhead = 64;
}  // namespace

Interleaving::Interleaving(const std::vector<std::shared_ptr<Track>>& tracks) {
  for (size_t t = 0; t < tracks.size(); t++) {
    bool bytes = tracks[t]->defaultSize != 0;
    inBytes_.push_back(bytes);
    for (const ChunkEntry& chunk : tracks[t]->chunks) {
      int64_t amount = bytes ? chunk.size : chunk.sampleCount;
      if (amount > 0) turns_.push_back(Turn{chunk.offset, static_cast<int>(t), amount});
    }
  }
  std::stable_sort(turns_.begin(), turns_.end(), [](const Turn& a, const Turn& b) { return a.offset < b.offset; });
  // Neighbouring chunks of one track are one turn.
  std::vector<Turn> merged;
  for (const Turn& turn : turns_) {
    if (!merged.empty() && merged.back().track == turn.track)
      merged.back().amount += turn.amount;
    else
      merged.push_back(turn);
  }
  turns_.swap(merged);
}

int Interleaving::Expected() const { return at_ < turns_.size() ? turns_[at_].track : -1; }

void Interleaving::Took(int track, int64_t bytes) {
  if (at_ >= turns_.size() || track < 0 || static_cast<size_t>(track) >= inBytes_.size()) return;
  int64_t amount = inBytes_[track] ? bytes : 1;
  if (turns_[at_].track != track) {
    size_t next = at_ + 1;
    while (next < turns_.size() && next <= at_ + kLookAhead && turns_[next].track != track) next++;
    if (next >= turns_.size() || turns_[next].track != track) return;  // not in the order near here
    at_ = next;
    taken_ = 0;
  }
  taken_ += amount;
  if (taken_ >= turns_[at_].amount) {
    at_++;
    taken_ = 0;
  }
}

int Interleaving::TurnAfter(int64_t* amount) const {
  *amount = 0;
  if (at_ + 1 >= turns_.size()) return -1;
  *amount = turns_[at_ + 1].amount;
  return turns_[at_ + 1].track;
}

int Interleaving::BytesBefore(int next, int64_t* bytes) const {
  *bytes = 0;
  for (size_t i = at_ + 1; i < turns_.size() && i <= at_ + kLookAhead; i++) {
    if (turns_[i].track != next) continue;
    const Turn& before = turns_[i - 1];
    if (!inBytes_[before.track]) return -1;
    *bytes = before.amount;
    return before.track;
  }
  return -1;
}

}  // namespace mp4repair
}  // namespace zor
