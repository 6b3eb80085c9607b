/*
 * Serves zip entries from an archive held wholly in memory, by giving minizip a set of I/O
 * callbacks that work on a byte vector instead of a file. The constructor fills the vector and
 * opens the handle; if either step fails the archive is dropped, and a null archive_ is what the
 * other methods take as closed. Listing, single extraction and the full walk share the handle's
 * one current-entry cursor, so they must not be interleaved. Both extraction paths read the
 * entry's header first and then inflate it through ReadCurrent, which compares the bytes produced
 * with the declared size.
 */
#include "zipper/unzipper.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace zipper {

// The archive bytes and a read position, behind minizip's I/O callbacks. Not in
// the anonymous namespace: the archive, a member of the public class, holds one.
struct MemoryFile {
  std::vector<char> bytes;
  ZPOS64_T position = 0;
};

namespace {

// Accepts pure read mode only. The stream handed back is the MemoryFile itself, so there is a
// single read position per archive.
voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  auto* file = static_cast<MemoryFile*>(opaque);
  file->position = 0;
  return file;
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buf, uLong size) {
  auto* file = static_cast<MemoryFile*>(stream);
  const ZPOS64_T total = file->bytes.size();
  if (file->position >= total) return 0;
  // The minimum is taken in 64 bits before narrowing, as uLong may have 32. With 10 bytes,
  // position 8 and a request for 4, this gives 2.
  const uLong n = static_cast<uLong>(std::min<ZPOS64_T>(size, total - file->position));
  std::memcpy(buf, file->bytes.data() + file->position, n);
  file->position += n;
  return n;
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<MemoryFile*>(stream);
  const ZPOS64_T total = file->bytes.size();
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = total; break;
    default: return -1;
  }
  // Checked by subtraction because base + offset could wrap around. Landing exactly on the end is
  // allowed: from SEEK_END offset 0 succeeds and offset 1 fails.
  if (offset > total || base > total - offset) return -1;
  file->position = base + offset;
  return 0;
}

// Nothing to release here: the bytes belong to the Archive and go with it.
int ZCALLBACK CloseMemory(voidpf, voidpf) { return 0; }
int ZCALLBACK ErrorMemory(voidpf, voidpf) { return 0; }

// minizip counts months from 0 but stores the full year, so only the month is adjusted.
std::string Timestamp(const unz_file_info64& info) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", info.tmu_date.tm_year, info.tmu_date.tm_mon + 1,
                info.tmu_date.tm_mday, info.tmu_date.tm_hour, info.tmu_date.tm_min, info.tmu_date.tm_sec);
  return text;
}

}  // namespace

// The handle's callbacks keep a pointer to file, so an Archive must stay at one address while the
// handle is open; the unique_ptr sees to that.
struct Unzipper::Archive {
  MemoryFile file;
  unzFile handle = nullptr;
};

Unzipper::Unzipper(std::istream& stream, const std::string& password)
    : archive_(new Archive), password_(password) {
  archive_->file.bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  if (stream.bad()) {
    error_ = "the stream could not be read";
    archive_.reset();
    return;
  }
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenMemory;
  functions.zread_file = ReadMemory;
  functions.zwrite_file = WriteMemory;
  functions.ztell64_file = TellMemory;
  functions.zseek64_file = SeekMemory;
  functions.zclose_file = CloseMemory;
  functions.zerror_file = ErrorMemory;
  functions.opaque = &archive_->file;
  // The name is a placeholder, since OpenMemory ignores it and finds the bytes through opaque.
  archive_->handle = unzOpen2_64("memory", &functions);
  if (archive_->handle == nullptr) {
    error_ = "no readable zip archive";
    archive_.reset();
  }
}

Unzipper::~Unzipper() { close(); }

bool Unzipper::isOpen() const { return archive_ != nullptr; }

// May be called repeatedly. The handle is closed before the bytes it reads from are freed.
void Unzipper::close() {
  if (!archive_) return;
  unzClose(archive_->handle);
  archive_.reset();
}

namespace {

bool CurrentEntry(unzFile handle, ZipEntry* entry) {
  unz_file_info64 info{};
  // A zip name length is a 16-bit field, so the longest name, 65535 bytes, fits with its
  // terminator.
  char name[65536];
  if (unzGetCurrentFileInfo64(handle, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  entry->name.assign(name, std::min<size_t>(info.size_filename, sizeof(name) - 1));
  entry->timestamp = Timestamp(info);
  entry->compressedSize = info.compressed_size;
  entry->uncompressedSize = info.uncompressed_size;
  return true;
}

// Inflates the current entry into out, at most `cap` bytes. The entry is whole
// only with as many bytes as its header declares: minizip checks the CRC only
// once it has read that many, so an entry cut short would pass unchecked.
ExtractResult ReadCurrent(unzFile handle, const char* password, std::ostream& out, uint64_t cap, uint64_t declared,
                          uint64_t* written) {
  *written = 0;
  if (unzOpenCurrentFilePassword(handle, password) != UNZ_OK) return ExtractResult::kDamaged;
  std::vector<char> buffer(64 * 1024);
  ExtractResult result = ExtractResult::kDone;
  for (;;) {
    const int n = unzReadCurrentFile(handle, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      result = ExtractResult::kDamaged;
      break;
    }
    if (n == 0) break;
    // written never exceeds cap, so the subtraction cannot wrap. A chunk that would pass the cap
    // is dropped whole: with a cap of 299 a 300-byte entry writes nothing.
    if (static_cast<uint64_t>(n) > cap - *written) {
      result = ExtractResult::kTooLarge;
      break;
    }
    out.write(buffer.data(), n);
    *written += static_cast<uint64_t>(n);
    if (!out) {
      result = ExtractResult::kDamaged;
      break;
    }
  }
  // Reports a CRC mismatch once the whole entry was read.
  const bool closed = unzCloseCurrentFile(handle) == UNZ_OK;
  // The flush brings out write errors that a buffering stream has held back until now.
  if (result == ExtractResult::kDone && (!closed || *written != declared || !out.flush()))
    result = ExtractResult::kDamaged;
  return result;
}

}  // namespace

// Moves the shared cursor. An unreadable header ends the list early, and the entries before it are
// still returned.
std::vector<ZipEntry> Unzipper::entries() {
  std::vector<ZipEntry> list;
  if (!archive_) return list;
  for (int rc = unzGoToFirstFile(archive_->handle); rc == UNZ_OK; rc = unzGoToNextFile(archive_->handle)) {
    ZipEntry entry;
    if (!CurrentEntry(archive_->handle, &entry)) break;
    list.push_back(std::move(entry));
  }
  return list;
}

// The `open` callback must not call entries() or extract from this object: that would move the
// cursor away from the entry about to be read.
ExtractResult Unzipper::extractEach(const std::function<std::ostream*(const ZipEntry&)>& open,
                                    const ExtractLimits& limits) {
  if (!archive_) return ExtractResult::kDamaged;
  const char* password = password_.empty() ? nullptr : password_.c_str();
  size_t count = 0;
  uint64_t total = 0;
  int rc = unzGoToFirstFile(archive_->handle);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(archive_->handle)) {
    // Counted before `open` is called, so with a limit of 2 the third entry is never offered to
    // the callback.
    if (limits.maxEntries > 0 && ++count > limits.maxEntries) return ExtractResult::kTooManyEntries;
    ZipEntry entry;
    if (!CurrentEntry(archive_->handle, &entry)) return ExtractResult::kDamaged;
    std::ostream* out = open(entry);
    if (out == nullptr) return ExtractResult::kRefused;
    uint64_t cap = limits.maxEntryBytes > 0 ? limits.maxEntryBytes : UINT64_MAX;
    // The cap kept total within the limit so far, so this cannot wrap. With a limit of 449 and 400
    // bytes written, 49 remain, and a 50-byte entry is too large.
    if (limits.maxTotalBytes > 0) cap = std::min(cap, limits.maxTotalBytes - total);
    uint64_t written = 0;
    const ExtractResult result = ReadCurrent(archive_->handle, password, *out, cap, entry.uncompressedSize, &written);
    total += written;
    if (result != ExtractResult::kDone) return result;
  }
  // Running off the end of the list is the normal finish; another code means that the next header
  // could not be read.
  return rc == UNZ_END_OF_LIST_OF_FILE ? ExtractResult::kDone : ExtractResult::kDamaged;
}

bool Unzipper::extractEntryToStream(const std::string& name, std::ostream& out) {
  if (!archive_ || name.empty()) return false;
  // Case-sensitive lookup of the exact stored name.
  ZipEntry entry;
  if (unzLocateFile(archive_->handle, name.c_str(), 1) != UNZ_OK || !CurrentEntry(archive_->handle, &entry))
    return false;
  uint64_t written = 0;
  return ReadCurrent(archive_->handle, password_.empty() ? nullptr : password_.c_str(), out, UINT64_MAX,
                     entry.uncompressedSize, &written) == ExtractResult::kDone;
}

}  // namespace zipper
