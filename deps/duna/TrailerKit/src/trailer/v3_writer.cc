/*
 * Appends and erases records in a trailer that ends its source with a fixed footer. An edit of a
 * closed trailer cuts the source at a known point, writes records and a new footer behind the cut,
 * and on failure tries to put the earlier bytes back. The source and info_ must move together:
 * total_size counts the footer while the trailer is closed and leaves it out between a cut and
 * AppendFooter.
 */
#include "trailer/v3_writer.h"

#include <climits>
#include <vector>

#include "trailer/frame_type.h"
#include "trailer/trailer_format.h"

namespace extra_info {

int V3Writer::SetupHeader() {
  FrameInfo metadata;
  metadata.type = FrameTypeMetadata;
  metadata.version = 1;
  return WriteFrame(metadata, nullptr, 0);
}

int V3Writer::WriteFrame(FrameInfo& frame, const void* data, int length) {
  if (length < 0 || (length > 0 && !data)) return kErrorRefused;
  int64_t total = info_->total_size;
  // A listed trailer always ends with its footer; anything shorter is not ours to cut.
  if (total > 0 && total < kV3FooterSize) return kErrorRefused;
  // Example: a total of 200 holds 128 bytes of records before the 72-byte footer. A payload of 10
  // lands at offset 128, its 6-byte tail brings the records to 144, and the new footer makes the
  // total 216.
  int64_t body = total > 0 ? total - kV3FooterSize : 0;
  if (body + length + kV3TailSize + kV3FooterSize > INT_MAX) return kErrorRefused;

  if (total > 0) {
    int rc = source_->Truncate(info_->start_pos + body);
    if (rc != 0) return rc;
    info_->total_size = int32_t(body);
  }
  frame.length = length;
  frame.offset = info_->total_size;
  int rc = source_->Write(data, length, -1);
  V3Tail tail = MakeV3Tail(frame.version, frame.type, length);
  if (rc == 0) rc = source_->Write(tail.data(), kV3TailSize, -1);
  if (rc == 0) {
    info_->total_size += length + kV3TailSize;
    rc = AppendFooter();
    if (rc == 0) {
      // Listed only once the footer is written, so a failed call leaves the list as it was.
      info_->frames.push_back(frame);
      return 0;
    }
    // Back to the size without the new record, because the AppendFooter below adds the footer to
    // whatever stands here.
    info_->total_size = int32_t(body);
  }
  // A full disk, say: cut what was written and close the trailer as it was.
  if (source_->Truncate(info_->start_pos + body) == 0 && total > 0) AppendFooter();
  return rc;
}

int V3Writer::EraseFrameAt(size_t index) {
  if (index >= info_->frames.size()) return kErrorRefused;
  const FrameInfo erased = info_->frames[index];
  const std::vector<FrameInfo> frames = info_->frames;
  int64_t begin = int64_t(erased.offset) + erased.length + kV3TailSize;
  std::vector<uint8_t> moved;
  int32_t shift = 0;
  if (index + 1 < info_->frames.size()) {
    const FrameInfo& next = info_->frames[index + 1];
    const FrameInfo& last = info_->frames.back();
    // Starting at the next record's offset also drops any gap between the two. With records at 0,
    // 16 and 42 and the last ending at 52, erasing index 1 moves 10 bytes down by 26.
    begin = next.offset;
    int64_t end = int64_t(last.offset) + last.length + kV3TailSize;
    if (begin < erased.offset || end < begin) return kErrorRefused;
    moved.resize(size_t(end - begin));
    int rc = source_->Read(moved.data(), int(moved.size()), info_->start_pos + begin);
    if (rc != 0) return rc;
    shift = int32_t(begin - erased.offset);
  }
  // The erased record with its tail, put back with the rest when a later write fails.
  if (begin < erased.offset || begin - erased.offset > INT_MAX) return kErrorRefused;
  std::vector<uint8_t> gone(size_t(begin - erased.offset));
  int rc = gone.empty() ? 0 : source_->Read(gone.data(), int(gone.size()), info_->start_pos + erased.offset);
  if (rc != 0) return rc;
  // Both reads come before this cut, so a read error returns with the source untouched.
  rc = source_->Truncate(info_->start_pos + erased.offset);
  if (rc != 0) return rc;
  info_->frames.erase(info_->frames.begin() + index);
  info_->total_size = erased.offset;
  if (!moved.empty()) {
    rc = source_->Write(moved.data(), int(moved.size()), info_->start_pos + erased.offset);
    if (rc == 0) {
      info_->total_size += int32_t(moved.size());
      for (size_t i = index; i < info_->frames.size(); ++i) info_->frames[i].offset -= shift;
    }
  }
  if (rc == 0) rc = AppendFooter();
  if (rc == 0) return 0;
  // A full disk, say: the trailer as it was.
  if (source_->Truncate(info_->start_pos + erased.offset) == 0 &&
      (gone.empty() || source_->Write(gone.data(), int(gone.size()), -1) == 0) &&
      (moved.empty() || source_->Write(moved.data(), int(moved.size()), -1) == 0)) {
    info_->frames = frames;
    info_->total_size = int32_t(erased.offset + gone.size() + moved.size());
    AppendFooter();
  }
  return rc;
}

int V3Writer::AppendFooter() {
  V3Footer footer = MakeV3Footer(uint32_t(info_->total_size) + kV3FooterSize);
  int rc = source_->Write(footer.data(), kV3FooterSize, -1);
  if (rc == 0) info_->total_size += kV3FooterSize;
  return rc;
}

}  // namespace extra_info
