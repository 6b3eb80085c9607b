#include "buffered_atom.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace zor {
namespace mp4repair {

namespace {
constexpr int64_t kReadAhead = 65536;
// Short views are read with at least this much behind them, so views that follow are held already.
constexpr int64_t kMinRead = 1 << 20;
// How far the reader may go on ahead of the bytes held for a view: time for it to be woken
// while the views go on.
constexpr int64_t kStreamLead = 4 << 20;
// Bytes read in front of the held ones for a view just before them (a search walking back).
constexpr int64_t kLookBack = 1 << 20;
// Zeros behind the held bytes, so decoders may read their usual padding past a candidate.
constexpr size_t kPadding = 64;
// A mapping's pages are populated up to this far behind the end of the last view (once fewer
// than half of them lie ahead, in one step), and given up this far in front of its start.
constexpr int64_t kMapLead = 16 << 20;
constexpr int64_t kKeepBehind = 4 << 20;

// Rings of windows gone, for the windows that follow (as many as repairs run at once): memory
// that was written once is filled again much faster than new memory.
constexpr size_t kPooledRings = 3;
struct Ring {
  uint8_t* bytes;
  size_t size;
};
std::mutex& RingPoolMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<Ring>& RingPool() {
  static std::vector<Ring>* pool = new std::vector<Ring>();  // outlives the windows of other statics
  return *pool;
}

// The smallest pooled ring of at least `size` bytes, taken out of the pool; null where none is.
Ring TakePooledRing(size_t size) {
  std::lock_guard<std::mutex> lock(RingPoolMutex());
  std::vector<Ring>& pool = RingPool();
  auto best = pool.end();
  for (auto it = pool.begin(); it != pool.end(); ++it)
    if (it->size >= size && (best == pool.end() || it->size < best->size)) best = it;
  if (best == pool.end()) return Ring{nullptr, 0};
  Ring ring = *best;
  pool.erase(best);
  return ring;
}

// Keeps a ring for a later window, or unmaps it (or a smaller one that the pool gives up for it).
void PoolRing(Ring ring) {
  {
    std::lock_guard<std::mutex> lock(RingPoolMutex());
    std::vector<Ring>& pool = RingPool();
    if (pool.size() < kPooledRings) {
      pool.push_back(ring);
      return;
    }
    auto smallest =
        std::min_element(pool.begin(), pool.end(), [](const Ring& a, const Ring& b) { return a.size < b.size; });
    if (smallest->size < ring.size) std::swap(*smallest, ring);
  }
  munmap(ring.bytes, 2 * ring.size);
}
}  // namespace

BufferedAtom::BufferedAtom(const std::string& path) {
  if (!file.Open(path)) throw std::string("Could not open file");
  begin = 0;
  end = file.Size();
}

BufferedAtom::~BufferedAtom() {
  StopStream();
  ReleaseRing();
  ReleaseMap();
}

void BufferedAtom::StopStream() {
  streamMapped_ = false;
  if (!ahead_ || !ahead_->Running()) return;
  int64_t readTo = ahead_->Stop() - streamBegin_;
  bytesRead_ += readTo - streamCounted_;
  streamTo_ = streamCounted_ = readTo;
}

void BufferedAtom::Flush() {
  // The buffer stays for the next view; only the held range is forgotten.
  StopStream();
  held_ = false;
  windowStart = windowEnd = 0;
  if (!ReleaseMap()) throw std::string("Could not read chars");
}

bool BufferedAtom::ReleaseMap() {
  mapTried_ = false;
  if (!map_) return true;
  StopStream();
  // Bytes the file no longer holds behind a page of a view read as zeros without a fault: the
  // file's size tells them.
  struct stat status;
  const bool whole = !map_->Lost() && (viewedTo_ == 0 || (fstat(file.Descriptor(), &status) == 0 &&
                                                          status.st_size >= viewedTo_));
  map_.reset();
  viewedTo_ = populateTo_ = 0;
  return whole;
}

bool BufferedAtom::MapFile() {
  if (!map_ && !mapTried_) {
    mapTried_ = true;
    auto map = std::make_unique<MappedFile>();
    if (map->Map(file.Descriptor(), file.Size(), kPadding)) map_ = std::move(map);
  }
  return map_ && end <= map_->size();
}

void BufferedAtom::StreamFrom(int64_t offset) {
  if (!ahead_) ahead_ = std::make_unique<ReadAhead>();
  streamBegin_ = begin;
  streamEnd_ = end;
  streamTo_ = streamCounted_ = offset;
}

void BufferedAtom::Populate(int64_t offset, int64_t to) {
  StopStream();
  StreamFrom(offset);
  populateTo_ = std::min(end, begin + to);
  ahead_->StartPopulating(*map_, begin + offset, populateTo_);
  streamMapped_ = true;
}

const uint8_t* BufferedAtom::MappedView(int64_t offset, int64_t count) {
  // Behind the end of the content the decoders' padding must read zeros: the mapping has them
  // behind the file's end only.
  if ((offset + count + static_cast<int64_t>(kPadding) > end - begin && end < file.Size()) || !MapFile())
    return nullptr;
  if (map_->Lost()) throw std::string("Could not read chars");
  const int64_t from = begin + offset, to = from + count;
  // A view past all that the reader was let populate starts it again there; views behind its
  // pages find them as they are (given up ones are read in again).
  if (!streamMapped_ || !ahead_->Running() || from > populateTo_) {
    Populate(offset, offset + count + kMapLead);
  } else if (to + kMapLead / 2 > populateTo_) {
    populateTo_ = std::min(end, to + kMapLead);
    ahead_->Allow(populateTo_, from - kKeepBehind);
  }
  viewedTo_ = std::max(viewedTo_, std::min(end, to + static_cast<int64_t>(kPadding)));
  return map_->data() + from;
}

void BufferedAtom::ReleaseRing() {
  if (ring_) PoolRing(Ring{ring_, ringSize_});
  ring_ = nullptr;
  ringSize_ = 0;
}

// One memory block mapped twice in a row: any range of up to its size starting in the first
// copy reads on contiguously into the second.
bool BufferedAtom::MakeRing(size_t size, bool populate) {
  ReleaseRing();
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size = (size + page - 1) / page * page;
  // A pooled ring much larger than needed would hold its memory for nothing.
  Ring pooled = TakePooledRing(size);
  if (pooled.bytes && pooled.size > 2 * size) {
    PoolRing(pooled);
    pooled.bytes = nullptr;
  }
  if (pooled.bytes) {
    ring_ = pooled.bytes;
    ringSize_ = pooled.size;
    return true;
  }
  int fd = memfd_create("mp4repair-window", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* base = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    base = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool ok = base != MAP_FAILED;
  uint8_t* bytes = static_cast<uint8_t*>(base);
  if (ok)
    ok = mmap(bytes, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED &&
         mmap(bytes + size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
  close(fd);
  if (!ok) {
    if (base != MAP_FAILED) munmap(base, 2 * size);
    return false;
  }
#ifdef MADV_POPULATE_WRITE
  // The pages in place at once: one call, not a fault for each page that the reads meet.
  if (populate) madvise(bytes, 2 * size, MADV_POPULATE_WRITE);
#else
  (void)populate;
#endif
  ring_ = bytes;
  ringSize_ = size;
  return true;
}

const uint8_t* BufferedAtom::GetFragment(int64_t offset, int64_t count) {
  if (offset < 0) throw std::string("Offset set before beginning of buffer");
  if (count < 0 || end - begin < offset + count) throw std::string("Out of buffer");
  if (held_ && offset >= windowStart && offset + count <= windowEnd) return data_ + at_ + (offset - windowStart);
  if (readAhead && mapped && count >= static_cast<int64_t>(kPadding))
    if (const uint8_t* view = MappedView(offset, count)) return view;
  if (readAhead && count >= static_cast<int64_t>(kPadding))
    if (const uint8_t* view = StreamedView(offset, count)) return view;
  // The ring is written below: the reader ahead gives it up first (one that populates the
  // mapping goes on).
  if (!streamMapped_) StopStream();
  // Behind a view the decoders may read their padding: views shorter than it keep the zeros
  // right behind twice their length, longer ones see content there either way. The ring reads
  // a little ahead of each view, the plain buffer as much again as the view.
  bool wide = count >= static_cast<int64_t>(kPadding);
  int64_t ahead = !wide ? 2 * count : ring_ || !ringTried_ ? count + kMinRead : std::max(2 * count, kMinRead);
  int64_t stop = std::min(end - begin, offset + ahead);
  size_t need = static_cast<size_t>(stop - offset) + kPadding;
  if (!ringTried_ || (ring_ && need > ringSize_)) {
    ringTried_ = true;
    held_ = false;
    if (!MakeRing(need + static_cast<size_t>(kMinRead), true)) {
      ahead = wide ? std::max(2 * count, kMinRead) : 2 * count;
      stop = std::min(end - begin, offset + ahead);
      need = static_cast<size_t>(stop - offset) + kPadding;
    }
  }
  // Bytes of the held range that the new view keeps are not read again: in the ring the view
  // starts where they are, in the plain buffer they slide to the front.
  int64_t kept = 0;
  bool keep = held_ && offset >= windowStart && offset < windowEnd;
  if (ring_) {
    data_ = ring_;
    at_ = keep ? (at_ + static_cast<size_t>(offset - windowStart)) % ringSize_ : 0;
    if (keep) kept = std::min(windowEnd, stop) - offset;
  } else {
    if (keep && need <= capacity_) {
      kept = std::min(windowEnd, stop) - offset;
      memmove(buffer_.get(), buffer_.get() + (offset - windowStart), static_cast<size_t>(kept));
    } else if (need > capacity_) {
      buffer_.reset();
      buffer_.reset(new uint8_t[need]);
      capacity_ = need;
    }
    data_ = buffer_.get();
    at_ = 0;
  }
  held_ = false;
  uint8_t* view = data_ + at_;
  if (stop - offset > kept) {
    file.ReadAt(begin + offset + kept, reinterpret_cast<char*>(view + kept), stop - offset - kept);
    bytesRead_ += stop - offset - kept;
  }
  memset(view + (stop - offset), 0, kPadding);
  held_ = true;
  windowStart = offset;
  windowEnd = stop;
  return view;
}

bool BufferedAtom::StreamRing(int64_t count) {
  // The view, the bytes held behind it, the reader's lead, the zeros behind the content, and room
  // in front of it: a little, or once views have gone back further than that (the searches
  // behind damage go back and forth), as much again as the view.
  const int64_t room = goesBack_ ? count + kMinRead : kMinRead;
  const size_t want = static_cast<size_t>(count + room + kMinRead + kStreamLead) + 2 * kPadding;
  if (!ringTried_ || (ring_ && want > ringSize_)) {
    StopStream();
    ringTried_ = true;
    held_ = false;
    // The reader faults the pages in as it reads, beside the views: no call here waits for them.
    MakeRing(want, false);
  }
  return ring_ != nullptr;
}

int64_t BufferedAtom::LeadLimit(int64_t offset, int64_t count) const {
  return begin + std::min(end - begin, offset + count + static_cast<int64_t>(kPadding) + kStreamLead);
}

void BufferedAtom::Prefetch(int64_t offset, int64_t count) {
  const int64_t length = end - begin;
  if (!readAhead || offset < 0 || count < static_cast<int64_t>(kPadding) || offset + count > length) return;
  if (mapped && MapFile()) {
    Populate(offset, offset + count + kMapLead);
    return;
  }
  if (!StreamRing(count)) return;
  StopStream();
  StreamFrom(offset);
  at_ = 0;
  data_ = ring_;
  streamLimit_ = LeadLimit(offset, count);
  ahead_->Start(file, begin + offset, ring_, ringSize_, 0, streamLimit_);
  // Nothing is held yet: the view at offset goes on with the reader.
  held_ = true;
  windowStart = windowEnd = offset;
}

const uint8_t* BufferedAtom::StreamedView(int64_t offset, int64_t count) {
  const int64_t length = end - begin;
  if (held_ && offset < windowStart - kLookBack) goesBack_ = true;
  if (!StreamRing(count)) return nullptr;
  const int64_t ring = static_cast<int64_t>(ringSize_);
  // A view a little in front of the held bytes (a search walking back sample by sample) keeps
  // them: the bytes in front are read, and as many again before those for the steps that follow,
  // where the reader no longer writes.
  if (held_ && offset < windowStart && windowStart - offset <= kLookBack) {
    StopStream();
    const int64_t from = std::max<int64_t>(0, std::min(offset, windowStart - kLookBack));
    at_ = static_cast<size_t>((static_cast<int64_t>(at_) + ring - (windowStart - from)) % ring);
    held_ = false;
    file.ReadAt(begin + from, reinterpret_cast<char*>(ring_ + at_), windowStart - from);
    bytesRead_ += windowStart - from;
    windowEnd = std::min(windowEnd, from + ring - 2 * static_cast<int64_t>(kPadding));
    windowStart = from;
    held_ = true;
  }
  // The reader goes on where it is while the views go forward through what it has read, and
  // starts again behind the held bytes (or at the view) otherwise.
  const bool going = ahead_ && ahead_->Running() && !streamMapped_ && held_ && streamBegin_ == begin && streamEnd_ == end &&
                     offset >= windowStart && offset <= streamTo_;
  const bool keep = held_ && offset >= windowStart && offset < windowEnd;
  // Where bytes are held, the new held range keeps as many of them in front of the view as the
  // ring has room for beside the view, its padding and the reader's lead.
  const int64_t room = ring - count - 2 * static_cast<int64_t>(kPadding) - kStreamLead;
  const int64_t hold = going || keep ? std::max(windowStart, offset - room) : offset;
  // The view and its padding: content, or the zeros behind the end of the content.
  const int64_t needed = std::min(length, offset + count + static_cast<int64_t>(kPadding));
  const int64_t limit = LeadLimit(offset, count);
  if (!going) {
    StopStream();
    held_ = false;
    at_ = keep ? (at_ + static_cast<size_t>(hold - windowStart)) % ringSize_ : 0;
    const int64_t from = keep ? windowEnd : offset;
    // A long stretch to be read before the view is given out (the first one of a scan): the
    // reader takes its second half while the first is read here.
    const int64_t split = needed - from >= 2 * kMinRead ? from + ((needed - from) / 2) / kMinRead * kMinRead : from;
    StreamFrom(split);
    const size_t splitAt = (at_ + static_cast<size_t>(split - hold)) % ringSize_;
    ahead_->Start(file, begin + split, ring_, ringSize_, splitAt, limit);
    streamLimit_ = limit;
    if (split > from) {
      file.ReadAt(begin + from, reinterpret_cast<char*>(ring_ + at_ + (from - hold)), split - from);
      bytesRead_ += split - from;
    }
  } else {
    at_ = (at_ + static_cast<size_t>(hold - windowStart)) % ringSize_;
    // The bytes before the held range are given up to the reader, a lead further once fewer
    // than half of its lead lie ahead of the view.
    if (needed + kStreamLead / 2 > streamLimit_ - begin) {
      ahead_->Allow(limit);
      streamLimit_ = limit;
    }
  }
  held_ = false;
  data_ = ring_;
  uint8_t* view = ring_ + at_ + (offset - hold);
  streamTo_ = ahead_->WaitFor(begin + needed) - begin;
  bytesRead_ += streamTo_ - streamCounted_;
  streamCounted_ = streamTo_;
  if (streamTo_ < needed) {
    // The reader fell short (the file cut, a read error): the view's bytes are read here, which
    // throws where the file has them no longer.
    StopStream();
    file.ReadAt(begin + streamTo_, reinterpret_cast<char*>(view + (streamTo_ - offset)), needed - streamTo_);
    bytesRead_ += needed - streamTo_;
    streamTo_ = streamCounted_ = needed;
  }
  // Bytes read ahead that the file no longer has (it was cut since) are not given out: the view
  // fails as its read would.
  struct stat status;
  if (fstat(file.Descriptor(), &status) != 0 || status.st_size < begin + needed)
    throw std::string("Could not read chars");
  windowStart = hold;
  // The held range ends as a view read here would end it, so that the views behind it look at
  // the file again as often.
  windowEnd = std::min(length, offset + count + kMinRead);
  if (streamTo_ == length) {
    // The reader is done: the zeros go where it no longer writes.
    memset(view + (length - offset), 0, kPadding);
  } else {
    // Bytes behind the held range are content already read: the reader writes only further on.
    windowEnd = std::min(windowEnd, streamTo_ - static_cast<int64_t>(kPadding));
  }
  held_ = true;
  return view;
}

void BufferedAtom::ContentResize(int64_t count) {
  if (count > end - begin) throw std::string("Cannot resize buffered atom");
}

int BufferedAtom::ReadUInt8(int64_t) { throw "unimplementd"; }
int BufferedAtom::ReadInt16(int64_t) { throw "unimplementd"; }

int32_t BufferedAtom::ReadInt(int64_t offset) {
  // Small reads at increasing offsets share one view.
  const uint8_t* p = GetFragment(offset, std::max<int64_t>(4, std::min(kReadAhead, end - begin - offset)));
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

int64_t BufferedAtom::ReadInt64(int64_t offset) {
  const uint8_t* p = GetFragment(offset, std::max<int64_t>(8, std::min(kReadAhead, end - begin - offset)));
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

void BufferedAtom::UpdateLength() {
  length = static_cast<uint64_t>(HeaderSize() + (end - begin));
  for (auto& child : children) {
    child->UpdateLength();
    length += child->length;
  }
}

bool BufferedAtom::Write(File& out) {
  if (!WriteHeader(out)) return false;
  int64_t done = std::min(std::max<int64_t>(contentWritten, 0), end - begin);
  if (done > 0) out.Seek(out.Pos() + done);
  const CopyResult copy = out.CopyFrom(file, begin + done, end - begin - done);
  if (copy.end == CopyResult::kSourceShort) throw std::string("Could not read chars");
  if (copy.end == CopyResult::kWriteFailed) return false;
  for (auto& child : children)
    if (!child->Write(out)) return false;
  return true;
}

}  // namespace mp4repair
}  // namespace zor
