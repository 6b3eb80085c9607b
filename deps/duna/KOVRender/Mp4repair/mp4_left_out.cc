// Tracks that no recogniser knows: their samples are stepped over and their boxes left out.
#include <algorithm>

#include "codec.h"
#include "llog.h"
#include "mp4.h"

namespace zor {
namespace mp4repair {
namespace {
constexpr int64_t kMaxView = 20000000;
}  // namespace

bool Mp4::LeftOut(int track) const { return std::find(leftOut_.begin(), leftOut_.end(), track) != leftOut_.end(); }

int64_t Mp4::PastLeftOutSamples(const std::shared_ptr<BufferedAtom>& window, int64_t offset) {
  // The next sample of a kept track that the sample behind it confirms. Decoded audio counts
  // here: the bytes before it are samples of a track the scan cannot read, not damage.
  int64_t length = window->end - window->begin;
  for (int64_t at = offset + 1; at < length;) {
    int64_t m = std::min(length - at, kMaxView);
    const uint8_t* p = window->GetFragment(at, m);
    if (m >= 8 && p[0] == 0 && p[4] == 0) {
      const uint8_t* nonzero = std::find_if(p, p + m, [](uint8_t b) { return b != 0; });
      if (nonzero == p + m && at + m >= length) return -1;
      at += std::max<int64_t>(1, (nonzero - p) - 3);
      continue;
    }
    for (size_t i = 0; i < tracks_.size(); i++) {
      int t = static_cast<int>(i);
      if (LeftOut(t) || ClaimsAnyBytes(t)) continue;
      MatchResult r = tracks_[i]->codec->Match(p, static_cast<int>(m));
      tracks_[i]->codec->ResetState();
      if (r.chance <= 0 || r.length == 0 || at + r.length > length) continue;
      if (Recognisable(window, at + r.length, 1)) return at;
      p = window->GetFragment(at, m);
    }
    at++;
  }
  return -1;
}

void Mp4::RemoveLeftOutTracks() {
  if (!root_ || leftOut_.empty()) return;
  auto traks = root_->AtomsByName("trak");
  auto moov = root_->AtomByName("moov");
  if (!moov) return;
  for (size_t k = 0; k < leftOut_.size(); k++) {
    int t = leftOut_[k];
    if (t < 0 || static_cast<size_t>(t) >= traks.size()) continue;
    auto& kids = moov->children;
    kids.erase(std::remove(kids.begin(), kids.end(), traks[t]), kids.end());
    tracks_[t]->trak.reset();
    LOG(2) << "Left out of the rebuilt file: " << leftOutNames_[k];
  }
}

}  // namespace mp4repair
}  // namespace zor
