#include "sample_entry.h"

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
  PutBE32(c, 8, BE32(&c[8]) + static_cast<uint32_t>(box.size()) - static_cast<uint32_t>(size));
  if (width <= 0) return true;
  c[8 + 32] = uint8_t(width >> 8);
  c[8 + 33] = uint8_t(width);
  c[8 + 34] = uint8_t(height >> 8);
  c[8 + 35] = uint8_t(height);
  if (auto tkhd = trak.AtomByName("tkhd")) {
    int64_t offset = tkhd->ContentSize() >= 1 && tkhd->ReadUInt8(0) == 1 ? 88 : 76;
    if (tkhd->ContentSize() >= offset + 8) {
      tkhd->WriteInt(width << 16, offset);
      tkhd->WriteInt(height << 16, offset + 4);
    }
  }
  return true;
}

}  // namespace mp4repair
}  // namespace zor
