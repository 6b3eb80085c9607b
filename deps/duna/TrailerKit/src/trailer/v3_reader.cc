#include "trailer/v3_reader.h"

#include <climits>
#include <string>
#include <vector>

#include "llog.h"
#include "trailer/trailer_format.h"

namespace extra_info {

int V3Reader::Probe(IOSource* source) {
  V3Footer footer;
  int64_t size = 0;
  int rc = ReadSourceEnd(source, footer.data(), kV3FooterSize, &size);
  if (rc != 0) return rc;
  uint32_t total = 0;
  return ParseV3Footer(footer.data(), &total) ? 0 : kErrorBadFooter;
}

int V3Reader::ReadHeader() {
  V3Footer footer;
  int64_t size = 0;
  int rc = ReadSourceEnd(source_, footer.data(), kV3FooterSize, &size);
  if (rc != 0) return rc;
  uint32_t total = 0;
  if (!ParseV3Footer(footer.data(), &total)) return kErrorBadFooter;
  // The total covers at least the footer and never more than the source.
  if (total < uint32_t(kV3FooterSize) || total > uint32_t(INT_MAX) || int64_t(total) > size) return kErrorBadFooter;

  const int64_t start = size - total;
  info_->start_pos = start;
  info_->total_size = int32_t(total);
  int64_t p = size - kV3FooterSize;
  // Records are found from the last one back, and listed in file order in front of any listed.
  std::vector<FrameInfo> found;
  auto list = [&] { info_->frames.insert(info_->frames.begin(), found.rbegin(), found.rend()); };
  while (p > start) {
    // Records that would reach before the trailer start end the walk.
    if (p - start < kV3TailSize) break;
    p -= kV3TailSize;
    V3Tail tail;
    rc = source_->Read(tail.data(), kV3TailSize, p);
    if (rc != 0) {
      list();
      return rc;
    }
    int32_t length = int32_t(GetLE32(&tail[2]));
    if (length < 0 || uint32_t(length) > total || p - length < start) break;
    FrameInfo frame;
    frame.type = tail[1];
    frame.version = tail[0];
    frame.offset = int32_t(p - length - start);
    frame.length = length;
    found.push_back(frame);
    p -= length;
  }
  list();
  return 0;
}

int V3Reader::ReadFrame(const FrameInfo& frame, void* buffer, int length, int position) {
  for (const FrameInfo& listed : info_->frames) {
    if (listed.type == frame.type && listed.offset == frame.offset) {
      return ReadPayload(listed, buffer, length, position);
    }
  }
  LOG(3) << "no frame found. type: " << static_cast<char>(frame.type) << " offset: " << frame.offset;
  return kErrorRefused;
}

int V3Reader::ReadFrame(uint8_t type, std::istream* stream) { return SeekStream(type, stream, 3); }

}  // namespace extra_info
