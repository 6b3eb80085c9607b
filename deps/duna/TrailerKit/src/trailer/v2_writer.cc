/*
 * Appends and erases the gyro and metadata records while keeping the order that V2Reader expects:
 * gyro payload, gyro block, metadata payload, footer. Since the reader works back from the footer,
 * adding either record may mean copying the other one behind it. Superseded bytes stay inside the
 * trailer and count in total_size, but their records leave the list. WriteFrame takes a snapshot
 * of the state first and restores it if a partial append can be cut off.
 */
#include "trailer/v2_writer.h"

#include <climits>
#include <vector>

#include "llog.h"
#include "trailer/frame_type.h"
#include "trailer/trailer_format.h"

namespace extra_info {

int V2Writer::SetupHeader() {
  V2Footer footer = MakeV2Footer(0);
  // total_size is not raised for this footer, so while it is 0 the first record is written over
  // it.
  return source_->Write(footer.data(), kV2FooterSize, info_->start_pos);
}

int V2Writer::WriteFrame(FrameInfo& frame, const void* data, int length) {
  if (!data || length <= 0) {
    LOG(3) << "write frame error.";
    return kErrorRefused;
  }
  if (frame.type != FrameTypeGyro && frame.type != FrameTypeMetadata) {
    LOG(3) << "only support writing metadata and gyro";
    return kErrorRefused;
  }
  // Both writes only append: a failed one (a full disk, say) is cut off again.
  const int32_t total = info_->total_size;
  const std::vector<FrameInfo> frames = info_->frames;
  int rc = frame.type == FrameTypeGyro ? WriteGyroFrame(frame, data, length) : AppendMetadataFrame(frame, data, length);
  // The state goes back only if the cut worked, so that it does not claim bytes were removed when
  // they were not.
  if (rc != 0 && source_->Truncate(info_->start_pos + total) == 0) {
    info_->total_size = total;
    info_->frames = frames;
  }
  return rc;
}

int V2Writer::WriteMetadataFrame(FrameInfo& frame, const void* data, int length) {
  if (length < 0 || int64_t(info_->total_size) + length + kV2FooterSize > INT_MAX) return kErrorRefused;
  int rc = source_->Write(data, length, info_->start_pos + info_->total_size);
  if (rc != 0) return rc;
  frame.length = length;
  frame.offset = info_->total_size;
  // Raised between the two writes so that the footer lands right behind the payload. In an empty
  // trailer a 100-byte record gets offset 0, and the total becomes 100, then 140.
  info_->total_size += length;
  V2Footer footer = MakeV2Footer(uint32_t(length));
  rc = source_->Write(footer.data(), kV2FooterSize, info_->start_pos + info_->total_size);
  if (rc != 0) return rc;
  info_->total_size += kV2FooterSize;
  info_->frames.push_back(frame);
  return 0;
}

int V2Writer::AppendMetadataFrame(FrameInfo& frame, const void* data, int length) {
  // One metadata record, right behind the gyro block: a listed one is superseded (its bytes stay
  // in front), and a gyro record in front of it is written again behind them.
  const int metadata = LastIndexOf(FrameTypeMetadata);
  if (metadata < 0) return WriteMetadataFrame(frame, data, length);
  const int gyro = LastIndexOf(FrameTypeGyro);
  // With no gyro record in front of the old metadata there is nothing to carry along, and a plain
  // append is enough.
  if (gyro < 0 || info_->frames[gyro].offset > info_->frames[metadata].offset) {
    info_->frames.erase(info_->frames.begin() + metadata);
    return WriteMetadataFrame(frame, data, length);
  }
  FrameInfo gyro_info = info_->frames[gyro];
  // Checks the space for both copies before the list or the source changes.
  if (int64_t(info_->total_size) + gyro_info.length + kV2GyroBlockSize + length + kV2FooterSize > INT_MAX) {
    return kErrorRefused;
  }
  std::vector<uint8_t> gyro_bytes(size_t(gyro_info.length));
  int rc = source_->Read(gyro_bytes.data(), gyro_info.length, info_->start_pos + gyro_info.offset);
  if (rc != 0) return rc;
  // Records are listed by rising offset, so the metadata index is the higher one; erasing it first
  // keeps the gyro index valid.
  info_->frames.erase(info_->frames.begin() + metadata);
  info_->frames.erase(info_->frames.begin() + gyro);
  // V2Reader looks for the gyro block only in the 44 bytes before the metadata payload, hence the
  // copy. With 200 gyro bytes at 0, metadata at 244 and a total of 384, new metadata of 50 bytes
  // puts the gyro at 384, the metadata at 628 and the total at 718.
  rc = AppendGyroFrame(gyro_info, gyro_bytes.data(), gyro_info.length);
  if (rc != 0) return rc;
  return WriteMetadataFrame(frame, data, length);
}

int V2Writer::WriteGyroFrame(FrameInfo& frame, const void* data, int length) {
  // The metadata record and its footer must stay last: take it out, write it again behind.
  std::vector<uint8_t> metadata;
  FrameInfo metadata_info;
  bool had_metadata = false;
  const int index = LastIndexOf(FrameTypeMetadata);
  int64_t needed = int64_t(info_->total_size) + length + kV2GyroBlockSize;
  // Counts the metadata a second time, as its old bytes stay and a new copy is added.
  if (index >= 0) needed += info_->frames[index].length + kV2FooterSize;
  if (length < 0 || needed > INT_MAX) return kErrorRefused;
  if (index >= 0) {
    metadata_info = info_->frames[index];
    metadata.assign(size_t(metadata_info.length), 0);
    // An unreadable payload fails the write before anything changes (zeros would replace it).
    int rc = source_->Read(metadata.data(), metadata_info.length, info_->start_pos + metadata_info.offset);
    if (rc != 0) return rc;
    info_->frames.erase(info_->frames.begin() + index);
    had_metadata = true;
  }
  // One gyro record: a listed one is superseded, its bytes stay in front.
  for (int gyro = LastIndexOf(FrameTypeGyro); gyro >= 0; gyro = LastIndexOf(FrameTypeGyro)) {
    info_->frames.erase(info_->frames.begin() + gyro);
  }

  int rc = AppendGyroFrame(frame, data, length);
  if (rc != 0) return rc;
  // The flag, not the vector's size, decides, so an empty metadata record still gets its footer
  // back. With 100 metadata bytes and a total of 140, a 200-byte gyro record lands at 140, the
  // metadata at 384, and the total ends at 524.
  if (had_metadata) return WriteMetadataFrame(metadata_info, metadata.data(), int(metadata.size()));
  return 0;
}

// The payload goes before its block because the reader finds the block first and steps back by the
// length in it. No footer is written here; that comes with WriteMetadataFrame.
int V2Writer::AppendGyroFrame(FrameInfo& frame, const void* data, int length) {
  int rc = source_->Write(data, length, info_->start_pos + info_->total_size);
  if (rc != 0) return rc;
  frame.length = length;
  frame.offset = info_->total_size;
  info_->total_size += length;
  V2GyroBlock block = MakeV2GyroBlock(uint32_t(length));
  rc = source_->Write(block.data(), kV2GyroBlockSize, info_->start_pos + info_->total_size);
  if (rc != 0) return rc;
  info_->total_size += kV2GyroBlockSize;
  info_->frames.push_back(frame);
  return 0;
}

int V2Writer::LastIndexOf(uint8_t type) const {
  int index = -1;
  for (size_t i = 0; i < info_->frames.size(); ++i) {
    if (info_->frames[i].type == type) index = int(i);
  }
  return index;
}

int V2Writer::EraseFrameAt(size_t index) {
  if (index >= info_->frames.size()) return kErrorRefused;
  // A copy, since the list entry is removed before its offset is last used.
  const FrameInfo erased = info_->frames[index];
  const FrameInfo* metadata = nullptr;
  for (const FrameInfo& frame : info_->frames) {
    if (frame.type == FrameTypeMetadata) {
      metadata = &frame;
      break;
    }
  }
  // Erasing the gyro record moves the metadata record and its footer down.
  std::vector<uint8_t> moved;
  // The cut below drops everything from the erased record on, so the metadata and footer must be
  // read beforehand. The metadata pointer is valid only until the list erase.
  if (erased.type == FrameTypeGyro && metadata && metadata->offset > erased.offset) {
    moved.resize(size_t(metadata->length) + kV2FooterSize);
    int rc = source_->Read(moved.data(), int(moved.size()), info_->start_pos + metadata->offset);
    if (rc != 0) return rc;
  }
  int rc = source_->Truncate(info_->start_pos + erased.offset);
  if (rc != 0) return rc;
  info_->frames.erase(info_->frames.begin() + index);
  // The trailer now ends where the erased record began. With 200 gyro bytes at 0 and 100 metadata
  // bytes at 244, the total drops to 0, then the 140 moved bytes bring it to 140 with the metadata
  // at offset 0.
  info_->total_size = erased.offset;
  if (!moved.empty()) {
    rc = source_->Write(moved.data(), int(moved.size()), info_->start_pos + erased.offset);
    if (rc != 0) return rc;
    info_->total_size += int32_t(moved.size());
    for (FrameInfo& frame : info_->frames) {
      if (frame.type == FrameTypeMetadata) {
        frame.offset = erased.offset;
        break;
      }
    }
  }
  return 0;
}

}  // namespace extra_info
