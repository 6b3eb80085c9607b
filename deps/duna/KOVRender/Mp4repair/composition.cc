#include "composition.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec_mp4v.h"
#include "log_level.h"
#include "parameter_sets.h"

namespace zor {
namespace mp4repair {

PictureOrder::PictureOrder(const AVCodecContext* reference) {
  if (reference && reference->codec_id == AV_CODEC_ID_MPEG4) {
    mpeg4_ = ok_ = true;
    return;
  }
  if (!reference || (reference->codec_id != AV_CODEC_ID_H264 && reference->codec_id != AV_CODEC_ID_HEVC)) return;
  // The parser writes stream properties into its context: it gets a copy of the reference's.
  context_ = avcodec_alloc_context3(nullptr);
  AVCodecParameters* par = avcodec_parameters_alloc();
  parser_ = av_parser_init(reference->codec_id);
  ok_ = context_ && par && parser_ && avcodec_parameters_from_context(par, reference) >= 0 &&
        avcodec_parameters_to_context(context_, par) >= 0;
  avcodec_parameters_free(&par);
  if (ok_) parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  hevc_ = reference->codec_id == AV_CODEC_ID_HEVC;
  lengthSize_ = RecordUnitLengthSize(reference->extradata, reference->extradata_size, hevc_);
}

bool PictureOrder::Heads(const uint8_t* data, int32_t size) {
  // Slice headers are far shorter (entry points of thousands of rows included).
  constexpr uint32_t kSliceHead = 4096;
  // FFmpeg's H.264 parser reads no more of a slice than this, and no unit behind the first
  // slice of a picture (types 1 and 5): the units after it are not handed on.
  constexpr uint32_t kH264SliceRead = 1000;
  heads_.clear();
  bool firstSliceKept = false;
  for (int64_t at = 0; at < size;) {
    if (at + lengthSize_ + 1 > size) return false;
    uint32_t length = 0;
    for (int i = 0; i < lengthSize_; i++) length = (length << 8) | data[at + i];
    const uint8_t* unit = data + at + lengthSize_;
    if (length == 0 || at + lengthSize_ + int64_t(length) > size) return false;
    if (firstSliceKept) {
      at += lengthSize_ + int64_t(length);
      continue;
    }
    const int type = hevc_ ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
    const bool slice = hevc_ ? type < 32 : type >= 1 && type <= 5;
    const bool parsedSlice = !hevc_ && (type == 1 || type == 5);
    const uint32_t kept = parsedSlice ? std::min(length, kH264SliceRead) : slice ? std::min(length, kSliceHead) : length;
    for (int i = lengthSize_ - 1; i >= 0; i--) heads_.push_back(static_cast<uint8_t>(kept >> (8 * i)));
    heads_.insert(heads_.end(), unit, unit + kept);
    firstSliceKept = parsedSlice;
    at += lengthSize_ + int64_t(length);
  }
  return true;
}

PictureOrder::~PictureOrder() {
  if (parser_) av_parser_close(parser_);
  avcodec_free_context(&context_);
}

void PictureOrder::Add(const uint8_t* data, int32_t size, int64_t available) {
  if (!ok_) return;
  if (mpeg4_) {
    const int64_t n = size > 0 ? std::min<int64_t>(size, available) : available;
    const int type = VopCodingType(data, n);
    if (type < 0) {
      ok_ = false;
      return;
    }
    const bool bVop = type == 2;
    if (!bVop) {
      if (heldAnchor_ >= 0) pocs_[static_cast<size_t>(heldAnchor_)] = shown_++;
      heldAnchor_ = static_cast<int64_t>(pocs_.size());
      lastBVops_ = bVops_;
      bVops_ = 0;
      lostAt_ = -1;
    } else if (++bVops_ > lastBVops_ && lastBVops_ > 0 && lostAt_ >= 0 && heldAnchor_ >= 0) {
      // The B-VOPs behind the damage (all of them B-VOPs so far) show behind the anchor held.
      const size_t first = static_cast<size_t>(lostAt_);
      pocs_[static_cast<size_t>(heldAnchor_)] = pocs_.size() > first ? pocs_[first] : shown_;
      for (size_t i = first; i < pocs_.size(); i++) pocs_[i]++;
      shown_++;
      heldAnchor_ = -1;
      bVops_ = static_cast<int32_t>(pocs_.size() - first) + 1;
      lostAt_ = -1;
    }
    pocs_.push_back(bVop ? shown_++ : 0);
    return;
  }
  // The parser may read the usual padding behind a sample: a short sample gets it from a copy
  // that holds as many bytes again as the sample and zeros behind them.
  constexpr int32_t kPadding = 64;
  uint8_t shortCopy[3 * kPadding] = {};
  if (size < kPadding) {
    memcpy(shortCopy, data, static_cast<size_t>(std::min<int64_t>(2 * int64_t(size), available)));
    data = shortCopy;
  }
  if (lengthSize_ > 0 && size > 4 * kPadding && Heads(data, size) && heads_.size() < static_cast<size_t>(size)) {
    size = static_cast<int32_t>(heads_.size());
    heads_.resize(heads_.size() + kPadding, 0);
    data = heads_.data();
  }
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  uint8_t* out = nullptr;
  int outSize = 0;
  parser_->output_picture_number = INT_MIN;
  av_parser_parse2(parser_, context_, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (parser_->output_picture_number == INT_MIN) ok_ = false;
  pocs_.push_back(parser_->output_picture_number);
}

bool PictureOrder::AddFollowing(const uint8_t* data, int32_t size, int64_t available) {
  const size_t n = pocs_.size();
  const size_t since = restarts_.empty() ? 0 : restarts_.back();
  if (!ok_ || mpeg4_ || n < since + 3) return false;
  Add(data, size, available);
  // In decode order the counts repeat a pattern of `period` pictures (one without reordering),
  // each time the same step on: the sample follows where it goes on with the last two patterns.
  constexpr size_t kLongestPeriod = 8;
  for (size_t period = 1; ok_ && period <= kLongestPeriod && n >= since + 3 * period; period++) {
    const int64_t step = int64_t(pocs_[n - 1]) - pocs_[n - 1 - period];
    bool follows = step > 0;
    for (size_t i = n - 2 * period; follows && i <= n; i++) follows = int64_t(pocs_[i]) - pocs_[i - period] == step;
    if (follows) return true;
  }
  // A sync sample and its leading pictures break the pattern for a few periods: the sample follows
  // where it goes on a step from the count a period before, with the pattern that held up to one of
  // the last pictures (within a period of the pattern, no other picture is that step on).
  for (size_t period = 1; ok_ && period <= kLongestPeriod && n >= since + 3 * period + 1; period++) {
    const int64_t step = int64_t(pocs_[n]) - pocs_[n - period];
    if (step <= 0) continue;
    const size_t earliest = std::max(since + 3 * period, n > 4 * period ? n - 4 * period : 0);
    for (size_t end = n - 1; end >= earliest; end--) {
      bool held = true;
      for (size_t i = end - 2 * period; held && i <= end; i++) held = int64_t(pocs_[i]) - pocs_[i - period] == step;
      if (held) return true;
    }
  }
  pocs_.resize(n);
  ok_ = true;
  return false;
}

bool PictureOrder::CountGoesBack(const uint8_t* data, int32_t size, int64_t available) {
  // A decoder holds at most 16 pictures, and shows the next one behind the last it showed.
  constexpr size_t kHeldPictures = 16;
  const size_t n = pocs_.size();
  const size_t since = std::max(restarts_.empty() ? 0 : restarts_.back(), n > kHeldPictures ? n - kHeldPictures : 0);
  if (!ok_ || !hevc_ || n <= since) return false;
  Add(data, size, available);
  const bool back = ok_ && pocs_[n] <= *std::max_element(pocs_.begin() + static_cast<std::ptrdiff_t>(since),
                                                         pocs_.begin() + static_cast<std::ptrdiff_t>(n));
  pocs_.resize(n);
  ok_ = true;
  return back;
}

void PictureOrder::Restart() {
  if (ok_ && mpeg4_) {
    if (heldAnchor_ >= 0) pocs_[static_cast<size_t>(heldAnchor_)] = shown_++;
    heldAnchor_ = -1;
    lostAt_ = -1;
  }
  if (!ok_ || !parser_) return;
  av_parser_close(parser_);
  parser_ = av_parser_init(context_->codec_id);
  if (!parser_) {
    ok_ = false;
    return;
  }
  parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  if (restarts_.empty() || restarts_.back() != pocs_.size()) restarts_.push_back(pocs_.size());
}

void PictureOrder::Lost() {
  if (ok_ && mpeg4_ && heldAnchor_ >= 0) lostAt_ = static_cast<int64_t>(pocs_.size());
}

void PictureOrder::EndsInsidePicture(const uint8_t* data, int64_t available) {
  constexpr int64_t kLongestHeaders = 4096;
  if (!ok_ || !mpeg4_ || heldAnchor_ < 0 || available < 5 || data[0] != 0 || data[1] != 0 || data[2] != 1 ||
      VopCodingType(data, std::min(available, kLongestHeaders)) != 2)
    return;
  shown_ += std::max(lastBVops_ - bVops_, 1);
}

bool PictureOrder::Counts(std::vector<int32_t>* pocs) const {
  pocs->clear();
  if (ok_) *pocs = pocs_;
  if (ok_ && heldAnchor_ >= 0) (*pocs)[static_cast<size_t>(heldAnchor_)] = shown_;
  return ok_;
}

namespace {

// Where coded sequences start: their counts start again at a sync sample (an IDR picture), also
// when the one before was an IDR picture alone, and at each restart; the last entry is the sample
// count.
// With `atRepeats`, also where a count comes again in the sequence.
std::vector<size_t> SequenceStarts(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                                   const std::vector<size_t>& restarts, bool atRepeats = false) {
  size_t n = pocs.size();
  std::vector<size_t> starts{0};
  int32_t highest = pocs[0];
  std::set<int32_t> counted{pocs[0]};  // the sequence's counts, with `atRepeats`
  for (size_t i = 1; i < n; i++) {
    if ((sync[i] && pocs[i] <= highest) || std::find(restarts.begin(), restarts.end(), i) != restarts.end() ||
        (atRepeats && counted.count(pocs[i]) > 0)) {
      starts.push_back(i);
      highest = pocs[i];
      counted.clear();
    }
    highest = std::max(highest, pocs[i]);
    if (atRepeats) counted.insert(pocs[i]);
  }
  starts.push_back(n);
  return starts;
}

// Pictures are a constant count apart: the step between neighbours in presentation order.
int64_t CountStep(const std::vector<int32_t>& pocs, const std::vector<size_t>& starts) {
  int64_t step = 0;
  for (size_t s = 0; s + 1 < starts.size(); s++) {
    int32_t low = *std::min_element(pocs.begin() + starts[s], pocs.begin() + starts[s + 1]);
    for (size_t i = starts[s]; i < starts[s + 1]; i++) step = std::gcd(step, int64_t(pocs[i]) - low);
  }
  return step;
}

}  // namespace

int32_t ReorderDepth(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                     const std::vector<size_t>& restarts) {
  constexpr size_t kCounted = 17;
  size_t n = pocs.size();
  if (n == 0 || sync.size() != n) return 0;
  std::vector<size_t> starts = SequenceStarts(pocs, sync, restarts);
  size_t depth = 0;
  for (size_t s = 0; s + 1 < starts.size(); s++) {
    // The highest counts decoded so far in the sequence, ascending; no more than kCounted of them.
    std::vector<int32_t> highest;
    for (size_t i = starts[s]; i < starts[s + 1]; i++) {
      auto above = std::upper_bound(highest.begin(), highest.end(), pocs[i]);
      depth = std::max(depth, static_cast<size_t>(highest.end() - above));
      highest.insert(above, pocs[i]);
      if (highest.size() > kCounted) highest.erase(highest.begin());
    }
  }
  return static_cast<int32_t>(depth);
}

int64_t SlotTime(int64_t slots, int64_t duration, int64_t per) {
  return static_cast<int64_t>((static_cast<__int128>(slots) * duration + per / 2) / per);
}

std::vector<int32_t> PictureDurations(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                                      int64_t frameDuration, const std::vector<size_t>& restarts, int64_t per,
                                      const std::vector<size_t>& lost) {
  // A gap wider than this is no dropped picture but counts that do not follow each other.
  constexpr int64_t kWidestGap = 16;
  size_t n = pocs.size();
  if (n == 0 || sync.size() != n || frameDuration <= 0 || per <= 0) return {};
  std::vector<size_t> cuts = restarts;
  cuts.insert(cuts.end(), lost.begin(), lost.end());
  std::sort(cuts.begin(), cuts.end());
  std::vector<size_t> starts = SequenceStarts(pocs, sync, cuts);
  int64_t step = CountStep(pocs, starts);
  if (step == 0) return {};
  const int64_t longest = (frameDuration + per - 1) / per;
  std::vector<int64_t> gaps(n, 1);
  const auto isLost = [&](size_t i) { return std::binary_search(lost.begin(), lost.end(), i); };
  for (size_t s = 0; s + 1 < starts.size(); s++) {
    // Pictures lost beside the damage took their time with them.
    if (isLost(starts[s]) || isLost(starts[s + 1])) continue;
    std::vector<int32_t> sorted(pocs.begin() + starts[s], pocs.begin() + starts[s + 1]);
    std::sort(sorted.begin(), sorted.end());
    // The j-th sample of the sequence lasts as long as its j-th picture in presentation order shows.
    for (size_t j = 0; j + 1 < sorted.size(); j++) {
      int64_t gap = (int64_t(sorted[j + 1]) - sorted[j]) / step;
      if (gap >= 1 && gap <= kWidestGap && gap * longest <= INT32_MAX) gaps[starts[s] + j] = gap;
    }
  }
  std::vector<int32_t> durations(n);
  int64_t slots = 0;
  for (size_t i = 0; i < n; i++) {
    const int64_t start = SlotTime(slots, frameDuration, per);
    slots += gaps[i];
    durations[i] = static_cast<int32_t>(SlotTime(slots, frameDuration, per) - start);
  }
  return durations;
}

std::vector<int32_t> CompositionOffsets(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                                        const std::vector<int32_t>& durations, int32_t* shift,
                                        const std::vector<size_t>& restarts, const std::vector<int64_t>& held,
                                        const std::vector<size_t>& lost) {
  *shift = 0;
  size_t n = pocs.size();
  if (n == 0 || durations.size() != n || sync.size() != n) return {};
  std::vector<int64_t> dts(n + 1, 0);
  for (size_t i = 0; i < n; i++) dts[i + 1] = dts[i] + durations[i] + (held.size() == n ? held[i] : 0);

  // The pictures' times from where their coded sequences start; `repeated` where two would show at once.
  auto offsetsFrom = [&](const std::vector<size_t>& starts, bool* repeated) -> std::vector<int32_t> {
    bool constant = std::all_of(durations.begin(), durations.end(), [&](int32_t d) { return d == durations[0]; });
    int64_t step = CountStep(pocs, starts);
    if (step == 0) return {};

    std::vector<int64_t> pts(n);
    int64_t shownUntil = 0;  // the latest presentation time of the sequences before
    for (size_t s = 0; s + 1 < starts.size(); s++) {
      size_t b = starts[s], e = starts[s + 1];
      std::vector<size_t> order(e - b);
      std::iota(order.begin(), order.end(), b);
      std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return pocs[x] < pocs[y]; });
      int32_t low = pocs[order.front()];
      const auto behind = std::upper_bound(lost.begin(), lost.end(), b);
      const bool lostInside = behind != lost.end() && *behind < e;
      for (size_t j = 0; j < order.size(); j++) {
        size_t i = order[j];
        // With equal durations the distance in counts keeps the gap of a picture lost at the cut;
        // otherwise (or where the time of pictures lost inside is lost) the pictures take the decode
        // times in presentation order.
        pts[i] = constant && !lostInside ? dts[b] + (int64_t(pocs[i]) - low) / step * durations[0] : dts[b + j];
      }
      // A sequence shows after the one before it, also where pictures of that one were lost.
      int64_t first = *std::min_element(pts.begin() + b, pts.begin() + e);
      if (s > 0 && first <= shownUntil)
        for (size_t i = b; i < e; i++) pts[i] += shownUntil + durations[b] - first;
      shownUntil = std::max(shownUntil, *std::max_element(pts.begin() + b, pts.begin() + e));
    }
    std::vector<int64_t> sorted = pts;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      *repeated = true;
      return {};
    }

    int64_t lowest = 0;
    bool reordered = false;
    for (size_t i = 0; i < n; i++) {
      lowest = std::min(lowest, pts[i] - dts[i]);
      if (pts[i] != dts[i]) reordered = true;
    }
    if (!reordered || -lowest > INT32_MAX) return {};
    std::vector<int32_t> offsets(n);
    for (size_t i = 0; i < n; i++) {
      int64_t o = pts[i] - dts[i] - lowest;
      if (o > INT32_MAX) return {};
      offsets[i] = static_cast<int32_t>(o);
    }
    *shift = static_cast<int32_t>(-lowest);
    return offsets;
  };
  bool repeated = false;
  std::vector<int32_t> offsets = offsetsFrom(SequenceStarts(pocs, sync, restarts), &repeated);
  // A count comes once in a coded sequence: one that comes again without a sync sample is of the next
  // sequence, whose sync sample damage took where the scan went on without seeing it.
  if (repeated) {
    repeated = false;
    offsets = offsetsFrom(SequenceStarts(pocs, sync, restarts, true), &repeated);
  }
  return offsets;
}

}  // namespace mp4repair
}  // namespace zor
