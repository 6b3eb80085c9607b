// A box whose content stays in a file, read through a sliding window.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "read_ahead.h"

namespace zor {
namespace mp4repair {

class BufferedAtom : public Atom {
 public:
  int64_t begin = 0;  // absolute file position of the content region
  int64_t end = 0;    // absolute end of the region
  File file;
  int64_t windowStart = 0;  // held range, relative to begin
  int64_t windowEnd = 0;
  // Regions shorter than this are mapped, longer ones read into the ring (by a thread of its own
  // ahead of the views). All are mapped: with their pages mapped ahead of the scan (mapAhead),
  // the scan meets no faults and nothing is copied.
  int64_t mapBelow = std::numeric_limits<int64_t>::max();
  // Mapped views: the pages ahead of the views are mapped on a thread of its own, so that a scan
  // that goes through the region in order finds them in place.
  bool mapAhead = false;

  explicit BufferedAtom(const std::string& path);
  ~BufferedAtom() override;

  // At least count readable bytes of the content at offset; valid until the window moves.
  const uint8_t* GetFragment(int64_t offset, int64_t count);
  void Flush();

  bool Write(File& out) override;
  void UpdateLength() override;
  int64_t ContentSize() const override { return end - begin; }
  void ContentResize(int64_t count) override;
  int ReadUInt8(int64_t offset) override;
  int ReadInt16(int64_t offset) override;
  int32_t ReadInt(int64_t offset) override;
  int64_t ReadInt64(int64_t offset) override;

  // Leading content bytes that are in the output already, right behind the header: Write steps
  // over them.
  int64_t contentWritten = 0;

  // Bytes the window has read from the file so far.
  int64_t BytesRead() const { return bytesRead_; }

 private:
  // Waits for the bytes read ahead into the ring; whether they are there.
  bool AheadRead();
  bool MakeRing(size_t size);
  void ReleaseRing();
  // A view of the file mapped into memory: read by the system only where it is looked at. Null
  // where the view cannot be mapped (or holds bytes the mapping shows otherwise).
  const uint8_t* MappedView(int64_t offset, int64_t count);
  void ReleaseMap();
  // Has the pages ahead of the view at file position `from` mapped, and those far behind it
  // given up, where no job is under way.
  void MapAhead(int64_t from);

  // The held range lies at data_ + at_: a ring mapped twice, so that the window slides without
  // moving bytes, or where the system has none, one plain buffer for the life of the window,
  // grown only for a larger view. Neither is zero-filled.
  uint8_t* ring_ = nullptr;
  size_t ringSize_ = 0;
  bool ringTried_ = false;
  uint8_t* data_ = nullptr;
  size_t at_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  bool held_ = false;
  int64_t bytesRead_ = 0;
  // Long regions: the bytes behind the held range (and its padding) are read into the ring while
  // the held ones are looked at.
  std::unique_ptr<ReadAhead> ahead_;
  int64_t aheadFrom_ = 0;
  int64_t aheadTo_ = 0;
  // The mapped span: file bytes from mapFrom_ (a page boundary) on, mapSize_ of them, zeros behind.
  uint8_t* map_ = nullptr;
  int64_t mapFrom_ = 0;
  int64_t mapSize_ = 0;
  size_t mapReserved_ = 0;
  bool mapFailed_ = false;
  std::unique_ptr<ReadAhead> mapper_;
  int64_t mappedTo_ = 0;  // file position up to which the span's pages are asked for
  int64_t droppedTo_ = 0;  // file position before which the span's pages are given up
  bool spanMappedAhead_ = false;  // a job of mapper_ maps pages of the span
};

}  // namespace mp4repair
}  // namespace zor
