#include "interleaving.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "track.h"

namespace zor {
namespace mp4repair {
namespace {
// How far ahead the order is searched for a track that came earlier than expected.
constexpr size_t kLookAhead = 64;
// The most turns in front of the reference's pattern.
constexpr size_t kPrimingTurns = 16;

// Seconds of one of the track's samples: its most common duration; 0 when unknown.
double SampleSeconds(const Track& track) {
  if (track.timeScale <= 0) return 0;
  int64_t duration = track.constantDuration;
  std::map<int32_t, size_t> counts;
  for (int32_t d : track.sampleDurations) counts[d]++;
  size_t most = 0;
  for (const auto& [d, count] : counts)
    if (count > most) {
      most = count;
      duration = d;
    }
  return duration > 0 ? static_cast<double>(duration) / track.timeScale : 0;
}
}  // namespace

Interleaving::Interleaving(const std::vector<std::shared_ptr<Track>>& tracks) {
  for (size_t t = 0; t < tracks.size(); t++) {
    bool bytes = tracks[t]->defaultSize != 0;
    inBytes_.push_back(bytes);
    for (const ChunkEntry& chunk : tracks[t]->chunks) {
      int64_t amount = bytes ? chunk.size : chunk.sampleCount;
      if (amount > 0) turns_.push_back(Turn{chunk.offset, static_cast<int>(t), amount, 1});
    }
  }
  std::stable_sort(turns_.begin(), turns_.end(), [](const Turn& a, const Turn& b) { return a.offset < b.offset; });
  // Neighbouring chunks of one track are one turn.
  std::vector<Turn> merged;
  for (const Turn& turn : turns_) {
    if (!merged.empty() && merged.back().track == turn.track) {
      merged.back().amount += turn.amount;
      merged.back().chunks += turn.chunks;
    } else {
      merged.push_back(turn);
    }
  }
  turns_.swap(merged);
  // A recording longer than the reference goes on in the reference's pattern: the shortest
  // period of the tracks' turns, the first turns (priming: a muxer puts pictures whose decoding
  // times B-frames shifted ahead of the sound) and the last period aside. The last turns that
  // break the pattern (the end of the recording) are its tail. Behind a longer priming the pattern
  // must repeat at least twice.
  // A period that repeats the turns' amounts too keeps them past the reference's end (sound frames
  // that a muxer puts one and two at a time between pictures), where each track's samples in it
  // last as long (a short reference repeats amounts that drift apart later); else the tracks' alone.
  // Each track's amounts summed over the turns in front of each turn, so that a period's spans
  // cost the tracks, not its turns.
  const size_t n = turns_.size();
  std::vector<double> seconds;
  for (const auto& track : tracks) seconds.push_back(track->defaultSize != 0 ? 0 : SampleSeconds(*track));
  std::vector<std::vector<int64_t>> sums(tracks.size(), std::vector<int64_t>(n + 1, 0));
  for (size_t i = 0; i < n; i++)
    for (size_t t = 0; t < tracks.size(); t++)
      sums[t][i + 1] = sums[t][i] + (turns_[i].track == static_cast<int>(t) ? turns_[i].amount : 0);
  auto lastAsLong = [&](size_t first, size_t p) {
    std::vector<double> spans(tracks.size(), 0);
    for (size_t t = 0; t < tracks.size(); t++) spans[t] = (sums[t][first + p] - sums[t][first]) * seconds[t];
    const double longest = *std::max_element(spans.begin(), spans.end());
    for (size_t t = 0; t < tracks.size(); t++)
      if (sums[t][first + p] > sums[t][first] && (spans[t] <= 0 || std::fabs(spans[t] - longest) > 1e-4 * longest))
        return false;
    return true;
  };
  // A period repeats from `first` on when the last turn from 1 on that differs from the one a
  // period behind it lies in front of `first`. That last turn is searched from the end; a period
  // repeats wherever one that divides it does, so its multiples begin the search there.
  size_t start = 1;  // first turn of the pattern
  for (bool amounts : {true, false}) {
    std::vector<size_t> bound(n / 3 + 1, n);
    for (size_t p = 1; p * 3 <= n && period_ == 0; p++) {
      size_t last = 0;  // the last turn (from 1 on) unlike the one a period on; 0 for none
      for (size_t i = std::min(bound[p], n - 2 * p); i-- > 1;) {
        turnsCompared_++;
        if (turns_[i].track != turns_[i + p].track || (amounts && turns_[i].amount != turns_[i + p].amount)) {
          last = i;
          break;
        }
      }
      for (size_t m = 2 * p; m * 3 <= n; m += p) bound[m] = std::min(bound[m], last + 1);
      for (size_t first = std::max<size_t>(1, last + 1);
           first <= kPrimingTurns && (first == 1 || first + 4 * p <= n) && period_ == 0; first++) {
        if (!amounts || lastAsLong(first, p)) {
          period_ = p;
          periodicAmounts_ = amounts;
          start = first;
        }
      }
    }
  }
  tail_ = n;
  while (period_ > 0 && tail_ > n - period_ && turns_[tail_ - 1].track != turns_[tail_ - 1 - period_].track) tail_--;
  // Which track's samples lie between which in the pattern (its priming and the recording's end
  // aside): a turn of several samples of one track puts them between its own (bytes of a fixed-size
  // track are one run).
  trackCount_ = tracks.size();
  const size_t count = trackCount_;
  between_.assign(count * count * count, false);
  betweenToTheEnd_ = between_;
  for (size_t i = start + 1; i + 1 < n; i++) {
    std::vector<bool>& between = period_ > 0 && i + 1 >= tail_ ? betweenToTheEnd_ : between_;
    const size_t b = static_cast<size_t>(turns_[i].track);
    const size_t a = static_cast<size_t>(turns_[i - 1].track), c = static_cast<size_t>(turns_[i + 1].track);
    const bool several = !inBytes_[b] && turns_[i].amount > 1;
    between[(a * count + b) * count + (several ? b : c)] = true;
    if (several) {
      between[(b * count + b) * count + c] = true;
      if (turns_[i].amount > 2) between[(b * count + b) * count + b] = true;
    }
  }
  for (size_t i = period_ > 0 ? tail_ : n; i < n; i++) tailSamples_ += inBytes_[turns_[i].track] ? 1 : turns_[i].amount;
}

size_t Interleaving::Next(size_t i) const {
  if (i + 1 < turns_.size()) return i + 1;
  // Past the reference's last turn: the turn that follows its last regular one.
  return period_ > 0 ? tail_ - period_ : turns_.size();
}

void Interleaving::Advance() {
  pastEnd_ = pastEnd_ || at_ + 1 >= turns_.size();
  at_ = Next(at_);
  taken_ = 0;
  chunksTaken_ = 0;
}

bool Interleaving::Over(size_t i, int64_t amount, int chunks) const {
  if (amount >= turns_[i].amount) return true;
  // The reference's last turn in bytes is its recording's end, often longer than the turns before
  // it (a muxer's last chunk): a longer recording's turn there ends after as many chunks.
  return inBytes_[turns_[i].track] && i + 1 == turns_.size() && period_ > 0 && chunks >= turns_[i].chunks;
}

int Interleaving::Expected() const { return at_ < turns_.size() ? turns_[at_].track : -1; }

size_t Interleaving::Find(const std::vector<int>& tracks, size_t from) const {
  size_t i = from;
  for (size_t step = 0; i < turns_.size() && step <= kLookAhead; step++, i = Next(i))
    if (std::find(tracks.begin(), tracks.end(), turns_[i].track) != tracks.end()) return i;
  return turns_.size();
}

int Interleaving::FirstOf(const std::vector<int>& tracks) const {
  // A turn of the last period shorter than the one a period before it was cut short by the
  // reference's end: a longer recording goes on with it, as Took finds where the tracks differ.
  auto among = [&tracks](int track) { return std::find(tracks.begin(), tracks.end(), track) != tracks.end(); };
  const size_t n = turns_.size();
  if (taken_ == 0 && period_ > 0 && at_ < n && at_ > period_ && at_ - 1 >= n - period_ &&
      turns_[at_ - 1].amount < turns_[at_ - 1 - period_].amount && among(turns_[at_ - 1].track) &&
      among(turns_[at_].track))
    return turns_[at_ - 1].track;
  size_t i = Find(tracks, at_);
  return i < turns_.size() ? turns_[i].track : -1;
}

int Interleaving::Between(const std::vector<int>& tracks, int before, int after, bool atEnd) const {
  // Where the recording ends, its last turns tell first.
  const int last = atEnd ? Among(betweenToTheEnd_, tracks, before, after) : -1;
  return last >= 0 ? last : Among(between_, tracks, before, after);
}

int Interleaving::Among(const std::vector<bool>& between, const std::vector<int>& tracks, int before,
                        int after) const {
  const int count = static_cast<int>(trackCount_);
  if ((before < 0 && after < 0) || before >= count || after >= count) return -1;
  int found = -1;
  for (int b : tracks) {
    bool comes = false;
    for (int a = before < 0 ? 0 : before; a < (before < 0 ? count : before + 1) && !comes; a++)
      for (int c = after < 0 ? 0 : after; c < (after < 0 ? count : after + 1) && !comes; c++)
        comes = b >= 0 && b < count && between[(size_t(a) * trackCount_ + size_t(b)) * trackCount_ + size_t(c)];
    if (!comes) continue;
    if (found >= 0) return -1;
    found = b;
  }
  return found;
}

void Interleaving::Took(int track, int64_t bytes) {
  if (at_ >= turns_.size() || track < 0 || static_cast<size_t>(track) >= inBytes_.size()) return;
  int64_t amount = inBytes_[track] ? bytes : 1;
  const size_t n = turns_.size();
  if (turns_[at_].track != track && (taken_ == 0 || !periodicAmounts_) && period_ > 0 && at_ > 0 &&
      at_ - 1 >= n - period_ && turns_[at_ - 1].track == track) {
    // A turn that the reference's end cut short goes on: the recording is longer, and the
    // order goes on at the same turn of the pattern. (In a pattern of amounts, a turn under way
    // was longer in the reference: the track's next turn follows.)
    taken_ = turns_[at_ - 1].amount;
    chunksTaken_ = turns_[at_ - 1].chunks;
    at_ = at_ - 1 - period_;
    pastEnd_ = true;
  } else if (turns_[at_].track != track) {
    // The track came earlier than the order expected: lost samples, or a recording that goes on
    // behind the reference's tail.
    size_t next = Find({track}, Next(at_));
    if (at_ >= tail_ && turns_[at_ - period_].track == track) next = at_ - period_;
    if (next >= n) return;  // not in the order near here
    pastEnd_ = pastEnd_ || next <= at_;
    placeGuessed_ = true;
    at_ = next;
    taken_ = 0;
    chunksTaken_ = 0;
  }
  taken_ += amount;
  if (Over(at_, taken_, ++chunksTaken_)) Advance();
}

int Interleaving::TurnAfter(int64_t* amount) const {
  *amount = 0;
  if (at_ >= turns_.size()) return -1;
  size_t i = Next(at_);
  if (i >= turns_.size()) return -1;
  *amount = turns_[i].amount;
  return turns_[i].track;
}

int64_t Interleaving::LastAmount(int track) const {
  for (size_t i = turns_.size(); i > 0; i--)
    if (turns_[i - 1].track == track) return turns_[i - 1].amount;
  return 0;
}

int64_t Interleaving::MostAmount(int track) const {
  int64_t most = 0;
  for (size_t i = 1; i < tail_; i++)
    if (turns_[i].track == track) most = std::max(most, turns_[i].amount);
  return most;
}

int Interleaving::TrackAfter(int track, int64_t bytes) const {
  if (at_ >= turns_.size() || turns_[at_].track != track) return -1;
  if (!Over(at_, taken_ + (inBytes_[track] ? bytes : 1), chunksTaken_ + 1)) return track;
  size_t i = Next(at_);
  return i < turns_.size() ? turns_[i].track : -1;
}

std::vector<std::pair<int, int64_t>> Interleaving::TurnsBefore(const std::vector<int>& tracks, size_t most) const {
  std::vector<std::pair<int, int64_t>> before;
  if (at_ >= turns_.size()) return before;
  size_t i = Find(tracks, Next(at_));
  if (i >= turns_.size()) return before;
  for (size_t j = i; j > 0 && before.size() < most; j--) before.emplace_back(turns_[j - 1].track, turns_[j - 1].amount);
  return before;
}

void Interleaving::ResumeBefore(const std::vector<int>& tracks, size_t turns) {
  if (at_ >= turns_.size()) return;
  size_t i = Find(tracks, Next(at_));
  if (i >= turns_.size() || turns > i) return;
  at_ = i - turns;
  placeGuessed_ = true;
  taken_ = 0;
  chunksTaken_ = 0;
}

}  // namespace mp4repair
}  // namespace zor
