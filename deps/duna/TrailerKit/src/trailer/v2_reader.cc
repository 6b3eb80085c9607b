/*
 * Reads a version-2 trailer backwards from the end of the source: footer, metadata payload, then
 * an optional gyro block with its payload before it. The metadata record is listed first, and a
 * valid gyro block then moves the trailer start back and shifts the metadata offset.
 */
#include "trailer/v2_reader.h"

#include <climits>

#include "trailer/frame_type.h"
#include "trailer/trailer_format.h"

namespace extra_info {

int V2Reader::Probe(IOSource* source) {
  V2Footer footer;
  int64_t size = 0;
  int rc = source->GetSize(&size);
  if (rc != 0) return rc;
  if (size < kV2FooterSize || source->Read(footer.data(), kV2FooterSize, size - kV2FooterSize) != 0) {
    return kErrorBadFooter;
  }
  uint32_t length = 0;
  return ParseV2Footer(footer.data(), &length) ? 0 : kErrorBadFooter;
}

int V2Reader::ReadHeader() {
  V2Footer footer;
  int64_t size = 0;
  int rc = ReadSourceEnd(source_, footer.data(), kV2FooterSize, &size);
  if (rc != 0) return rc;
  uint32_t metadata_length = 0;
  if (!ParseV2Footer(footer.data(), &metadata_length)) return kErrorBadFooter;
  // Widened to 64 bits before the checks, because the stored length can be any 32-bit value.
  int64_t total = int64_t(metadata_length) + kV2FooterSize;
  if (total > size || total > INT_MAX) return kErrorBadFooter;

  info_->total_size = int32_t(total);
  info_->start_pos = size - total;
  FrameInfo metadata;
  metadata.type = FrameTypeMetadata;
  metadata.version = 2;
  metadata.offset = 0;
  metadata.length = int32_t(metadata_length);
  info_->frames.insert(info_->frames.begin(), metadata);

  // From here on each early return is a success: without a usable gyro block the trailer is just
  // its metadata.
  if (info_->start_pos < kV2GyroBlockSize) return 0;
  V2GyroBlock block;
  if (source_->Read(block.data(), kV2GyroBlockSize, info_->start_pos - kV2GyroBlockSize) != 0) return 0;
  uint32_t gyro_length = 0;
  if (!ParseV2GyroBlock(block.data(), &gyro_length) || gyro_length == 0) return 0;
  // A gyro block whose payload would reach before the source start is not counted.
  int64_t with_gyro = total + gyro_length + kV2GyroBlockSize;
  if (with_gyro > size || with_gyro > INT_MAX) return 0;

  // For a 1000-byte source with 100 bytes of metadata and 200 of gyro, total goes from 140 to 384
  // and start_pos from 860 to 616. The metadata offset becomes 244, which is still source position
  // 860.
  info_->total_size = int32_t(with_gyro);
  info_->start_pos = size - with_gyro;
  info_->frames.front().offset = int32_t(gyro_length + kV2GyroBlockSize);
  FrameInfo gyro;
  gyro.type = FrameTypeGyro;
  gyro.version = 1;
  gyro.offset = 0;
  gyro.length = int32_t(gyro_length);
  info_->frames.insert(info_->frames.begin(), gyro);
  return 0;
}

int V2Reader::ReadFrame(const FrameInfo& frame, void* buffer, int length, int position) {
  return IReader::ReadFrame(frame.type, buffer, length, position);
}

int V2Reader::ReadFrame(uint8_t type, std::istream* stream) { return SeekStream(type, stream, 1); }

}  // namespace extra_info
