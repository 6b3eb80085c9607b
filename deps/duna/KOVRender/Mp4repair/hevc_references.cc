/*
 * Parses HEVC parameter sets and slice headers to follow which picture counts a decoder would
 * still hold, and tells whether a picture refers to a count outside them. Parameter sets come from
 * the constructor's record and from the samples themselves; Read takes in a sample's own sets
 * first, then derives the count, the pictures kept and the pictures used from its first slice.
 * Keep turns that result into the new held_ and prevTid0_, which the next Read and RefersToLost
 * build on. Pictures therefore go to Keep in decoding order, and RefersToLost is asked about a
 * picture before that picture is kept. No answer but false comes until Keep has read an IRAP
 * picture.
 */
#include "hevc_references.h"

#include <algorithm>

#include "bit_reader.h"
#include "parameter_sets.h"

namespace zor {
namespace mp4repair {
namespace {

constexpr int kMaxShortTermSets = 64;
constexpr int kMaxPictures = 16;
// Leaves room in an int32_t for the low bits and for the differences of a reference set to be
// added to the high part of a count.
constexpr int64_t kMaxCount = int64_t(1) << 30;
// Bytes of a slice unit read for its header: enough for a reference set of every picture a
// decoder may hold.
constexpr size_t kSliceHeadBytes = 512;

// The width of a field that indexes n entries: 5 entries give 3 bits, a single entry gives 0, so
// nothing is read for it. A width of 3 can still carry 5 to 7, which is why callers check the
// index they read.
int CeilLog2(uint32_t n) {
  int bits = 0;
  while ((1u << bits) < n) bits++;
  return bits;
}

// Big-endian; widened before the shift so that a top byte of 128 or more does not turn the length
// negative. The caller makes sure that four bytes are there.
int64_t UnitLength(const uint8_t* p) {
  return (int64_t(p[0]) << 24) | (int64_t(p[1]) << 16) | (int64_t(p[2]) << 8) | p[3];
}

// The short-term reference picture set `index` of an SPS (`sets` those before it), or that of a slice
// header (`inSlice`, index the SPS's count).
bool ReadShortTermSet(BitReader& bits, size_t index, bool inSlice, const std::vector<HevcShortTermSet>& sets,
                      HevcShortTermSet* out) {
  // A set can be coded as changes to an earlier one. The first has none before it, so the flag is
  // absent there and reading it would shift every later field.
  if (index != 0 && bits.Bits(1)) {
    // Within an SPS the set referred to is the one just before; only a slice header codes a
    // distance.
    const uint32_t deltaIndex = inSlice ? bits.Golomb() + 1 : 1;
    if (deltaIndex > index) return false;
    const HevcShortTermSet& ref = sets[index - deltaIndex];
    const int32_t sign = bits.Bits(1) ? -1 : 1;
    const uint32_t abs = bits.Golomb() + 1;
    if (abs > (1u << 15)) return false;
    const int32_t delta = sign * static_cast<int32_t>(abs);
    const size_t refs = ref.before.size() + ref.after.size();
    // Per picture of the set referred to (before, then after), then the delta itself: whether it
    // is kept.
    std::vector<bool> use(refs + 1), used(refs + 1);
    for (size_t j = 0; j <= refs; j++) {
      used[j] = bits.Bits(1);
      // The second bit exists only where the first is 0: a picture in use is kept anyway, while an
      // unused one may still be kept for later pictures.
      use[j] = used[j] || bits.Bits(1);
    }
    const size_t negatives = ref.before.size();
    // Shifts keep the flag index j of the original entry. Difference and flag are pushed together,
    // so the paired vectors stay the same length; a difference of 0 would be the picture itself.
    const auto take = [&](int32_t d, size_t j) {
      if (d == 0 || !use[j]) return;
      (d < 0 ? out->before : out->after).push_back(d);
      (d < 0 ? out->beforeUsed : out->afterUsed).push_back(used[j]);
    };
    // The three passes give the pictures before in order of distance, nearest first, as the
    // reference lists expect. With before {-1, -3}, after {4}, a delta of -5 and all kept: 4 - 5 =
    // -1, then the delta -5 itself, then -6 and -8.
    for (size_t j = ref.after.size(); j-- > 0;)
      if (ref.after[j] + delta < 0) take(ref.after[j] + delta, negatives + j);
    if (delta < 0) take(delta, refs);
    for (size_t j = 0; j < negatives; j++)
      if (ref.before[j] + delta < 0) take(ref.before[j] + delta, j);
    // The mirror of the passes above: nearest first among the pictures after, so the former
    // negatives are walked from the farthest back.
    for (size_t j = negatives; j-- > 0;)
      if (ref.before[j] + delta > 0) take(ref.before[j] + delta, j);
    if (delta > 0) take(delta, refs);
    for (size_t j = 0; j < ref.after.size(); j++)
      if (ref.after[j] + delta > 0) take(ref.after[j] + delta, negatives + j);
  } else {
    const uint32_t negatives = bits.Golomb(), positives = bits.Golomb();
    if (negatives > kMaxPictures || positives > kMaxPictures) return false;
    int32_t poc = 0;
    for (uint32_t i = 0; i < negatives; i++) {
      // Steps are coded less one and add up from picture to picture: coded 0 and 1 give -1 and
      // then -3.
      const uint32_t step = bits.Golomb() + 1;
      if (step > (1u << 15)) return false;
      poc -= static_cast<int32_t>(step);
      out->before.push_back(poc);
      out->beforeUsed.push_back(bits.Bits(1));
    }
    poc = 0;
    for (uint32_t i = 0; i < positives; i++) {
      const uint32_t step = bits.Golomb() + 1;
      if (step > (1u << 15)) return false;
      poc += static_cast<int32_t>(step);
      out->after.push_back(poc);
      out->afterUsed.push_back(bits.Bits(1));
    }
  }
  // Checked on the sum, since either side alone may pass its limit, and a predicted set can grow
  // by one over the set it came from.
  return !bits.failed && out->before.size() + out->after.size() <= kMaxPictures;
}

void SkipScalingLists(BitReader& bits) {
  for (int size = 0; size < 4; size++)
    for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
      // A cleared flag means the list is copied, with one value telling from where; otherwise its
      // coefficients follow, 16 for the smallest size and 64 for the others, with one extra value
      // in front for the two largest.
      if (!bits.Bits(1)) {
        bits.Golomb();
        continue;
      }
      const int coefficients = std::min(64, 1 << (4 + (size << 1)));
      if (size > 1) bits.Golomb();
      for (int i = 0; i < coefficients && !bits.failed; i++) bits.Golomb();
    }
}

}  // namespace

HevcReferences::HevcReferences(const uint8_t* record, int64_t size) {
  if (record)
    for (const NalUnit& unit : RecordParameterSets(record, size, true)) TakeSet(unit);
}

// held_ and prevTid0_ can stay as they are: with restart_ set, the IRAP picture that ends the wait
// clears the one and does not count on from the other.
void HevcReferences::Restart() {
  restart_ = true;
  known_ = false;
}

void HevcReferences::TakeSets(const uint8_t* sample, int64_t size) {
  for (const NalUnit& unit : InBandParameterSets(sample, size, true)) TakeSet(unit);
}

// An SPS that cannot be read to its end is dropped and leaves an earlier one of its id in place. A
// PPS needs only its first fields to be stored, as the rest merely serves the reference lists.
void HevcReferences::TakeSet(const NalUnit& unit) {
  if (unit.size() < 3) return;
  // The type is the six bits behind the top one: a first byte of 0x44 gives 34 (PPS), 0x42 gives
  // 33 (SPS).
  const int type = (unit[0] >> 1) & 63;
  const std::vector<uint8_t> payload = UnitPayload(unit.data() + 2, unit.size() - 2, unit.size());
  BitReader bits(payload);
  if (type == 34) {
    Pps pps;
    const uint32_t id = bits.Golomb();
    pps.sps = bits.Golomb();
    bits.Skip(1);
    pps.outputFlag = bits.Bits(1);
    pps.extraBits = static_cast<int>(bits.Bits(3));
    if (bits.failed || id >= 64) return;
    bits.Skip(2);
    pps.listSizes[0] = bits.Golomb() + 1;
    pps.listSizes[1] = bits.Golomb() + 1;
    bits.Golomb();
    bits.Skip(2);
    if (bits.Bits(1)) bits.Golomb();
    bits.Golomb();
    bits.Golomb();
    bits.Skip(4);
    const bool tiles = bits.Bits(1);
    bits.Skip(1);
    if (tiles) {
      const uint32_t columns = bits.Golomb(), rows = bits.Golomb();
      if (columns > 64 || rows > 64) return;
      // Columns and rows are coded less one, and the size of the last of each is not coded, so
      // unevenly spaced tiles carry exactly columns + rows sizes.
      if (!bits.Bits(1))
        for (uint32_t i = 0; i < columns + rows; i++) bits.Golomb();
      bits.Skip(1);
    }
    bits.Skip(1);
    if (bits.Bits(1)) {
      bits.Skip(1);
      if (!bits.Bits(1)) {
        bits.Golomb();
        bits.Golomb();
      }
    }
    if (bits.Bits(1)) SkipScalingLists(bits);
    pps.listsModified = bits.Bits(1);
    // A failure behind the id check ends up here: the PPS is stored all the same, and Read falls
    // back to every picture the set allows.
    pps.listsRead = !bits.failed && pps.listSizes[0] <= 15 && pps.listSizes[1] <= 15;
    pps_[id] = pps;
    return;
  }
  if (type != 33) return;
  Sps sps;
  int nested = 0;
  const int subLayers = ReadHevcSpsHead(bits, &nested);
  const uint32_t id = bits.Golomb();
  const uint32_t chroma = bits.Golomb();
  if (chroma == 3) sps.separateColourPlanes = bits.Bits(1);
  // Planes coded separately count as having no chroma, so a slice header carries one sample offset
  // flag instead of two.
  sps.chroma = chroma != 0 && !sps.separateColourPlanes;
  bits.Golomb();
  bits.Golomb();
  if (bits.Bits(1))
    for (int i = 0; i < 4; i++) bits.Golomb();
  bits.Golomb();
  bits.Golomb();
  const uint32_t lsbBits = bits.Golomb() + 4;
  if (lsbBits > 16) return;
  sps.pocLsbBits = static_cast<int32_t>(lsbBits);
  const bool orderingForAll = bits.Bits(1);
  // Without the flag, values are coded for the highest sub-layer alone.
  for (int i = orderingForAll ? 0 : subLayers; i <= subLayers; i++)
    for (int k = 0; k < 3; k++) bits.Golomb();
  for (int i = 0; i < 6; i++) bits.Golomb();
  // The second flag is present only if the first is set; the short circuit keeps the reader in
  // step.
  if (bits.Bits(1) && bits.Bits(1)) SkipScalingLists(bits);
  bits.Skip(1);
  sps.sampleOffsets = bits.Bits(1);
  if (bits.Bits(1)) {
    bits.Skip(8);
    bits.Golomb();
    bits.Golomb();
    bits.Skip(1);
  }
  const uint32_t count = bits.Golomb();
  if (bits.failed || count > kMaxShortTermSets) return;
  for (uint32_t i = 0; i < count; i++) {
    HevcShortTermSet set;
    // Each set may be predicted from those already in sps.sets, so they are added in turn. After a
    // bad one the position of all later fields is unknown, and the whole SPS is given up.
    if (!ReadShortTermSet(bits, i, false, sps.sets, &set)) return;
    sps.sets.push_back(std::move(set));
  }
  sps.longTerm = bits.Bits(1);
  if (sps.longTerm) {
    const uint32_t n = bits.Golomb();
    if (n > 32) return;
    for (uint32_t i = 0; i < n; i++) {
      sps.longTermLsb.push_back(static_cast<int32_t>(bits.Bits(sps.pocLsbBits)));
      sps.longTermUsed.push_back(bits.Bits(1));
    }
  }
  sps.temporalMvp = bits.Bits(1);
  if (!bits.failed && id < 16) sps_[id] = std::move(sps);
}

bool HevcReferences::Read(const uint8_t* sample, int64_t size, Picture* picture) {
  // Comes first because the slice may name a parameter set carried in its own sample. This also
  // happens when RefersToLost asks, so the sets of a picture that is never kept still take effect.
  TakeSets(sample, size);
  for (int64_t at = 0; at + 6 <= size;) {
    const int64_t length = UnitLength(sample + at);
    if (length < 3 || at + 4 + length > size) return false;
    const uint8_t* unit = sample + at + 4;
    const int type = (unit[0] >> 1) & 63;
    at += 4 + length;
    if (!HevcSlice(type)) continue;
    // The base layer's first slice segment.
    if ((unit[0] & 1) || (unit[1] >> 3) || !(unit[2] & 0x80)) return false;
    const std::vector<uint8_t> payload = UnitPayload(unit + 2, static_cast<size_t>(length - 2), kSliceHeadBytes);
    BitReader bits(payload);
    bits.Skip(1);
    picture->type = type;
    picture->temporal = (unit[1] & 7) - 1;
    picture->irap = type >= 16 && type <= 23;
    if (picture->irap) bits.Skip(1);
    const auto pps = pps_.find(bits.Golomb());
    if (pps == pps_.end()) return false;
    const auto found = sps_.find(pps->second.sps);
    if (found == sps_.end()) return false;
    const Sps& sps = found->second;
    bits.Skip(pps->second.extraBits);
    const uint32_t sliceType = bits.Golomb();
    if (pps->second.outputFlag) bits.Skip(1);
    if (sps.separateColourPlanes) bits.Skip(2);
    picture->kept.clear();
    picture->used.clear();
    const int32_t maxLsb = 1 << sps.pocLsbBits;
    picture->lsbMask = maxLsb - 1;
    // IDR pictures code neither count bits nor a reference set: the count is 0 and nothing earlier
    // is kept.
    if (type == 19 || type == 20) {
      picture->poc = 0;
      return !bits.failed;
    }
    const int32_t lsb = static_cast<int32_t>(bits.Bits(sps.pocLsbBits));
    HevcShortTermSet own;
    const HevcShortTermSet* set = &own;
    if (!bits.Bits(1)) {
      if (!ReadShortTermSet(bits, sps.sets.size(), true, sps.sets, &own)) return false;
    } else {
      if (sps.sets.empty()) return false;
      const uint32_t index = sps.sets.size() > 1 ? bits.Bits(CeilLog2(static_cast<uint32_t>(sps.sets.size()))) : 0;
      if (index >= sps.sets.size()) return false;
      set = &sps.sets[index];
    }
    // The count: its high bits go on from the last picture of sub-layer 0 kept, but for an IRAP
    // picture that opens a coded sequence.
    int64_t msb = 0;
    if (!(picture->irap && (restart_ || type != 21))) {
      // The mask also works for negative counts: with 256 low values, -3 splits into low bits 253
      // and a high part of -256.
      const int32_t prevLsb = prevTid0_ & (maxLsb - 1);
      const int64_t prevMsb = int64_t(prevTid0_) - prevLsb;
      // A jump of about half the range or more is taken as a wrap. With maxLsb 256, low bits 4
      // after count 250 give 256 + 4 = 260; low bits 250 after count 260 give 0 + 250 = 250.
      msb = lsb < prevLsb && prevLsb - lsb >= maxLsb / 2   ? prevMsb + maxLsb
            : lsb > prevLsb && lsb - prevLsb > maxLsb / 2 ? prevMsb - maxLsb
                                                          : prevMsb;
    }
    // Counts far beyond any recording's are none a stream gives.
    if (msb > kMaxCount || msb < -kMaxCount) return false;
    picture->poc = static_cast<int32_t>(msb + lsb);
    // The pictures the picture may refer to: those before it, after it, and long-term ones.
    std::vector<Ref> before, after, longTerm;
    // Everything in the set goes to kept, as it must survive for later pictures; only entries
    // marked as used can appear in this picture's own lists.
    for (size_t i = 0; i < set->before.size(); i++) {
      picture->kept.push_back(Ref{picture->poc + set->before[i], false});
      if (set->beforeUsed[i]) before.push_back(picture->kept.back());
    }
    for (size_t i = 0; i < set->after.size(); i++) {
      picture->kept.push_back(Ref{picture->poc + set->after[i], false});
      if (set->afterUsed[i]) after.push_back(picture->kept.back());
    }
    if (sps.longTerm) {
      const uint32_t fromSps = sps.longTermLsb.empty() ? 0 : bits.Golomb();
      const uint32_t own = bits.Golomb();
      if (fromSps > sps.longTermLsb.size() || fromSps + own > kMaxPictures) return false;
      int32_t cycle = 0;
      for (uint32_t i = 0; i < fromSps + own; i++) {
        int32_t ltLsb = 0;
        bool used = false;
        if (i < fromSps) {
          const uint32_t index =
              sps.longTermLsb.size() > 1 ? bits.Bits(CeilLog2(static_cast<uint32_t>(sps.longTermLsb.size()))) : 0;
          if (index >= sps.longTermLsb.size()) return false;
          ltLsb = sps.longTermLsb[index];
          used = sps.longTermUsed[index];
        } else {
          ltLsb = static_cast<int32_t>(bits.Bits(sps.pocLsbBits));
          used = bits.Bits(1);
        }
        Ref ref{ltLsb, true};
        if (bits.Bits(1)) {
          const uint32_t step = bits.Golomb();
          if (step > (1u << 10)) return false;
          cycle = (i == 0 || i == fromSps ? 0 : cycle) + static_cast<int32_t>(step);
          // With high bits coded the full count is known, and the entry is matched like a
          // short-term one. For count 260 (low bits 4), maxLsb 256, cycle 1 and ltLsb 250: 260 -
          // 256 - 4 + 250 = 250.
          ref = Ref{static_cast<int32_t>(int64_t(picture->poc) - int64_t(cycle) * maxLsb - lsb + ltLsb), false};
        }
        picture->kept.push_back(ref);
        if (used) longTerm.push_back(ref);
      }
    }
    if (sps.temporalMvp) bits.Skip(1);
    if (sps.sampleOffsets) bits.Skip(sps.chroma ? 2 : 1);
    const size_t total = before.size() + after.size() + longTerm.size();
    if (bits.failed) return false;
    // Where the lists cannot be told (or other slices may have lists of their own), every picture the
    // set lets it refer to.
    bool slices = false;
    for (int64_t next = at; next + 6 <= size && !slices;) {
      const int64_t n = UnitLength(sample + next);
      if (n < 2 || next + 4 + n > size) break;
      slices = HevcSlice((sample[next + 4] >> 1) & 63);
      next += 4 + n;
    }
    // The test for total == 0 also protects the filling loop below, which would never end with
    // nothing to insert.
    if (!pps->second.listsRead || sliceType > 2 || total == 0 || slices) {
      for (const std::vector<Ref>* refs : {&before, &after, &longTerm})
        picture->used.insert(picture->used.end(), refs->begin(), refs->end());
      return true;
    }
    // An intra slice uses no reference, yet kept stays filled, since its set still decides what
    // remains held.
    if (sliceType == 2) return true;
    uint32_t sizes[2] = {pps->second.listSizes[0], pps->second.listSizes[1]};
    if (bits.Bits(1)) {
      sizes[0] = bits.Golomb() + 1;
      if (sliceType == 0) sizes[1] = bits.Golomb() + 1;
    }
    if (sizes[0] > 15 || sizes[1] > 15) return false;
    // Each list: the pictures the set lets it refer to, in turn, as often as it takes to fill it
    // (the first list from those before, the second from those after), or the entries it names.
    for (int list = 0; list < (sliceType == 0 ? 2 : 1); list++) {
      std::vector<Ref> turn;
      // Filled up to total at least, because named entries may point at any picture of the set.
      // With 8 before, 12 after and a size of 3, the first list takes 8, 12, 8 and the second 12,
      // 8, 12.
      while (turn.size() < std::max<size_t>(sizes[list], total))
        for (const std::vector<Ref>* refs : {list == 0 ? &before : &after, list == 0 ? &after : &before, &longTerm})
          turn.insert(turn.end(), refs->begin(), refs->end());
      std::vector<uint32_t> entries;
      for (uint32_t i = 0; i < sizes[list]; i++) entries.push_back(i);
      // The flag is read once per list, and is absent when there is just one picture to choose
      // from.
      if (pps->second.listsModified && total > 1 && bits.Bits(1))
        for (uint32_t& entry : entries) entry = bits.Bits(CeilLog2(static_cast<uint32_t>(total)));
      for (uint32_t entry : entries) {
        if (entry >= turn.size()) return false;
        picture->used.push_back(turn[entry]);
      }
    }
    return !bits.failed;
  }
  return false;
}

// For an entry with low bits alone, any held count that ends in them will do: with a mask of 255,
// a held 506 matches 250.
bool HevcReferences::Held(const Picture& picture, const Ref& ref) const {
  return std::any_of(held_.begin(), held_.end(),
                     [&](int32_t h) { return ref.lsbOnly ? (h & picture.lsbMask) == ref.poc : h == ref.poc; });
}

void HevcReferences::Keep(const uint8_t* sample, int64_t size) {
  Picture picture;
  // Until an IRAP picture has been read, other pictures are passed over, since neither their
  // counts nor what is held could be relied on.
  if (!Read(sample, size, &picture) || (!known_ && !picture.irap)) {
    known_ = false;
    return;
  }
  // An IRAP picture that opens a coded sequence keeps none before it; RASL pictures behind it
  // refer to pictures a decoder does not have and are skipped.
  if (picture.irap) {
    const bool opens = restart_ || picture.type != 21;
    if (opens) held_.clear();
    raslSkipped_ = opens;
  }
  restart_ = false;
  // The new list is built from the old one, so a count that this picture's set does not name is
  // gone for good, and a named one that was not held is not added. Held {0, 4, 8} and a picture 12
  // that keeps 8 and 4 give {12, 8, 4}.
  std::vector<int32_t> held{picture.poc};
  for (const Ref& ref : picture.kept)
    for (int32_t h : held_)
      if (ref.lsbOnly ? (h & picture.lsbMask) == ref.poc : h == ref.poc) held.push_back(h);
  held_ = std::move(held);
  // Sub-layer non-reference pictures (even types up to 14) and leading pictures are not counted on from.
  const bool nonReference = picture.type <= 14 && picture.type % 2 == 0;
  // Must match the choice a decoder makes; counting on from any other picture could put the high
  // part of later counts off by a whole maxLsb.
  if (picture.temporal == 0 && !nonReference && !(picture.type >= 6 && picture.type <= 9)) prevTid0_ = picture.poc;
  known_ = true;
}

bool HevcReferences::RefersToLost(const uint8_t* sample, int64_t size) {
  Picture picture;
  // known_ is tested first, so before the first IRAP picture is kept the sample is not parsed at
  // all. A header that cannot be read counts as no loss.
  if (!known_ || !Read(sample, size, &picture)) return false;
  // Types 8 and 9 are the RASL pictures; leading pictures of types 6 and 7 can be decoded without
  // earlier ones and are still judged.
  if (raslSkipped_ && (picture.type == 8 || picture.type == 9)) return false;
  return std::any_of(picture.used.begin(), picture.used.end(), [&](const Ref& ref) { return !Held(picture, ref); });
}

}  // namespace mp4repair
}  // namespace zor
