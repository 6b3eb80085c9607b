/*
 * Edits the first sample entry of a sample description directly in the atom's content bytes.
 * TakeRecord finds the old record box through FindRecordBox and swaps it, correcting the entry's
 * size, while TakeBitRates walks the entry's boxes and overwrites rate fields without changing any
 * length. Offsets count from the start of the content, where eight bytes precede the first entry.
 */
#include "sample_entry.h"

#include <algorithm>
#include <cstring>

#include "atom.h"
#include "codec.h"

namespace zor {
namespace mp4repair {

bool FindRecordBox(const Atom& stsd, const char* type, int64_t* at, int64_t* size) {
  const std::vector<uint8_t>& c = stsd.content;
  // Entries start at 8; a visual sample entry's boxes follow its 86 bytes.
  for (int64_t p = 8 + 86; p + 8 <= static_cast<int64_t>(c.size());) {
    int64_t s = BE32(&c[p]);
    // A size below 8 could not cover the box's own header, and 0 would keep the loop in place.
    if (s < 8 || p + s > static_cast<int64_t>(c.size())) return false;
    if (memcmp(&c[p + 4], type, 4) == 0) {
      *at = p;
      *size = s;
      return true;
    }
    p += s;
  }
  return false;
}

namespace {

void PutBE32(std::vector<uint8_t>& v, int64_t at, uint32_t x) {
  v[at] = uint8_t(x >> 24);
  v[at + 1] = uint8_t(x >> 16);
  v[at + 2] = uint8_t(x >> 8);
  v[at + 3] = uint8_t(x);
}

}  // namespace

bool TakeRecord(Atom& trak, const char* type, const std::vector<uint8_t>& record, int width, int height) {
  auto stsd = trak.AtomByName("stsd");
  int64_t at = 0, size = 0;
  if (!stsd || !FindRecordBox(*stsd, type, &at, &size)) return false;
  std::vector<uint8_t>& c = stsd->content;
  std::vector<uint8_t> box(8);
  PutBE32(box, 0, static_cast<uint32_t>(8 + record.size()));
  memcpy(&box[4], type, 4);
  box.insert(box.end(), record.begin(), record.end());
  c.erase(c.begin() + at, c.begin() + at + size);
  c.insert(c.begin() + at, box.begin(), box.end());
  // The entry's size changes by the difference of the boxes. Unsigned wraparound makes this work
  // for a smaller box too: 40 bytes in place of 50 lower it by 10.
  PutBE32(c, 8, BE32(&c[8]) + static_cast<uint32_t>(box.size()) - static_cast<uint32_t>(size));
  if (width <= 0) return true;
  // These fields lie before the replaced box, so the swap has not moved them.
  c[8 + 32] = uint8_t(width >> 8);
  c[8 + 33] = uint8_t(width);
  c[8 + 34] = uint8_t(height >> 8);
  c[8 + 35] = uint8_t(height);
  if (auto tkhd = trak.AtomByName("tkhd")) {
    // Version 1 has 64-bit times and duration, which puts the picture size 12 bytes further on.
    int64_t offset = tkhd->ContentSize() >= 1 && tkhd->ReadUInt8(0) == 1 ? 88 : 76;
    if (tkhd->ContentSize() >= offset + 8) {
      // The track header holds 16.16 fixed point: 1920 is written as 0x07800000.
      tkhd->WriteInt(width << 16, offset);
      tkhd->WriteInt(height << 16, offset + 4);
    }
  }
  return true;
}

namespace {

// Length of an object descriptor behind its tag: up to four bytes of seven bits each.
bool DescriptorLength(const std::vector<uint8_t>& c, int64_t* at, int64_t end, int64_t* length) {
  *length = 0;
  // The top bit of a byte says that another follows: 80 80 80 22 gives 34. After the fourth byte
  // the length is taken as it is.
  for (int i = 0; i < 4; i++) {
    if (*at >= end) return false;
    const uint8_t b = c[(*at)++];
    *length = (*length << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

void Raise(std::vector<uint8_t>& c, int64_t at, uint32_t to) {
  if (BE32(&c[at]) != 0 && BE32(&c[at]) < to) PutBE32(c, at, to);
}

// The decoder configuration descriptor of an esds box's content [at, end).
void TakeDescriptorRates(std::vector<uint8_t>& c, int64_t at, int64_t end, const BitRates& rates) {
  at += 4;  // version and flags
  int64_t length = 0;
  if (at >= end || c[at++] != 3 || !DescriptorLength(c, &at, end, &length) || at + 3 > end) return;
  const uint8_t flags = c[at + 2];
  at += 3;
  // The flags announce optional fields in this order: a two-byte stream id, a URL behind its
  // length byte, and another two-byte id. They must be passed to reach the next tag.
  if (flags & 0x80) at += 2;
  if ((flags & 0x40) && at < end) at += 1 + c[at];
  if (flags & 0x20) at += 2;
  if (at >= end || c[at++] != 4 || !DescriptorLength(c, &at, end, &length) || at + 13 > end) return;
  const uint32_t buffer = (uint32_t(c[at + 2]) << 16) | (uint32_t(c[at + 3]) << 8) | c[at + 4];
  // The buffer size has only 24 bits, so a larger sample leaves the field as it was.
  if (buffer != 0 && buffer < rates.largest && rates.largest <= 0xFFFFFF) {
    c[at + 2] = uint8_t(rates.largest >> 16);
    c[at + 3] = uint8_t(rates.largest >> 8);
    c[at + 4] = uint8_t(rates.largest);
  }
  Raise(c, at + 5, rates.peak);
  if (BE32(&c[at + 9]) != 0) PutBE32(c, at + 9, rates.average);
}

// The boxes in [at, end) of a sample entry, and those of a sound entry's "wave" box (not one inside).
void TakeBoxRates(std::vector<uint8_t>& c, int64_t at, int64_t end, const BitRates& rates, bool inWave = false) {
  while (at + 8 <= end) {
    const int64_t size = BE32(&c[at]);
    if (size < 8 || at + size > end) return;
    const uint8_t* type = &c[at + 4];
    // 20 bytes are the header and three 32-bit fields: buffer size, peak and average.
    if (memcmp(type, "btrt", 4) == 0 && size >= 20) {
      Raise(c, at + 8, rates.largest);
      Raise(c, at + 12, rates.peak);
      if (BE32(&c[at + 16]) != 0) PutBE32(c, at + 16, rates.average);
    } else if (memcmp(type, "esds", 4) == 0) {
      TakeDescriptorRates(c, at + 8, at + size, rates);
    } else if (memcmp(type, "wave", 4) == 0 && !inWave) {
      TakeBoxRates(c, at + 8, at + size, rates, true);
    }
    at += size;
  }
}

}  // namespace

void TakeBitRates(Atom& stsd, bool visual, const BitRates& rates) {
  std::vector<uint8_t>& c = stsd.content;
  if (c.size() < 16 + 20) return;
  // The end is cut to the content, in case the entry states more bytes than there are.
  const int64_t entry = 8, end = std::min<int64_t>(entry + BE32(&c[entry]), static_cast<int64_t>(c.size()));
  // A visual entry's boxes follow its 86 bytes; a sound entry's its 36, 16 more in version 1, 36 in 2.
  int64_t boxes = entry + 86;
  if (!visual) {
    const int version = BE16(&c[entry + 16]);
    // Counted from the content's start, a sound entry's boxes begin at 44, 60 in version 1 and 80
    // in version 2.
    boxes = entry + 36 + (version == 1 ? 16 : version == 2 ? 36 : 0);
  }
  TakeBoxRates(c, boxes, end, rates);
}

}  // namespace mp4repair
}  // namespace zor
