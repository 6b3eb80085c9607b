/*
 * Holds the lookups and bounds checks shared by the version readers. A record's offset counts from
 * the trailer start, so reads add start_pos to reach a source position. All of it relies on the
 * state that ReadHeader fills.
 */
#include "trailer/trailer_reader.h"

#include "llog.h"

namespace extra_info {

void LogFrameMissing(int level, uint8_t type) { LOG(level) << "no frame found. type: " << static_cast<char>(type); }

int ReadSourceEnd(IOSource* source, uint8_t* buffer, int count, int64_t* size) {
  int rc = source->GetSize(size);
  if (rc != 0) return rc;
  // Prevents a negative read position; size is already stored by then.
  if (*size < count) return kErrorBadFooter;
  return source->Read(buffer, count, *size - count);
}

int IReader::ReadFrame(uint8_t type, void* buffer, int length, int position) {
  const FrameInfo* frame = FindLast(type);
  if (!frame) {
    LogFrameMissing(3, type);
    return kErrorRefused;
  }
  return ReadPayload(*frame, buffer, length, position);
}

int IReader::ReadExtraInfo(void* buffer, uint8_t count) {
  if (count > info_->total_size) return kErrorRefused;
  return source_->Read(buffer, count, info_->start_pos);
}

const FrameInfo* IReader::FindLast(uint8_t type) const {
  // Searches backwards so that a later record takes precedence over earlier ones of its type.
  for (auto it = info_->frames.rbegin(); it != info_->frames.rend(); ++it) {
    if (it->type == type) return &*it;
  }
  return nullptr;
}

int IReader::ReadPayload(const FrameInfo& frame, void* buffer, int length, int position) {
  // The sum is made in 64 bits so it cannot wrap. For a record of length 10, position 8 with
  // length 3 ends at 11 and is refused.
  int64_t end = int64_t(position) + length;
  if (position < 0 || length < 0 || position > frame.length || length > frame.length || end > frame.length) {
    LOG(3) << "read frame out of range.";
    return kErrorRefused;
  }
  return source_->Read(buffer, length, info_->start_pos + frame.offset + position);
}

int IReader::SeekStream(uint8_t type, std::istream* stream, int missing_level) {
  const FrameInfo* frame = FindLast(type);
  if (!frame) {
    LogFrameMissing(missing_level, type);
    return kErrorRefused;
  }
  // The stream must cover the same bytes as the source, since the position is absolute.
  stream->seekg(info_->start_pos + frame->offset);
  return 0;
}

}  // namespace extra_info
