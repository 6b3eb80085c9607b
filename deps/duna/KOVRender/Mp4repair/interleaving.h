// The order in which the reference recording's tracks take turns in its media data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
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
  // Of tracks whose recognisers read the same sample, the one whose turn the order puts first
  // from here (the turn in front, where the reference's end cut it short, goes on), or -1 when
  // none of them comes up in the order near here.
  int FirstOf(const std::vector<int>& tracks) const;
  // Of `tracks`, the one whose samples alone the reference puts between a sample of `before` and
  // one of `after` (-1: either, not known) in its pattern (`atEnd`: or in its last turns), wherever
  // the order's place is; -1 where none or several of them come there.
  int Between(const std::vector<int>& tracks, int before, int after, bool atEnd) const;
  // Samples of the reference's last turns that break its pattern (bytes of a fixed-size track one).
  int64_t TailSamples() const { return tailSamples_; }
  // A sample of `track` of `bytes` was taken: the order moves on, or finds its place again.
  void Took(int track, int64_t bytes);
  // The expected turn is over (samples of a track stepped over without reading them).
  void Skip() {
    if (at_ < turns_.size()) Advance();
  }
  // Samples were lost here (damage skipped): the order's amounts are guesses from here on.
  void Lost() { placeGuessed_ = true; }
  // The turn after the expected one: its track and its samples (bytes for fixed-size tracks);
  // -1 when there is none.
  int TurnAfter(int64_t* amount) const;
  // The track whose turn comes next once `bytes` of `track` are taken in its expected turn: that
  // track itself while its turn goes on; -1 when the order does not expect `track` here.
  int TrackAfter(int track, int64_t bytes) const;
  // The turns that the order puts right before the next turn of one of `tracks` (a sample found
  // behind lost ones), nearest first, at most `most`: track and amount (samples, or bytes for
  // fixed-size tracks). Empty when the order does not know.
  std::vector<std::pair<int, int64_t>> TurnsBefore(const std::vector<int>& tracks, size_t most) const;
  // The order goes on `turns` turns before the next turn of one of `tracks`: where the samples
  // that TurnsBefore gave begin when they were found whole behind lost ones.
  void ResumeBefore(const std::vector<int>& tracks, size_t turns);
  // The amount of `track`'s last turn in the reference (the samples a muxer puts behind the last
  // picture), 0 when it has none.
  int64_t LastAmount(int track) const;
  // Whether TurnAfter's amount is a guess: past the reference's end, where its pattern does not
  // repeat the turns' amounts, or since the order found its place again behind lost samples (the
  // pattern's amounts there may be out of step with the recording's).
  bool AmountGuessed() const {
    return ((pastEnd_ || at_ + 1 >= turns_.size()) && !periodicAmounts_) || placeGuessed_;
  }
  // Whether the order is in the reference's last period or past its end, where the reference's
  // end may have cut turns short that a longer recording goes on with.
  bool NearEnd() const { return pastEnd_ || at_ + std::max<size_t>(period_, 1) >= turns_.size(); }
  // The most samples (bytes for fixed-size tracks) a turn of `track` took in the reference, the
  // first and the last turns aside.
  int64_t MostAmount(int track) const;
  // Pairs of turns the search for the reference's pattern compared (its cost).
  size_t TurnsCompared() const { return turnsCompared_; }
  bool InBytes(int track) const { return track >= 0 && static_cast<size_t>(track) < inBytes_.size() && inBytes_[track]; }

 private:
  struct Turn {
    int64_t offset;
    int track;
    int64_t amount;  // samples, or bytes for fixed-size tracks
    int chunks;
  };
  // Of `tracks`, the one alone that `between` puts between `before` and `after` (Between).
  int Among(const std::vector<bool>& between, const std::vector<int>& tracks, int before, int after) const;
  // Moves on to the next turn.
  void Advance();
  // Whether turn i is over once `amount` of it is taken in `chunks` chunks.
  bool Over(size_t i, int64_t amount, int chunks) const;
  // The turn after turn i; past the reference's end, in its pattern.
  size_t Next(size_t i) const;
  // The first turn from `from` on of one of the tracks, or the number of turns.
  size_t Find(const std::vector<int>& tracks, size_t from) const;

  std::vector<Turn> turns_;
  size_t period_ = 0;  // turns of the reference's repeating pattern, 0 when it has none
  size_t tail_ = 0;    // first of the reference's last turns that break the pattern
  bool periodicAmounts_ = false;  // the pattern repeats the turns' amounts too
  std::vector<bool> inBytes_;
  size_t trackCount_ = 0;
  // Whether the reference's pattern (and its last turns) has a sample of track b between one of a
  // and one of c, at (a * trackCount_ + b) * trackCount_ + c.
  std::vector<bool> between_, betweenToTheEnd_;
  int64_t tailSamples_ = 0;
  size_t at_ = 0;
  bool pastEnd_ = false;  // the order went on past the reference's last turn
  bool placeGuessed_ = false;  // the order found its place again behind lost samples
  int64_t taken_ = 0;
  int chunksTaken_ = 0;
  size_t turnsCompared_ = 0;
};

}  // namespace mp4repair
}  // namespace zor
