#include "codec_avc1.h"

#include <algorithm>
#include <vector>

#include "ffmpeg_helpers.h"
#include "parameter_sets.h"

#include "av_toolbox/kov_packet.h"
#include "llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {
namespace {
// Slice header fields need only the first bytes of the payload.
constexpr int kSliceHeaderBytes = 64;
// Filler data's payload: 0xFF bytes, then the stop bit's byte.
bool IsFiller(const uint8_t* p, int64_t n) {
  if (n < 1 || p[n - 1] != 0x80) return false;
  for (int64_t i = 0; i + 1 < n; i++)
    if (p[i] != 0xFF) return false;
  return true;
}

// SEI messages (type and size, each coded in bytes of 0xFF and a last byte) fill the payload up
// to the stop bit's byte. `recovery`, where given, is set when one of them is a recovery point.
bool IsSei(const uint8_t* p, int64_t n, bool* recovery) {
  // The stop bit's byte ends the escaped bytes too (an emulation byte is never last but after
  // two zeros): most chance bytes fail here, before a copy of all of them.
  if (n < 1 || p[n - 1] != 0x80) return false;
  std::vector<uint8_t> rbsp(static_cast<size_t>(n));
  rbsp.resize(Unescape(p, rbsp.size(), rbsp.data(), rbsp.size()));
  size_t at = 0;
  const size_t end = rbsp.size();
  bool recoveryPoint = false;
  do {
    for (int field = 0; field < 2; field++) {
      int64_t value = 0;
      while (at < end && rbsp[at] == 0xFF) value += rbsp[at++];
      if (at >= end) return false;
      value += rbsp[at++];
      if (field == 0) recoveryPoint = recoveryPoint || value == 6;
      if (field == 1) {
        if (value > static_cast<int64_t>(end - at)) return false;
        at += static_cast<size_t>(value);
      }
    }
  } while (at + 1 < end);
  if (at + 1 != end || rbsp[at] != 0x80) return false;
  if (recovery) *recovery = *recovery || recoveryPoint;
  return true;
}

// Units whose payload has a form of its own (other bytes pass the unit header by chance, a text
// sample's characters among them): filler data, SEI, access unit delimiters, ends of a sequence or
// of the stream (a header alone), and data partitions unless `partitions` (the stream's profile has
// them). `recovery` as IsSei's.
bool PlausibleUnit(const uint8_t* unit, int64_t length, bool* recovery, bool partitions) {
  const int type = unit[4] & 31;
  // Slice data partitions (types 2 to 4) belong to the extended profile alone.
  if (type >= 2 && type <= 4) return partitions;
  const uint8_t* payload = unit + 5;
  const int64_t n = length - 5;
  if (type == 12) return IsFiller(payload, n);
  if (type == 6) return IsSei(payload, n, recovery);
  if (type == 9) return n == 1 && (payload[0] & 0x1F) == 0x10;
  if (type == 10 || type == 11) return n == 0;
  return true;
}
}  // namespace

uint32_t NalInfo::readBits(int count, BitCursor& c) {
  uint32_t v = 0;
  for (int i = 0; i < count; i++) {
    if (c.p >= c.end) {
      c.overrun = true;
      return 0;
    }
    v = (v << 1) | ((*c.p >> (7 - c.bit)) & 1);
    if (++c.bit == 8) {
      c.bit = 0;
      c.p++;
    }
  }
  return v;
}

uint32_t NalInfo::golomb(BitCursor& c) {
  int zeros = 0;
  for (;;) {
    uint32_t b = readBits(1, c);
    if (c.overrun) return uint32_t(-1);
    if (b) break;
    if (++zeros > 20) return uint32_t(-1);
  }
  uint32_t rest = readBits(zeros, c);
  if (c.overrun) return uint32_t(-1);
  return ((1u << zeros) | rest) - 1;
}

bool NalInfo::getNalInfo(const H264sps& sps, int available, const uint8_t* buf) {
  *this = NalInfo();
  if (available < 5 || buf[0] != 0) return false;
  int32_t l = (buf[1] << 16) | (buf[2] << 8) | buf[3];
  if (l > 8388608 || int64_t(l) + 4 > available) return false;
  if (l < 1) return false;
  length = l + 4;
  zeroEnd = buf[length - 1] == 0;
  uint8_t header = buf[4];
  if (header & 0x80) return false;
  refIdc = header >> 5;
  type = header & 31;
  // An IDR picture is always a reference.
  if (type == 5 && refIdc == 0) return false;
  if (type != 1 && type != 5) return true;
  // A still picture's slice (every macroblock skipped) takes a few bytes: the header and what
  // the slice header needs of them.
  if (l < 3) return false;
  uint8_t payload[kSliceHeaderBytes];
  const size_t kept = Unescape(buf + 5, static_cast<size_t>(l - 1), payload, kSliceHeaderBytes);
  BitCursor c{payload, 0, payload + kept, false};
  uint32_t v = golomb(c);
  if (v == uint32_t(-1)) return false;
  firstMb = static_cast<int32_t>(v);
  v = golomb(c);
  if (v == uint32_t(-1)) return false;
  sliceType = static_cast<int32_t>(v);
  if (sliceType >= 10) return false;
  // An IDR picture's slices are intra coded (I or SI).
  if (type == 5 && sliceType % 5 != 2 && sliceType % 5 != 4) return false;
  v = golomb(c);
  if (v == uint32_t(-1)) return false;
  ppsId = static_cast<int32_t>(v);
  frameNum = static_cast<int32_t>(readBits(sps.frameNumBits, c));
  if (sps.fieldPicAllowed) {
    fieldPic = static_cast<int32_t>(readBits(1, c));
    if (fieldPic) bottomField = static_cast<int32_t>(readBits(1, c));
  }
  if (c.overrun) return false;
  idr = type == 5;
  if (idr) {
    v = golomb(c);
    if (v == uint32_t(-1)) return false;
    idrPicId = static_cast<int32_t>(v);
  }
  return true;
}

bool AVC1Codec::Sps(H264sps* sps) {
  // The extradata does not change during a repair: derive the values once per context.
  if (spsContext_ != context) {
    spsContext_ = context;
    spsValid_ = false;
    int ret = ReadH264Sps(context->extradata, context->extradata_size, &sps_.frameNumBits, &sps_.fieldPicAllowed);
    if (ret < 0)
      LOG(1) << "parse sps/data failed, can not determine output color in sps info";
    else if (ret == 0)
      LOG(1) << "Could not retrieve SPS.\n";
    else
      spsValid_ = true;
  }
  *sps = sps_;
  return spsValid_;
}

MatchResult AVC1Codec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (len < 5 || buf[0] != 0) return r;
  int32_t l = (buf[1] << 16) | (buf[2] << 8) | buf[3];
  int firstType = buf[4] & 31;
  if (l == 0 || firstType == 0) return r;
  if (firstType >= 13) return r;
  if (!context) return r;
  H264sps sps;
  if (!Sps(&sps)) return r;
  const bool partitions = context->profile == FF_PROFILE_H264_EXTENDED || context->profile == FF_PROFILE_UNKNOWN;

  const uint8_t* p = buf;
  int64_t remaining = len;
  int64_t total = 0;
  bool sliceSeen = false;
  bool accepted = false;
  int fieldsSeen = 0;  // bit 0 top or frame, bit 1 bottom
  int unitsBeforeSlice = 0;
  // The end of a sequence (10) or of the stream (11) behind the slices: the last units of the
  // picture's access unit (only an end of stream follows an end of sequence).
  int closedBy = 0;
  // A recovery point before the picture whose slices are all intra: the sync sample of an open GOP.
  bool recoveryPoint = false, intra = true;
  NalInfo firstSlice;
  // A slice of another picture: the first slice rules, and a new first macroblock 0 that is not
  // the second field of the same frame.
  auto startsPicture = [&](const NalInfo& nal) {
    if (nal.ppsId != firstSlice.ppsId || nal.frameNum != firstSlice.frameNum) return true;
    if (nal.refIdc != firstSlice.refIdc || nal.idr != firstSlice.idr) return true;
    if (nal.idr && nal.idrPicId != firstSlice.idrPicId) return true;
    if (nal.firstMb == 0) {
      int field = nal.fieldPic ? (nal.bottomField ? 2 : 1) : 1;
      if (!nal.fieldPic || !firstSlice.fieldPic || (fieldsSeen & field)) return true;
    }
    return false;
  };
  // Parameter sets between the slices of a picture (an access unit may hold them there, not behind
  // its last slice): units of this picture where the slice behind them, whole or cut by the end of
  // the bytes, goes on with it.
  auto beforeASliceOfThePicture = [&](const uint8_t* q, int64_t left) {
    for (int units = 0; units < kMaxUnitsBeforeSlice && left >= 5 && q[0] == 0; units++) {
      const int64_t length = 4 + ((int64_t(q[1]) << 16) | (q[2] << 8) | q[3]);
      std::vector<uint8_t> head(q, q + std::min<int64_t>({left, length, 4 + kSliceHeaderBytes + 16}));
      const int64_t have = static_cast<int64_t>(head.size()) - 4;
      head[1] = uint8_t(have >> 16);
      head[2] = uint8_t(have >> 8);
      head[3] = uint8_t(have);
      NalInfo unit;
      if (!unit.getNalInfo(sps, static_cast<int>(head.size()), head.data())) return false;
      if (unit.type == 1 || unit.type == 5) return !startsPicture(unit);
      if ((unit.type != 7 && unit.type != 8) || length > left) return false;
      q += length;
      left -= length;
    }
    return false;
  };
  for (;;) {
    NalInfo nal;
    if (remaining <= 0) break;
    // Another track's bytes (quiet sound, text) that pass for a unit of a form of their own are
    // no part of the picture.
    if (remaining >= 5 && p[0] == 0) {
      const int64_t l = (int64_t(p[1]) << 16) | (p[2] << 8) | p[3];
      if (l >= 1 && l + 4 <= remaining && !PlausibleUnit(p, l + 4, sliceSeen ? nullptr : &recoveryPoint, partitions)) {
        if (!accepted) return MatchResult();
        break;
      }
    }
    if (remaining >= 5 && p[0] == 0) {
      int64_t l = (int64_t(p[1]) << 16) | (p[2] << 8) | p[3];
      if (l + 4 > remaining && accepted) {
        // A unit runs past the bytes: the picture is whole only when that unit starts another one.
        std::vector<uint8_t> head(p, p + std::min<int64_t>(remaining, 4 + kSliceHeaderBytes + 16));
        int64_t have = static_cast<int64_t>(head.size()) - 4;
        head[1] = uint8_t(have >> 16);
        head[2] = uint8_t(have >> 8);
        head[3] = uint8_t(have);
        NalInfo next;
        bool parsed = next.getNalInfo(sps, static_cast<int>(head.size()), head.data());
        bool nextSlice = parsed && (next.type == 1 || next.type == 5);
        // Filler data is 0xFF bytes up to its last: other bytes (24-bit sound) are no filler.
        bool filler = parsed && next.type == 12 &&
                      std::all_of(head.begin() + 5, head.end(), [](uint8_t b) { return b == 0xFF; });
        // Bytes that are no slice of this picture (another track's sample) leave it whole.
        // A length beyond the longest unit is no unit at all (another track's sample that begins with 0).
        bool ends = !parsed || !sliceSeen || closedBy != 0 || l > 8388608 ||
                    (nextSlice ? startsPicture(next) || next.firstMb == 0 : !filler);
        if (!ends) return MatchResult();
        break;
      }
    }
    if (!nal.getNalInfo(sps, static_cast<int>(remaining), p)) {
      if (!accepted) return MatchResult();
      break;
    }
    if (closedBy != 0 && (closedBy == 11 || nal.type != 11)) break;
    r.chance = 1024;
    if (nal.type == 1 || nal.type == 5) {
      if (!sliceSeen) {
        // A picture begins at its first macroblock: later slices alone are what damage left of one.
        if (nal.firstMb != 0) return MatchResult();
        firstSlice = nal;
        sliceSeen = true;
      } else if (startsPicture(nal)) {
        break;
      }
      // A slice of this picture whose end was lost: the picture is damaged, no sample.
      if (nal.zeroEnd) return MatchResult();
      fieldsSeen |= nal.fieldPic ? (nal.bottomField ? 2 : 1) : 1;
      if (nal.type == 5) r.keyframe = true;
      intra = intra && (nal.sliceType % 5 == 2 || nal.sliceType % 5 == 4);
    } else if (sliceSeen && (nal.type == 10 || nal.type == 11)) {
      closedBy = nal.type;
    } else if (sliceSeen && nal.type != 12 &&
               ((nal.type != 7 && nal.type != 8) || !beforeASliceOfThePicture(p, remaining))) {
      break;
    }
    if (!sliceSeen && ++unitsBeforeSlice > kMaxUnitsBeforeSlice) return MatchResult();
    accepted = true;
    total += nal.length;
    remaining -= nal.length;
    p += nal.length;
  }
  // Parameter sets, delimiters or SEI without a picture are no sample.
  if (!sliceSeen) return MatchResult();
  if (recoveryPoint && (intra || refreshPointsSync)) r.keyframe = true;
  // A B-picture right behind the sync sample of an open GOP shows before it and may refer to the
  // GOP before (the scan leaves it out where it resumes there).
  r.leading = firstSlice.sliceType % 5 == 1;
  r.length = static_cast<uint32_t>(total);
  r.chance = static_cast<float>(total / 10 + 1);
  if (len - total >= 8) {
    int32_t key4 = static_cast<int32_t>(BE32(buf));
    int64_t key8 = static_cast<int64_t>(BE64(buf));
    auto it4 = stats.beginnings4.find(key4);
    float b = it4 != stats.beginnings4.end() ? it4->second
                                             : static_cast<float>(uint64_t(stats.beginnings4.size()) - 1);
    // An 8-byte beginning the reference holds once or a few times (a tiny picture of a still scene
    // whose first slice bytes vary) adds to what its unit length tells, never takes from it.
    auto it8 = stats.beginnings8.find(key8);
    if (it8 != stats.beginnings8.end()) b = std::max(b, it8->second);
    if (b > r.chance) r.chance = b;
  }
  return r;
}

bool AVC1Codec::FirstSlice(const uint8_t* buf, int len, NalInfo* slice) {
  H264sps sps;
  if (!context || !Sps(&sps)) return false;
  for (int at = 0; at < len;) {
    if (!slice->getNalInfo(sps, len - at, buf + at)) return false;
    if (slice->type == 1 || slice->type == 5) return true;
    at += slice->length;
  }
  return false;
}

bool AVC1Codec::RefreshPoint(const uint8_t* buf, int len) {
  H264sps sps;
  if (!context || !Sps(&sps)) return false;
  bool recovery = false;
  NalInfo nal;
  for (int at = 0, units = 0; at < len && units <= kMaxUnitsBeforeSlice; at += nal.length, units++) {
    if (!nal.getNalInfo(sps, len - at, buf + at)) return false;
    if (nal.type == 1) return recovery && nal.sliceType % 5 != 2 && nal.sliceType % 5 != 4;
    if (nal.type == 5) return false;
    if (nal.type == 6 && !IsSei(buf + at + 5, nal.length - 5, &recovery)) return false;
  }
  return false;
}

bool AVC1Codec::Follows(const NalInfo& last, const NalInfo& next, bool idrMayBeLost) const {
  // A reference frame raises the number of the frame behind it; pictures that none refers to do not.
  if (last.fieldPic || next.fieldPic || next.idr || sps_.frameNumBits <= 0 || sps_.frameNumBits > 16) return false;
  const int32_t expected = last.refIdc != 0 ? (last.frameNum + 1) % (1 << sps_.frameNumBits) : last.frameNum;
  // The pictures behind an IDR picture number on from its 0: where the damage may hold one, the
  // number 1 tells nothing (the last picture kept was numbered 0 after the numbers came round).
  if (expected == 1 && idrMayBeLost) return false;
  return next.frameNum == expected;
}

bool AVC1Codec::FillerUnit(const uint8_t* p, int64_t n) {
  if (n < 6 || p[0] != 0 || p[4] != 0x0C) return false;
  if (((int64_t(p[1]) << 16) | (p[2] << 8) | p[3]) + 4 != n) return false;
  for (int64_t i = 5; i + 1 < n; i++)
    if (p[i] != 0xFF && p[i] != 0) return false;
  return p[n - 1] == 0x80 || p[n - 1] == 0xFF || p[n - 1] == 0;
}

MatchResult AVC1Codec::MatchBeforeCutFiller(const uint8_t* buf, int len) {
  int64_t at = 0;
  while (at + 5 <= len) {
    const int64_t unit = 4 + ((int64_t(buf[at + 1]) << 16) | (buf[at + 2] << 8) | buf[at + 3]);
    if (buf[at] != 0 || unit < 5) return MatchResult();
    if (at + unit > len) break;
    at += unit;
  }
  if (at == 0 || at + 5 > len || buf[at + 4] != 0x0C ||
      !std::all_of(buf + at + 5, buf + len, [](uint8_t b) { return b == 0xFF; }))
    return MatchResult();
  MatchResult r = Match(buf, static_cast<int>(at));
  return r.length == at ? r : MatchResult();
}

MatchResult AVC1Codec::Search(const uint8_t*, int, int) {
  auto frame = NewFrame();
  if (!frame || !frame.get()) throw std::string("Could not create AVFrame");
  auto packet = zor::NewPacket();
  return MatchResult();
}

}  // namespace mp4repair
}  // namespace zor
