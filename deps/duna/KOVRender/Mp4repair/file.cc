/*
 * Wraps one stdio stream and tracks its size in size_: the file system's figure after Open, the
 * furthest byte written after Create. Both begin with Close, so one object can serve several files
 * in turn. Reads that fall short throw a std::string, whereas writes report through their return
 * value and grow size_ in Written. ReadAt, CopyFrom and CutBehindWritten work on the descriptor
 * beneath the stream, so the latter two flush buffered bytes first.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "brenkbase/FileUtil.h"

namespace zor {
namespace mp4repair {

File::~File() { Close(); }

void File::Close() {
  if (file_) brenk::CloseFile(file_);
  file_ = nullptr;
  // noSpace_ stays as it was, so the cause of a failed write can still be asked for after closing.
  size_ = -1;
}

bool File::Open(const std::string& path) {
  Close();
  if (path.empty()) return false;
  file_ = brenk::OpenFileHanler(path, "rb");
  if (!file_) return false;
  uint64_t size = 0;
  if (!brenk::GetFileSize(path, &size)) {
    Close();
    return false;
  }
  size_ = static_cast<int64_t>(size);
  return true;
}

bool File::Create(const std::string& path, bool keep) {
  Close();
  noSpace_ = false;
  if (path.empty()) return false;
  // An empty file is not truncated: some file systems write a file that was truncated back out
  // when it is closed, before the call returns.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat s;
  // The order matters: old bytes go only without keep, and fdopen comes last because its "wb",
  // unlike fopen's, does not truncate. If any step fails, file_ is still null and the descriptor
  // is closed here.
  if (fd >= 0 &&
      (fstat(fd, &s) != 0 || (!keep && s.st_size > 0 && ftruncate(fd, 0) != 0) || !(file_ = fdopen(fd, "wb")))) {
    close(fd);
    return false;
  }
  if (!file_) return false;
  // Starts at 0 even when keep left old bytes, so that CutBehindWritten can tell them from new
  // ones.
  size_ = 0;
  return true;
}

int64_t File::Pos() {
  if (!file_) return -1;
  return brenk::pos(file_);
}

void File::Seek(int64_t pos) {
  if (!file_) return;
  brenk::seek(file_, pos, SEEK_SET);
}

bool File::AtEnd() {
  if (!file_) return true;
  int64_t p = Pos();
  return p < 0 || p >= size_;
}

uint32_t File::ReadUInt() {
  uint8_t b[4];
  if (!file_ || fread(b, 1, 4, file_) != 4) throw std::string("Could not read atom length");
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

int64_t File::ReadInt64() {
  uint8_t b[8];
  if (!file_ || fread(b, 1, 8, file_) != 8) throw std::string("Could not read atom length");
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | b[i];
  return static_cast<int64_t>(v);
}

void File::ReadChar(char* dest, int64_t count) {
  if (count <= 0) return;
  if (!file_ || fread(dest, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count))
    throw std::string("Could not read chars");
}

void File::ReadAt(int64_t pos, char* dest, int64_t count) {
  int fd = Descriptor();
  while (count > 0) {
    // pread may deliver fewer bytes than asked, hence the loop; 0 means the file ended early.
    ssize_t n = fd < 0 ? -1 : pread(fd, dest, static_cast<size_t>(count), static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::string("Could not read chars");
    dest += n;
    pos += n;
    count -= n;
  }
}

std::vector<uint8_t> File::Read(int64_t count) {
  std::vector<uint8_t> out;
  if (count <= 0) return out;
  int64_t p = Pos();
  // Clamps to what is left: at position 90 of 100, a count of 64 yields 10 bytes. A closed file
  // has position -1 and yields none.
  int64_t left = (p < 0 || p > size_) ? 0 : size_ - p;
  int64_t n = count < left ? count : left;
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  if (fread(out.data(), 1, out.size(), file_) != out.size()) throw std::string("Could not read at position");
  return out;
}

// Must run right after the failing call, before another one changes errno.
void File::WriteFailed() {
  if (errno == ENOSPC || errno == EDQUOT) noSpace_ = true;
}

int64_t File::Written(size_t done, size_t wanted) {
  if (done < wanted) WriteFailed();
  if (done == 0) return ferror(file_) ? -1 : 0;
  int64_t p = Pos();
  // Overwriting earlier bytes, such as a length filled in later, leaves the size alone.
  if (p > size_) size_ = p;
  return static_cast<int64_t>(done);
}

int File::WriteInt(int32_t value) {
  if (!file_) return -1;
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  // The four bytes are one item, so success returns 1, not 4.
  return static_cast<int>(Written(fwrite(b, 4, 1, file_), 1));
}

int File::WriteInt64(int64_t value) {
  if (!file_) return -1;
  uint64_t v = static_cast<uint64_t>(value);
  uint8_t b[8];
  for (int i = 0; i < 8; i++) b[i] = uint8_t(v >> (56 - 8 * i));
  return static_cast<int>(Written(fwrite(b, 8, 1, file_), 1));
}

int64_t File::WriteChar(const char* data, int64_t count) {
  if (!file_) return -1;
  if (count <= 0) return 0;
  return Written(fwrite(data, 1, static_cast<size_t>(count), file_), static_cast<size_t>(count));
}

CopyResult File::CopyFrom(File& from, int64_t at, int64_t count) {
  CopyResult result;
  if (count <= 0) return result;
  result.end = CopyResult::kWriteFailed;
  if (!file_) return result;
  // The copy bypasses the stream's buffer, so pending bytes must reach the file first.
  if (fflush(file_) != 0) {
    WriteFailed();
    return result;
  }
  const int64_t to = Pos();
  if (to < 0) return result;
  if (!from.file_) {
    result.end = CopyResult::kSourceShort;
    return result;
  }
  result = CopyBytes(fileno(from.file_), at, fileno(file_), to, count);
  if (result.end == CopyResult::kWriteFailed) WriteFailed();
  // Brings the stream behind the copied bytes, also after a partial copy: from 1000 with 500
  // copied, it continues at 1500.
  Seek(to + result.copied);
  if (to + result.copied > size_) size_ = to + result.copied;
  return result;
}

int File::Descriptor() const { return file_ ? fileno(file_) : -1; }

bool File::CutBehindWritten() {
  struct stat s;
  if (!file_) return false;
  if (fflush(file_) != 0) {
    WriteFailed();
    return false;
  }
  if (fstat(fileno(file_), &s) != 0) return false;
  // With 1000 old bytes kept and 600 written, the file is cut to 600.
  return s.st_size <= size_ || ftruncate(fileno(file_), static_cast<off_t>(size_)) == 0;
}

bool File::Flush() {
  if (!file_) return false;
  const bool flushed = fflush(file_) == 0;
  if (!flushed) WriteFailed();
  // ferror also reports an earlier failed write when this flush succeeds.
  return flushed && !ferror(file_);
}

int64_t File::Write(const std::vector<uint8_t>& data) {
  return WriteChar(reinterpret_cast<const char*>(data.data()), static_cast<int64_t>(data.size()));
}

}  // namespace mp4repair
}  // namespace zor
