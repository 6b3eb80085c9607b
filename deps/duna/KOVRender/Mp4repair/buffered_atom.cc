#include "buffered_atom.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zor {
namespace mp4repair {

namespace {
constexpr int64_t kCopyBlock = 1048576;
constexpr int64_t kReadAhead = 65536;
// Short views are read with at least this much behind them, so views that follow are held already.
constexpr int64_t kMinRead = 1 << 20;
// Shorter reads ahead are not worth a thread's turn.
constexpr int64_t kMinAhead = 1 << 16;
// Zeros behind the held bytes, so decoders may read their usual padding past a candidate.
constexpr size_t kPadding = 64;
// Mapped spans of the file (the system reads only the pages looked at), and the zero pages
// behind them, which read as the zeros past the end of the file.
constexpr int64_t kMapSpan = 64 << 20;
constexpr int64_t kMapZeros = 1 << 16;
// Pages mapped ahead of a view: asked for in steps of this size while fewer lie ahead; pages this
// far behind it are given up in steps of that size (a look back maps them again).
constexpr int64_t kMapAheadStep = 8 << 20;
constexpr int64_t kKeepBehind = 4 << 20;
}  // namespace

BufferedAtom::BufferedAtom(const std::string& path) {
  if (!file.Open(path)) throw std::string("Could not open file");
  begin = 0;
  end = file.Size();
}

BufferedAtom::~BufferedAtom() {
  AheadRead();
  ReleaseRing();
  ReleaseMap();
}

void BufferedAtom::ReleaseMap() {
  mappedTo_ = droppedTo_ = 0;
  if (!map_) return;
  // Pages being mapped ahead belong to the span.
  if (mapper_ && spanMappedAhead_) mapper_->Wait();
  spanMappedAhead_ = false;
  // Where pages are mapped ahead, their thread also unmaps them while the scan goes on, unless it
  // is still unmapping an earlier span.
  if (mapper_ && mapper_->Idle())
    mapper_->StartUnmapping(map_, mapReserved_);
  else
    munmap(map_, mapReserved_);
  map_ = nullptr;
  mapFrom_ = mapSize_ = 0;
  mapReserved_ = 0;
}

const uint8_t* BufferedAtom::MappedView(int64_t offset, int64_t count) {
  const int64_t from = begin + offset, to = from + count;
  const int64_t fileSize = file.Size();
  // Padding behind the view must read as the copy would show it: content of the region, or
  // zeros past the end of the file; zeros past an earlier end of the region only a copy gives.
  const int64_t padded = to + static_cast<int64_t>(kPadding);
  if (mapFailed_ || to > fileSize || (padded > end && end < fileSize)) return nullptr;
  auto covers = [&] {
    return map_ && from >= mapFrom_ && (padded <= mapFrom_ + mapSize_ || mapFrom_ + mapSize_ == fileSize);
  };
  if (!covers()) {
    ReleaseMap();
    const int64_t page = sysconf(_SC_PAGESIZE);
    // Twice the view, so that the views that follow it are mostly mapped already.
    int64_t start = from / page * page;
    int64_t size = std::min(fileSize - start, std::max(2 * (to - start), kMapSpan));
    size_t mapped = static_cast<size_t>((size + page - 1) / page * page);
    size_t reserved = mapped + static_cast<size_t>(kMapZeros);
    void* base = mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
      mapFailed_ = true;
      return nullptr;
    }
    if (mmap(base, mapped, PROT_READ, MAP_SHARED | MAP_FIXED, file.Descriptor(), start) == MAP_FAILED) {
      munmap(base, reserved);
      mapFailed_ = true;
      return nullptr;
    }
    map_ = static_cast<uint8_t*>(base);
    mapFrom_ = start;
    mapSize_ = size;
    mapReserved_ = reserved;
  }
  if (mapAhead) MapAhead(from);
  return map_ + (from - mapFrom_);
}

void BufferedAtom::MapAhead(int64_t from) {
  const int64_t spanEnd = mapFrom_ + mapSize_;
  if (mappedTo_ < from) mappedTo_ = from;
  if (droppedTo_ < mapFrom_) droppedTo_ = mapFrom_;
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t dropTo = std::max<int64_t>(0, from - kKeepBehind) / page * page;
  const bool mapDue = mappedTo_ < spanEnd && mappedTo_ - from < kMapAheadStep;
  const bool dropDue = dropTo - droppedTo_ >= kMapAheadStep;
  if (!mapDue && !dropDue) return;
  if (!mapper_) mapper_ = std::make_unique<ReadAhead>();
  if (!mapper_->Idle()) return;
  spanMappedAhead_ = true;
  if (mapDue) {
    const int64_t to = std::min(spanEnd, mappedTo_ + kMapAheadStep);
    mapper_->StartMapping(map_ + (mappedTo_ - mapFrom_), to - mappedTo_);
    mappedTo_ = to;
  } else {
    mapper_->StartDropping(map_ + (droppedTo_ - mapFrom_), dropTo - droppedTo_);
    droppedTo_ = dropTo;
  }
}

bool BufferedAtom::AheadRead() {
  bool ok = ahead_ && ahead_->Wait();
  if (!ok) aheadFrom_ = aheadTo_ = 0;
  return ok;
}

void BufferedAtom::Flush() {
  // The buffer stays for the next view; only the held range is forgotten. The mapped pages go.
  AheadRead();
  aheadFrom_ = aheadTo_ = 0;
  ReleaseMap();
  held_ = false;
  windowStart = windowEnd = 0;
}

void BufferedAtom::ReleaseRing() {
  if (ring_) munmap(ring_, 2 * ringSize_);
  ring_ = nullptr;
  ringSize_ = 0;
}

// One memory block mapped twice in a row: any range of up to its size starting in the first
// copy reads on contiguously into the second.
bool BufferedAtom::MakeRing(size_t size) {
  ReleaseRing();
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size = (size + page - 1) / page * page;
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
  ring_ = bytes;
  ringSize_ = size;
  return true;
}

const uint8_t* BufferedAtom::GetFragment(int64_t offset, int64_t count) {
  if (offset < 0) throw std::string("Offset set before beginning of buffer");
  if (count < 0 || end - begin < offset + count) throw std::string("Out of buffer");
  if (held_ && offset >= windowStart && offset + count <= windowEnd) return data_ + at_ + (offset - windowStart);
  // Views long enough for the decoders' padding are read in place; short ones get their zeros
  // from a copy.
  if (count >= static_cast<int64_t>(kPadding) && end - begin < mapBelow)
    if (const uint8_t* view = MappedView(offset, count)) return view;
  // The ring is written below: what is read ahead into it is done first.
  bool aheadDone = AheadRead();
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
    aheadDone = false;
    if (!MakeRing(need + static_cast<size_t>(kMinRead))) {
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
  // Read ahead behind the held range's padding: those bytes keep their place in the ring while
  // the view starts in the held range.
  bool readAhead = ring_ && keep && aheadDone && aheadFrom_ == windowEnd + static_cast<int64_t>(kPadding);
  auto read = [&](int64_t from, int64_t to) {
    if (to <= from) return;
    file.ReadAt(begin + from, reinterpret_cast<char*>(view + (from - offset)), to - from);
    bytesRead_ += to - from;
  };
  if (stop - offset > kept) {
    if (readAhead) {
      read(offset + kept, std::min(stop, aheadFrom_));
      read(std::max(offset + kept, aheadTo_), stop);
    } else {
      read(offset + kept, stop);
    }
  }
  memset(view + (stop - offset), 0, kPadding);
  held_ = true;
  windowStart = offset;
  windowEnd = stop;
  aheadFrom_ = aheadTo_ = 0;
  if (ring_ && wide && end - begin >= mapBelow) {
    // As far as the ring holds them without touching the held range.
    int64_t from = stop + static_cast<int64_t>(kPadding);
    int64_t to = std::min(end - begin, offset + static_cast<int64_t>(ringSize_));
    if (to - from >= kMinAhead) {
      if (!ahead_) ahead_ = std::make_unique<ReadAhead>();
      ahead_->Start(file, begin + from, view + (from - offset), to - from);
      aheadFrom_ = from;
      aheadTo_ = to;
      bytesRead_ += to - from;
    }
  }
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
  // The file system copies the media data itself where it can; blocks through memory otherwise.
  int64_t at = begin + done;
  at += out.CopyFrom(file, at, end - at);
  std::vector<char> block(static_cast<size_t>(std::min(kCopyBlock, std::max<int64_t>(end - at, 1))));
  file.Seek(at);
  while (at < end) {
    int64_t n = std::min<int64_t>(static_cast<int64_t>(block.size()), end - at);
    file.ReadChar(block.data(), n);
    if (out.WriteChar(block.data(), n) != n) return false;
    at += n;
  }
  for (auto& child : children)
    if (!child->Write(out)) return false;
  return true;
}

}  // namespace mp4repair
}  // namespace zor
