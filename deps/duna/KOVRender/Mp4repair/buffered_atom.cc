#include "buffered_atom.h"

#include <algorithm>
#include <cstring>

namespace zor {
namespace mp4repair {

namespace {
constexpr int64_t kCopyBlock = 1048576;
constexpr int64_t kReadAhead = 65536;
// Short views are read with at least this much behind them, so views that follow are held already.
constexpr int64_t kMinRead = 1 << 20;
// Zeros behind the held bytes, so decoders may read their usual padding past a candidate.
constexpr size_t kPadding = 64;
}  // namespace

BufferedAtom::BufferedAtom(const std::string& path) {
  if (!file.Open(path)) throw std::string("Could not open file");
  begin = 0;
  end = file.Size();
}

BufferedAtom::~BufferedAtom() = default;

void BufferedAtom::Flush() {
  // The buffer stays for the next view; only the held range is forgotten.
  held_ = false;
  windowStart = windowEnd = 0;
}

const uint8_t* BufferedAtom::GetFragment(int64_t offset, int64_t count) {
  if (offset < 0) throw std::string("Offset set before beginning of buffer");
  if (count < 0 || end - begin < offset + count) throw std::string("Out of buffer");
  if (held_ && offset >= windowStart && offset + count <= windowEnd) return buffer_.get() + (offset - windowStart);
  // Behind a view the decoders may read their padding: views shorter than it keep the zeros
  // right behind twice their length, longer ones see content there either way.
  int64_t ahead = count >= static_cast<int64_t>(kPadding) ? std::max(2 * count, kMinRead) : 2 * count;
  int64_t stop = std::min(end - begin, offset + ahead);
  size_t need = static_cast<size_t>(stop - offset) + kPadding;
  // Bytes of the held range that the new view keeps slide to the front and are not read again.
  int64_t kept = 0;
  if (held_ && need <= capacity_ && offset >= windowStart && offset < windowEnd) {
    kept = std::min(windowEnd, stop) - offset;
    memmove(buffer_.get(), buffer_.get() + (offset - windowStart), static_cast<size_t>(kept));
  } else if (need > capacity_) {
    buffer_.reset();
    buffer_.reset(new uint8_t[need]);
    capacity_ = need;
  }
  held_ = false;
  if (stop - offset > kept) {
    file.Seek(begin + offset + kept);
    file.ReadChar(reinterpret_cast<char*>(buffer_.get() + kept), stop - offset - kept);
    bytesRead_ += stop - offset - kept;
  }
  memset(buffer_.get() + (stop - offset), 0, kPadding);
  held_ = true;
  windowStart = offset;
  windowEnd = stop;
  return buffer_.get();
}

void BufferedAtom::ContentResize(int64_t count) {
  if (count > end - begin) throw std::string("Cannot resize buffered atom");
}

int BufferedAtom::ReadUInt8(int64_t) { throw "unimplementd"; }
int BufferedAtom::ReadInt16(int64_t) { throw "unimplementd"; }

int32_t BufferedAtom::ReadInt(int64_t offset) {
  if (!held_ || offset < windowStart || offset + 4 > windowEnd) GetFragment(offset, std::min(kReadAhead, end - begin - offset));
  const uint8_t* p = GetFragment(offset, 4);
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

int64_t BufferedAtom::ReadInt64(int64_t offset) {
  if (!held_ || offset < windowStart || offset + 8 > windowEnd) GetFragment(offset, std::min(kReadAhead, end - begin - offset));
  const uint8_t* p = GetFragment(offset, 8);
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
  // The file system copies the media data itself where it can; blocks through memory otherwise.
  int64_t at = begin + out.CopyFrom(file, begin, end - begin);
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
