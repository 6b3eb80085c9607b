/*
 * Recognises samples by a marker or a small header and takes their length from a header field, a
 * table or a constant. Match judges the bytes at buf and leaves the result at its defaults on
 * refusal; Search, where overridden, looks for the next beginning with a weaker test than Match,
 * or the same one. ProRes frames are also walked slice by slice, since their marker alone says
 * nothing about damage behind it.
 */
#include "codec_signature.h"

#include <cstring>

namespace zor {
namespace mp4repair {
namespace {

bool Has(const uint8_t* buf, int len, int at, const char* marker, int n) {
  return at >= 0 && at + n <= len && memcmp(buf + at, marker, n) == 0;
}

const char* const kGpmdKeys[] = {"DEVC", "DVID", "DVNM", "STRM", "STNM", "RMRK", "SCAL",
                                 "SIUN", "UNIT", "TYPE", "TSMP", "TIMO", "EMPT"};

bool IsGpmdKey(const uint8_t* p, int len) {
  if (len < 4) return false;
  for (const char* key : kGpmdKeys)
    if (memcmp(p, key, 4) == 0) return true;
  return false;
}

// Payload bytes by packet type, without the 4-byte header: type 6 makes a sample of 60 bytes.
// Match indexes this table with the type unchecked, so CammHeaderPasses must keep it within 0 to
// 7.
const int kCammPayload[8] = {12, 8, 12, 12, 12, 24, 56, 12};

bool CammHeaderPasses(const uint8_t* p) {
  // The type is a 16-bit little-endian field: its high byte is 0 for every known type.
  int type = p[2];
  if (p[3] != 0) return false;
  // Type 7 passes only when the first two bytes are zero; other values there leave types 0 to 6.
  if (p[0] == 0 && p[1] == 0) return type <= 7;
  return type <= 6;
}

// Each slice of a frame's pictures begins with a header of six bytes or more, a quantiser of 1 to
// 224 and plane sizes within the slice: zeros or erased flash over a slice fail it. What lies past
// the bytes given passes. Where every picture lies within them, *picturesEnd is where the last ends.
bool ProResSlicesPass(const uint8_t* buf, int len, uint32_t frame, int64_t* picturesEnd = nullptr) {
  if (len < 21) return true;
  const int64_t end = frame;
  // Sizes in macroblocks of 16 pixels, rounded up: 1920x1080 gives 120 by 68, or 34 rows for each
  // of the two pictures when interlaced.
  const int64_t width = (BE16(buf + 16) + 15) >> 4;
  const bool interlaced = ((buf[20] >> 2) & 3) != 0;
  const int64_t height = interlaced ? (BE16(buf + 18) + 31) >> 5 : (BE16(buf + 18) + 15) >> 4;
  int64_t pos = 8 + BE16(buf + 8);
  for (int picture = 0; picture < (interlaced ? 2 : 1); picture++) {
    // The frame's own end is tested before the end of the bytes given: passing the first is a
    // contradiction and fails, passing the second only leaves the rest unknown.
    if (pos + 8 > end) return false;
    if (pos + 8 > len) return true;
    const int header = buf[pos] >> 3;
    const int64_t size = BE32(buf + pos + 1);
    const int log2Width = buf[pos + 7] >> 4;
    if (header < 8 || pos + size > end || log2Width > 3 || (buf[pos + 7] & 15) != 0) return false;
    // A row is filled with full slices, then its remainder with ever smaller powers of two, one
    // for each bit set. 45 macroblocks in slices of 8 give 5 + 2 = 7 slices: five of 8, one of 4
    // and one of 1.
    const int64_t perRow = (width >> log2Width) + __builtin_popcount(width & ((1 << log2Width) - 1));
    const int64_t slices = height * perRow;
    const int64_t table = pos + header;
    int64_t data = table + 2 * slices;
    if (data > pos + size) return false;
    for (int64_t i = 0; i < slices; i++) {
      if (table + 2 * i + 2 > len) return true;
      const int64_t slice = BE16(buf + table + 2 * i);
      if (data + slice > pos + size) return false;
      if (data + 8 > len) return true;
      const uint8_t* s = buf + data;
      const int sliceHeader = s[0] >> 3;
      // The third plane's size is stated only in slice headers of 8 bytes or more; a shorter
      // header leaves it out of the sum, and the slice must still hold the rest.
      int64_t planes = int64_t(BE16(s + 2)) + BE16(s + 4) + (sliceHeader >= 8 ? BE16(s + 6) : 0);
      if (sliceHeader < 6 || sliceHeader > slice || s[1] == 0 || s[1] > 224 || sliceHeader + planes > slice)
        return false;
      data += slice;
    }
    pos += size;
  }
  // An early pass above leaves the caller's value alone, so ProResPicturesEnd keeps its -1 when
  // the bytes stop before the last picture does.
  if (picturesEnd && pos <= len) *picturesEnd = pos;
  return true;
}

}  // namespace

int64_t ProResPicturesEnd(const uint8_t* buf, int len) {
  int64_t end = -1;
  if (!Has(buf, len, 4, "icpf", 4) || !ProResSlicesPass(buf, len, BE32(buf), &end)) return -1;
  return end;
}

MatchResult APCHCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!Has(buf, len, 4, "icpf", 4) || !ProResSlicesPass(buf, len, BE32(buf))) return r;
  r.length = BE32(buf);
  r.chance = 1e30f;
  return r;
}

MatchResult APCHCodec::Search(const uint8_t* buf, int len, int maxscan) {
  return FirstOffset(buf, len, maxscan, 8, 1e30f, [](const uint8_t* p) { return memcmp(p + 4, "icpf", 4) == 0; });
}

MatchResult MBEXCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (len < 4) return r;
  uint32_t size = BE32(buf);
  if (size > 200) return r;
  r.length = size;
  // A size of 200 or less is weak evidence, as zeros pass it too; the marker at byte 8 lifts the
  // chance by ten orders of magnitude.
  r.chance = Has(buf, len, 8, "crec", 4) ? 5e17f : 5e7f;
  return r;
}

MatchResult MIJDCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  static const uint8_t kMarker[4] = {0x00, 0xF8, 0x30, 0x30};
  if (len >= 4 && memcmp(buf, kMarker, 4) == 0) {
    r.length = 250;
    r.chance = 1e30f;
  } else if (len >= 52 && memcmp(buf, "mijd", 4) == 0) {
    r.length = LE32(buf + 44) + LE32(buf + 48);
    r.chance = 1e30f;
  }
  return r;
}

MatchResult MIJDCodec::Search(const uint8_t* buf, int len, int maxscan) {
  static const uint8_t kMarker[4] = {0x00, 0xF8, 0x30, 0x30};
  // This marker counts only at buf itself; further on, only "mijd" is looked for.
  if (len >= 4 && maxscan > 0 && memcmp(buf, kMarker, 4) == 0) {
    MatchResult r;
    r.chance = 1e30f;
    return r;
  }
  return FirstOffset(buf, len, maxscan, 4, 1e30f, [](const uint8_t* p) { return memcmp(p, "mijd", 4) == 0; });
}

MatchResult FDSCCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (len < 3 || buf[0] != 'G' || buf[1] != 'P') return r;
  // Stays 16 for a third byte not listed below, and for 'R' without an 'O' behind it.
  uint32_t length = 16;
  switch (buf[2]) {
    case 'R':
      if (len < 4) return r;
      if (buf[3] == 'O') {
        if (len < 6) return r;
        length = LE16(buf + 4);
      }
      break;
    case 3: length = 152; break;
    case 4:
      if (len < 8) return r;
      // This length is big-endian and excludes 16 bytes of header, unlike the little-endian one
      // above, which is taken as it stands: 00 00 01 00 gives 256 + 16 = 272.
      length = BE32(buf + 4) + 16;
      break;
    case 5: length = 20; break;
    case 15: length = 220; break;
    default: break;
  }
  r.length = length;
  r.chance = 65536;
  return r;
}

MatchResult FDSCCodec::Search(const uint8_t* buf, int len, int maxscan) {
  return FirstOffset(buf, len, maxscan, 2, 1048576, [](const uint8_t* p) { return p[0] == 'G' && p[1] == 'P'; });
}

MatchResult GPMDCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (len < 8 || !IsGpmdKey(buf, len)) return r;
  r.length = uint32_t(BE16(buf + 6)) + 8;
  r.chance = 1048576;
  return r;
}

MatchResult GPMDCodec::Search(const uint8_t* buf, int len, int maxscan) {
  return FirstOffset(buf, len, maxscan, 4, 1048576, [](const uint8_t* p) { return IsGpmdKey(p, 4); });
}

MatchResult CAMMCodec::Match(const uint8_t* buf, int len) {
  // Each packet is a sample: a chunk holds many of them back to back.
  MatchResult r;
  if (len < 4 || !CammHeaderPasses(buf)) return r;
  int64_t size = 4 + kCammPayload[buf[2]];
  // A packet cut by the end of the bytes is refused, not shortened.
  if (size > len) return r;
  r.chance = 1048576;
  r.length = static_cast<uint32_t>(size);
  return r;
}

MatchResult CAMMCodec::Search(const uint8_t* buf, int len, int maxscan) {
  MatchResult r;
  // Only buf itself is judged, whatever maxscan allows.
  if (maxscan > 0 && len >= 4 && CammHeaderPasses(buf)) r.chance = 1048576;
  return r;
}

MatchResult TMCDCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (done || len < 4) return r;
  // Small numbers, zero included, pass, so the chance stays far below that of the marker matches.
  if (BE32(buf) > 2592000u) return r;
  r.length = 4;
  r.chance = 1024;
  return r;
}

}  // namespace mp4repair
}  // namespace zor
