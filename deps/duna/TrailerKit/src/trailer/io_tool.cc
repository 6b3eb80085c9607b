/*
 * Serves one byte source by detecting its trailer version and handing record work to the matching
 * reader and writer. The reader, the writer and this tool share one ExtraInfo, so a record written
 * through the writer is at once visible to lookups and to the reader. ReadHeader or
 * SetupNewFrameInfo creates the three objects, and one of them must succeed before records can be
 * read or written. Whole trailers bypass the record code: they are copied as raw bytes, and the
 * header is read again after a write.
 */
#include "trailer/io_tool.h"

#include <vector>

#include "llog.h"
#include "trailer/v2_reader.h"
#include "trailer/v2_writer.h"
#include "trailer/v3_reader.h"
#include "trailer/v3_writer.h"

namespace extra_info {

namespace {

// Every version other than Version3 gets the version-2 reader, so callers must settle the version
// first.
std::unique_ptr<IReader> NewReader(int version, IOSource* source, ExtraInfo* info) {
  if (version == Version3) return std::make_unique<V3Reader>(source, info);
  return std::make_unique<V2Reader>(source, info);
}

std::unique_ptr<IWriter> NewWriter(int version, IOSource* source, ExtraInfo* info) {
  if (version == Version3) return std::make_unique<V3Writer>(source, info);
  return std::make_unique<V2Writer>(source, info);
}

}  // namespace

IOTool::IOTool(IOSource* source) : source_(source) {}

IOTool::~IOTool() = default;

// The reader and writer hold raw pointers into info_, so all three are dropped together and info_
// goes last.
void IOTool::Reset() {
  reader_.reset();
  writer_.reset();
  info_.reset();
}

int IOTool::ReadHeader() {
  int version = 0;
  // A probe that fails for whatever reason, a read error included, counts as no match. If neither
  // matches, the call returns before Reset and earlier state stays.
  if (V3Reader::Probe(source_) == 0) {
    version = Version3;
  } else if (V2Reader::Probe(source_) == 0) {
    version = Version2;
  } else {
    return kErrorNoTrailer;
  }
  Reset();
  info_ = std::make_unique<ExtraInfo>();
  info_->version = version;
  reader_ = NewReader(version, source_, info_.get());
  writer_ = NewWriter(version, source_, info_.get());
  int rc = reader_->ReadHeader();
  // After a failed header read no half-filled record list remains, and writes are refused until a
  // trailer is set up.
  if (rc != 0) Reset();
  return rc;
}

int IOTool::Version() const { return info_ ? info_->version : 0; }

int32_t IOTool::TotalSize() const { return info_ ? info_->total_size : 0; }

int64_t IOTool::ExtraInfoStartPos() const { return info_ ? info_->start_pos : 0; }

const std::vector<FrameInfo>& IOTool::Frames() const {
  // A static empty list gives the returned reference something to point at when there is no
  // trailer. A reference to real frames ends with the next Reset.
  static const std::vector<FrameInfo> kNone;
  return info_ ? info_->frames : kNone;
}

int IOTool::SetupNewFrameInfo(int version) {
  CHECK(version == Version2 || version == Version3) << " version: " << version;
  int64_t size = 0;
  int rc = source_->GetSize(&size);
  if (rc != 0) return rc;
  Reset();
  info_ = std::make_unique<ExtraInfo>();
  info_->version = version;
  // The new trailer begins where the source now ends, so existing bytes are kept. This must
  // precede SetupHeader, which writes at start_pos.
  info_->start_pos = size;
  writer_ = NewWriter(version, source_, info_.get());
  rc = writer_->SetupHeader();
  reader_ = NewReader(version, source_, info_.get());
  return rc;
}

int IOTool::ReadFrame(uint8_t type, void* buffer, int length, int position) {
  CHECK(!!reader_);
  return reader_->ReadFrame(type, buffer, length, position);
}

int IOTool::ReadFrame(const FrameInfo& frame, void* buffer, int length, int position) {
  CHECK(!!reader_);
  return reader_->ReadFrame(frame, buffer, length, position);
}

int IOTool::ReadFrameInfo(uint8_t type, FrameInfo& frame) {
  if (!info_) return kErrorRefused;
  const FrameInfo* found = nullptr;
  for (const FrameInfo& listed : info_->frames) {
    // The loop runs on after a match so that the last record wins, as in the readers' FindLast.
    if (listed.type == type) found = &listed;
  }
  if (!found) return kErrorRefused;
  frame = *found;
  return 0;
}

int IOTool::WriteFrame(FrameInfo& frame, const void* data, int length) {
  if (length == 0) return 0;
  if (!writer_) return kErrorRefused;
  return writer_->WriteFrame(frame, data, length);
}

int IOTool::UpdateFrame(FrameInfo& frame, const void* data, int length) {
  if (!writer_) return kErrorRefused;
  // The record the readers take, kept to be written back when the new one fails.
  FrameInfo old;
  std::vector<uint8_t> kept;
  // An old record of length 0 is not kept, as there is no payload to restore.
  const bool hadOld = ReadFrameInfo(frame.type, old) == 0 && old.length > 0;
  if (hadOld) {
    kept.resize(size_t(old.length));
    int rc = reader_->ReadFrame(old, kept.data(), old.length, 0);
    // Returning here leaves the source untouched, because nothing has been erased yet.
    if (rc != 0) return rc;
  }
  int rc = writer_->EraseFrames(frame.type);
  if (rc != 0) return rc;
  rc = writer_->WriteFrame(frame, data, length);
  // A refused write (a version-2 record of length 0) is an erase; a failed one is undone.
  if (rc != 0 && rc != kErrorRefused && hadOld) writer_->WriteFrame(old, kept.data(), old.length);
  return rc;
}

int IOTool::ReadExtraInfo(uint8_t** data, int* size) {
  if (!info_) return kErrorRefused;
  *data = nullptr;
  *size = 0;
  if (info_->total_size <= 0) return 0;
  auto* buffer = new uint8_t[info_->total_size];
  int rc = source_->Read(buffer, info_->total_size, info_->start_pos);
  if (rc != 0) {
    // Nothing half-read is handed out.
    delete[] buffer;
    return rc;
  }
  *data = buffer;
  *size = info_->total_size;
  return 0;
}

int IOTool::WriteExtraInfo(const void* data, int length) {
  if (length < 0 || (length > 0 && !data)) return kErrorRefused;
  if (info_ && info_->total_size > 0) {
    int rc = writer_->Erase();
    if (rc != 0) return rc;
  }
  // The old positions describe bytes that are now cut off, so the state goes before the append at
  // position -1.
  Reset();
  int rc = source_->Write(data, length, -1);
  // Rebuilds the state from the new end of the source. Its result is not returned: the caller
  // learns only whether the write worked.
  ReadHeader();
  return rc;
}

}  // namespace extra_info
