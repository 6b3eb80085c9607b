#include "codec_hev1.h"

#include "parameter_sets.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {
namespace {
bool IsIrap(int type) { return type >= 16 && type <= 23; }
// Reserved VCL unit types: no encoder writes them.
bool IsReserved(int type) { return (type >= 10 && type <= 15) || (type >= 22 && type <= 31); }
// A suffix SEI of `size` bytes at unit (its header on) that holds a decoded picture hash alone: an
// MD5, CRC or checksum of one or three planes, with its stop byte and, in between, at most one
// emulation prevention byte for every two bytes.
bool PictureHash(const uint8_t* unit, int64_t size) {
  if (size < 6 || unit[2] != 132) return false;
  const int payload = unit[3], kind = unit[4];
  const int each = kind == 0 ? 16 : kind == 1 ? 2 : kind == 2 ? 4 : 0;
  return each > 0 && (payload == 1 + 3 * each || payload == 1 + each) && size >= 4 + payload + 1 &&
         size <= 4 + payload + 1 + payload / 2;
}

// Whether the units at p (of which `remaining` bytes are read) up to the next slice segment are
// parameter sets and prefix SEI, and that segment (whole or cut by the end of the bytes) goes on with
// a picture of the unit type, sub-layer and layer given: units the access unit may hold between the
// slices of its picture.
bool BeforeASliceOfThePicture(const uint8_t* p, int64_t remaining, int type, int temporal, int layer) {
  for (int units = 0; units < kMaxUnitsBeforeSlice && remaining >= 7 && p[0] == 0; units++) {
    const int64_t size = 4 + ((int64_t(p[1]) << 16) | (p[2] << 8) | p[3]);
    if (size < 6 || (p[4] & 0x80)) return false;
    const int unit = (p[4] >> 1) & 63;
    if (HevcSlice(unit))
      return unit == type && (p[5] & 7) == temporal && (((p[4] & 1) << 5) | (p[5] >> 3)) == layer && !(p[6] & 0x80);
    if (size > remaining || (unit != 32 && unit != 33 && unit != 34 && unit != 39)) return false;
    p += size;
    remaining -= size;
  }
  return false;
}
}  // namespace

bool HEV1Codec::SingleLayer() {
  if (layersContext_ == context) return singleLayer_;
  layersContext_ = context;
  singleLayer_ = false;
  if (!context || !context->extradata) return false;
  bool one = false;
  for (const NalUnit& set : RecordParameterSets(context->extradata, context->extradata_size, true)) {
    // vps_max_layers_minus1: 6 bits behind the set's id and two flags.
    if (set.size() < 4 || ((set[0] >> 1) & 63) != 32) continue;
    if ((((set[2] & 3) << 4) | (set[3] >> 4)) != 0) return false;
    one = true;
  }
  singleLayer_ = one;
  return one;
}

std::vector<int64_t> CleanRandomAccessSlices(const uint8_t* sample, int64_t size) {
  std::vector<int64_t> slices;
  for (int64_t at = 0; at + 6 <= size;) {
    const int64_t length = BE32(sample + at);
    const int type = (sample[at + 4] >> 1) & 63;
    if (length < 2 || at + 4 + length > size) break;
    if (HevcSlice(type)) {
      if (type != 21) return {};
      slices.push_back(at + 4);
    }
    at += 4 + length;
  }
  return slices;
}

MatchResult HEV1Codec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  int64_t remaining = len;
  int64_t total = 0;
  bool first = true;
  bool sliceSeen = false;
  bool cut = false;
  int previousKey = 0;
  int pictureType = -1;
  int pictureTemporal = 0, pictureLayer = 0;
  int unitsBeforeSlice = 0;
  const uint8_t* p = buf;
  while (remaining >= 4 && p[0] == 0) {
    int64_t size = 4 + ((int64_t(p[1]) << 16) | (p[2] << 8) | p[3]);
    if (size < 6) break;
    // The header decides whether the unit still belongs to this picture; a unit of the picture that
    // runs past the bytes means the picture was cut.
    // A unit of its header alone (an end of sequence or of bitstream) may end with the bytes.
    const bool headerAlone = remaining == 6 && size == 6 && !HevcSlice((p[4] >> 1) & 63);
    if (remaining < 7 && !headerAlone) {
      cut = remaining < size && !sliceSeen;
      break;
    }
    int h0 = p[4], h1 = p[5];
    if ((h0 & 0x80) || h0 > 81) break;
    int type = h0 >> 1;
    int temporal = h1 & 7;
    // An end of bitstream is of sub-layer 0.
    if (type == 37 && temporal != 1) break;
    if (IsReserved(type)) break;
    // Units behind a picture are of its layer; an end of sequence is of sub-layer 0, filler data of
    // the picture's sub-layer and a suffix SEI of it or a higher one (but the picture hash that x265
    // writes at sub-layer 0 behind pictures of every sub-layer).
    const int layer = ((h0 & 1) << 5) | (h1 >> 3);
    const bool lowerSuffix = type == 40 && temporal < pictureTemporal &&
                             !(temporal == 1 && remaining >= size && PictureHash(p + 4, size - 4));
    if (sliceSeen && !HevcSlice(type) &&
        (layer != pictureLayer || (type == 36 && temporal != 1) || (type == 38 && temporal != pictureTemporal) ||
         lowerSuffix))
      break;
    int key = (h1 >> 5) | ((h0 & 1) << 6);
    bool slice = false;
    if (type != 37 && temporal != 0) {
      slice = HevcSlice(type);
      bool firstSlice = slice && (p[6] & 0x80);
      if (slice) {
        // A new picture starts with a first slice segment or a change of layer.
        // All slices of one picture have its unit type, and those of an access unit its sub-layer
        // (other bytes, 24-bit sound behind the picture, pass for a slice of another).
        if (sliceSeen && (firstSlice || key != previousKey || type != pictureType || temporal != pictureTemporal))
          break;
        // Nor has a stream of one layer slices of another than its base layer.
        if (layer != 0 && SingleLayer()) break;
        // A picture must begin with its first slice segment.
        if (!sliceSeen && !firstSlice) break;
      } else if (sliceSeen && HevcOpensAccessUnit(type) &&
                 (type == 35 || !BeforeASliceOfThePicture(p, remaining, pictureType, pictureTemporal, pictureLayer))) {
        break;
      } else if (type == 35 && !first) {
        break;
      }
    } else if (type != 37) {
      break;
    }
    // A unit of this picture that runs past the bytes: the picture was cut. (Other bytes that
    // claim more than is left end the sample above, or here before any picture.)
    if (remaining < size) {
      cut = slice || !sliceSeen;
      break;
    }
    // A unit of the picture whose last byte is zero lost its end: no encoder writes one.
    if (slice && p[size - 1] == 0) return MatchResult();
    // A sync sample is one whose picture is an IRAP picture.
    if (slice && !sliceSeen) {
      r.keyframe = IsIrap(type);
      r.leading = type == 8 || type == 9;
      pictureType = type;
      pictureTemporal = temporal;
      pictureLayer = ((h0 & 1) << 5) | (h1 >> 3);
    }
    if (slice) sliceSeen = true;
    if (!sliceSeen && ++unitsBeforeSlice > kMaxUnitsBeforeSlice) return MatchResult();
    total += size;
    r.length = static_cast<uint32_t>(total);
    remaining -= size;
    r.chance = 1e10f;
    if (remaining == 0) break;
    first = false;
    previousKey = key;
    p += size;
  }
  // Parameter sets, delimiters or SEI without a picture, and a picture cut by the end of the bytes,
  // are no sample.
  if (!sliceSeen || cut) return MatchResult();
  return r;
}

}  // namespace mp4repair
}  // namespace zor
