/*
 * Converts lens offsets between underscore-joined text and numbers. Parse reads the text and also
 * serves the Base64 entry and the check, while Serialize and SerializeMediaOffset write it. Each
 * stream is set to the classic locale, so decimal points and digit grouping don't follow the
 * process's global locale.
 */
#include "offset/offset_serializer.h"

#include <algorithm>
#include <cstdint>
#include <locale>
#include <sstream>

#include "llog.h"
#include "offset/base64.h"

namespace extra_info {

bool OffsetSerializer::Parse(const std::string& text, CameraOffset* offset) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  unsigned int n = 0;
  if (!(in >> n) || in.get() != '_') return false;
  // A lens takes at least 12 characters, six numbers with a separator each, so the text length
  // bounds the resize below: a count of 1000 needs 12000 characters. The ull keeps the product
  // from wrapping in 32 bits.
  if (n == 0 || text.size() < 12ull * n) return false;

  offset->lenses.resize(n);
  for (auto& lens : offset->lenses) {
    for (float& v : lens) {
      if (!(in >> v) || in.get() != '_') return false;
    }
  }
  unsigned int width = 0, height = 0;
  if (!(in >> width)) return false;
  const int separator = in.get();
  if (separator != '_' && separator != '.') return false;
  if (!(in >> height)) return false;
  offset->width = width;
  offset->height = height;

  // The text may end right after the height; lens_type then keeps whatever value the caller's
  // offset already had.
  const int next = in.get();
  if (next == std::char_traits<char>::eof()) return true;
  if (next != '_') return false;
  int lens_type = 0;
  if (!(in >> lens_type)) return false;
  if (lens_type <= 0) {
    LOG(3) << "offset pasre error:lens types is little than 0,maybe parse V3 offset in V1 format !!\n";
    return false;
  }
  offset->lens_type = lens_type;
  return true;
}

bool OffsetSerializer::ParseBase64Encoded(const std::string& text, CameraOffset* offset) {
  return Parse(base64_decode(text), offset);
}

std::string OffsetSerializer::Serialize(const CameraOffset& offset, int decimals) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(std::max(decimals, 0));
  out << offset.lenses.size();
  for (const auto& lens : offset.lenses) {
    for (float v : lens) out << '_' << v;
  }
  out << '_' << offset.width << '_' << offset.height << '_' << static_cast<unsigned int>(offset.lens_type);
  return out.str();
}

bool OffsetSerializer::CheckOffsetString(const std::string& text) {
  CameraOffset scratch;
  if (Parse(text, &scratch)) return true;
  LOG(1) << "Check Offset String failed!\n";
  return false;
}

std::string SerializeMediaOffset(const media_offset_s& record) {
  const int count = std::min<int>(record.lens_count, media_offset_s::kMaxLenses);
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  // The record stores thousandths, so three decimals lose nothing: a stored 1234567 is written as
  // 1234.567.
  out.precision(3);
  out << count;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 6; ++k) out << '_' << static_cast<double>(record.lenses[i].values[k]) / 1000.0;
  }
  out << '_' << record.width << '_' << record.height << '_' << record.lens_type;
  return out.str();
}

}  // namespace extra_info
