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
  // A recording longer than the reference goes on in the reference's pattern: the shortest
  // period of the tracks' turns, the first and last turns (priming, the end) aside. The turns of
  // the last period that the pattern does not repeat (a last chunk cut short) are its tail.
  const size_t n = turns_.size();
  for (size_t p = 1; p * 3 <= n && period_ == 0; p++) {
    size_t mismatches = 0;
    for (size_t i = 1; i + p + 1 < n && mismatches == 0; i++)
      if (turns_[i].track != turns_[i + p].track) mismatches++;
    if (mismatches == 0) period_ = p;
  }
  tail_ = n;
  for (size_t j = n; period_ > 0 && j-- > n - period_;)
    if (turns_[j].track != turns_[j - period_].track || turns_[j].amount != turns_[j - period_].amount) tail_ = j;
}

void Interleaving::Advance() {
  at_++;
  taken_ = 0;
  // Past the reference's last turn, the order goes on in its pattern.
  if (period_ > 0 && at_ >= turns_.size())
    while (at_ >= tail_ && at_ >= period_) at_ -= period_;
}

int Interleaving::Expected() const { return at_ < turns_.size() ? turns_[at_].track : -1; }

int Interleaving::FirstOf(const std::vector<int>& tracks) const {
  for (size_t i = at_; i < turns_.size() && i <= at_ + kLookAhead; i++)
    if (std::find(tracks.begin(), tracks.end(), turns_[i].track) != tracks.end()) return turns_[i].track;
  return -1;
}

void Interleaving::Took(int track, int64_t bytes) {
  if (at_ >= turns_.size() || track < 0 || static_cast<size_t>(track) >= inBytes_.size()) return;
  int64_t amount = inBytes_[track] ? bytes : 1;
  if (turns_[at_].track != track && at_ > 0 && at_ - 1 >= tail_ && turns_[at_ - 1].track == track) {
    // A turn that the reference's end cut short goes on: the recording is longer, and the
    // order goes on at the same turn of the pattern.
    taken_ = turns_[at_ - 1].amount;
    at_ = at_ - 1 - period_;
  } else if (turns_[at_].track != track) {
    size_t next = at_ + 1;
    while (next < turns_.size() && next <= at_ + kLookAhead && turns_[next].track != track) next++;
    if (next >= turns_.size() || turns_[next].track != track) return;  // not in the order near here
    at_ = next;
    taken_ = 0;
  }
  taken_ += amount;
  if (taken_ >= turns_[at_].amount) Advance();
}

std::vector<std::pair<int, int64_t>> Interleaving::TurnsBefore(const std::vector<int>& tracks, size_t most) const {
  std::vector<std::pair<int, int64_t>> before;
  for (size_t i = at_ + 1; i < turns_.size() && i <= at_ + kLookAhead; i++) {
    if (std::find(tracks.begin(), tracks.end(), turns_[i].track) == tracks.end()) continue;
    for (size_t j = i; j > 0 && before.size() < most; j--) before.emplace_back(turns_[j - 1].track, turns_[j - 1].amount);
    break;
  }
  return before;
}

}  // namespace mp4repair
}  // namespace zor
