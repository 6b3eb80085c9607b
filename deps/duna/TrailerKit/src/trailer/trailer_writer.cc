/*
 * Supplies the erase loops and the refusing stream write that version writers inherit. The actual
 * removal is left to EraseFrameAt, which must update both the bytes and the list.
 */
#include "trailer/trailer_writer.h"

namespace extra_info {

int IWriter::WriteFrame(FrameInfo&, std::istream*) { return kErrorRefused; }

int IWriter::EraseFrame(uint8_t type) {
  int index = FirstIndexOf(type);
  return index < 0 ? 0 : EraseFrameAt(size_t(index));
}

int IWriter::EraseFrames(uint8_t type) {
  // Each erase shifts the list, so the index is looked up afresh.
  for (int index = FirstIndexOf(type); index >= 0; index = FirstIndexOf(type)) {
    int rc = EraseFrameAt(size_t(index));
    if (rc != 0) return rc;
  }
  return 0;
}

int IWriter::Erase() { return source_->Truncate(info_->start_pos); }

int IWriter::FirstIndexOf(uint8_t type) const {
  for (size_t i = 0; i < info_->frames.size(); ++i) {
    if (info_->frames[i].type == type) return int(i);
  }
  return -1;
}

}  // namespace extra_info
