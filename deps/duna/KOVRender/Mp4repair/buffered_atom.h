// A box whose content stays in a file, read through a sliding window.
#pragma once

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
  // The views go through the region in order (a scan): the bytes ahead of the views are read
  // into the ring on a thread of its own while they are looked at.
  bool readAhead = false;
  // With readAhead: the views point into a mapping of the file, whose pages the reader populates
  // ahead of them, instead of into the ring. A page lost under a view (the file cut short, a read
  // error) reads as zeros: the next view, and Flush, throw "Could not read chars" then.
  bool mapped = false;

  explicit BufferedAtom(const std::string& path);
  ~BufferedAtom() override;

  // At least count readable bytes of the content at offset; valid until the window moves. The
  // bytes are read from the file (or looked at in its mapping): a file that shrinks, or fails to
  // be read, throws "Could not read chars".
  const uint8_t* GetFragment(int64_t offset, int64_t count);
  // Drops the held range and the mapping; throws "Could not read chars" where a view of the
  // mapping lost its bytes.
  void Flush();
  // With readAhead: the reader starts on the bytes of a view of `count` bytes at `offset` and
  // those ahead of it, without waiting; that view then finds them read, or on their way.
  void Prefetch(int64_t offset, int64_t count);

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
  // A view of the mapping, whose pages ahead the reader populates; null where there is none.
  const uint8_t* MappedView(int64_t offset, int64_t count);
  // Gives up the mapping; false where a view of it lost its bytes since.
  bool ReleaseMap();
  // Whether the file is mapped (made here) over the whole region.
  bool MapFile();
  // The reader populates the mapping from the content offset up to `to`.
  void Populate(int64_t offset, int64_t to);
  // A view of the ring, whose bytes ahead the reader reads on; null where there is no ring.
  const uint8_t* StreamedView(int64_t offset, int64_t count);
  // Whether the ring serves streamed views of `count` bytes (made or made larger here).
  bool StreamRing(int64_t count);
  // The file position the reader into the ring may go on to for a view of `count` bytes at the
  // content offset: its lead past the view and its padding, no further (bytes it reads beyond a
  // view that goes back are read again).
  int64_t LeadLimit(int64_t offset, int64_t count) const;
  // Stops the reader ahead: the ring is written by the window alone.
  void StopStream();
  // The reader (made here) is to start at the content offset, over the region as it is now.
  void StreamFrom(int64_t offset);
  bool MakeRing(size_t size, bool populate);
  void ReleaseRing();

  // The held range lies at data_ + at_: a ring mapped twice, so that the window slides without
  // moving bytes, or where the system has none, one plain buffer for the life of the window,
  // grown only for a larger view. Neither is zero-filled. A ring given up is kept for the windows
  // that follow.
  uint8_t* ring_ = nullptr;
  size_t ringSize_ = 0;
  bool ringTried_ = false;
  // A streamed view went back further than the bytes kept in front of the views.
  bool goesBack_ = false;
  uint8_t* data_ = nullptr;
  size_t at_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  bool held_ = false;
  int64_t bytesRead_ = 0;
  // With readAhead: the reader that goes on ahead of the held range, for the region it was
  // started on, and the content offset up to which it had read when last asked (bytes it read
  // up to there are counted in bytesRead_).
  std::unique_ptr<ReadAhead> ahead_;
  // The mapping of the file; the reader populates it (rather than fill the ring) up to the file
  // position `populateTo_` it was allowed. The end of the bytes handed out in views.
  std::unique_ptr<MappedFile> map_;
  bool mapTried_ = false;
  bool streamMapped_ = false;
  int64_t populateTo_ = 0;
  int64_t viewedTo_ = 0;
  int64_t streamBegin_ = 0;
  int64_t streamEnd_ = 0;
  int64_t streamTo_ = 0;
  int64_t streamCounted_ = 0;
  int64_t streamLimit_ = 0;  // file position up to which the reader into the ring may read
};

}  // namespace mp4repair
}  // namespace zor
