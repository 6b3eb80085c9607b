#include "MioFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileUtil.h"
#include "llog.h"

namespace brenk {

struct MioMapContext {
  void* address = nullptr;
  int64_t alignedOffset = 0;
  int64_t length = 0;
};

class MioFileImpl {
 public:
  MioFileImpl(const std::string& path, bool readOnly, int64_t offset, int64_t length)
      : readOnly_(readOnly), path_(path), offset_(offset), length_(length) {}
  ~MioFileImpl() { Close(); }

  MError Open(int64_t expectedSize, int mode);
  MError Map();
  MError Sync();
  MError CheckCovered();
  uint8_t* Data() const { return data_; }

 private:
  MError Fail(int code, const std::string& description);
  void Unmap();
  void Close();

  bool readOnly_;
  MError error_;
  std::string path_;
  int fd_ = -1;
  int64_t fileSize_ = 0;
  int64_t offset_;
  int64_t length_;
  int64_t expectedSize_ = 0;
  int mode_ = MioFile::kOpenExisting;
  uint8_t* data_ = nullptr;
  std::shared_ptr<MioMapContext> map_;
};

namespace {
int64_t PageSize() {
  static const int64_t size = sysconf(_SC_PAGESIZE);
  return size;
}
}  // namespace

MError MioFileImpl::Fail(int code, const std::string& description) {
  error_.code = code;
  error_.description = description;
  LOG(3) << this << " error: " << MError(code).ToString() << " desc: " << description;
  return error_;
}

MError MioFileImpl::Open(int64_t expectedSize, int mode) {
  if (!error_.ok()) return error_;
  if (fd_ >= 0) return MError();
  mode_ = mode;
  expectedSize_ = expectedSize;

  if (IsDirectory(path_)) return Fail(kMErrorInvalidArg, "invalid path, path is directory!!");
  if (expectedSize < 0) return Fail(kMErrorInvalidArg, "invalid filesize: " + std::to_string(expectedSize));

  if (IsFile(path_)) {
    uint64_t real = 0;
    if (!GetFileSize(path_, &real)) return Fail(kMErrorUnknown, "getFileSize failed");
    if (expectedSize > 0 && int64_t(real) != expectedSize) {
      return Fail(kMErrorInvalidArg, "filesize not match, expect: " + std::to_string(expectedSize) +
                                         " real : " + std::to_string(real));
    }
    fileSize_ = int64_t(real);
  } else if (mode == MioFile::kOpenOrCreate) {
    if (expectedSize <= 0) return Fail(kMErrorInvalidArg, "missing filesize");
    if (CreateEmptyFile(path_, expectedSize) != 0) {
      return Fail(kMErrorUnknown,
                  " CreateEmptyFile failed, filesize: " + std::to_string(expectedSize) + " path:" + path_);
    }
    fileSize_ = expectedSize;
  } else {
    return Fail(kMErrorUnknown, "filepath not exist, path: " + path_);
  }

  int fd = open(path_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return Fail(kMErrorSyscall, std::string("Open failed, ") + strerror(errno));
  if (offset_ < 0 || length_ < 0 || fileSize_ < offset_ + length_) {
    LOG(3) << this << " offset:" << offset_ << " length:" << length_ << " exceeds filesize: " << fileSize_;
    close(fd);
    return Fail(kMErrorInvalidArg, "range error");
  }
  if (!readOnly_ && fileSize_ > 0) {
    const int rc = posix_fallocate(fd, 0, off_t(fileSize_));
    if (rc != 0) {
      close(fd);
      return Fail(kMErrorSyscall, std::string("Allocate failed, ") + strerror(rc));
    }
  }
  fd_ = fd;
  return MError();
}

MError MioFileImpl::CheckCovered() {
  if (!error_.ok()) return error_;
  if (fd_ < 0) return MError();
  struct stat st;
  if (fstat(fd_, &st) != 0) return Fail(kMErrorSyscall, std::string("Stat failed, ") + strerror(errno));
  const int64_t mappedEnd = map_ ? map_->alignedOffset + map_->length : offset_ + length_;
  if (int64_t(st.st_size) < std::max(mappedEnd, fileSize_)) {
    return Fail(kMErrorInvalidArg, "file shorter than expected: " + std::to_string(st.st_size));
  }
  return MError();
}

MError MioFileImpl::Map() {
  if (!error_.ok()) return error_;
  if (fd_ < 0) {
    MError opened = Open(0, MioFile::kOpenExisting);
    if (!opened.ok()) return opened;
  }
  if (map_) return MError();

  if (length_ == 0) length_ = fileSize_ - offset_;
  int64_t aligned = offset_ / PageSize() * PageSize();
  int64_t distance = offset_ - aligned;
  int prot = PROT_READ | (readOnly_ ? 0 : PROT_WRITE);
  void* address = mmap(nullptr, size_t(length_ + distance), prot, MAP_SHARED, fd_, off_t(aligned));
  if (address == MAP_FAILED) return Fail(kMErrorSyscall, std::string("Map failed, ") + strerror(errno));

  map_ = std::make_shared<MioMapContext>(MioMapContext{address, aligned, length_ + distance});
  data_ = static_cast<uint8_t*>(address) + distance;
  return MError();
}

MError MioFileImpl::Sync() {
  if (!error_.ok()) return error_;
  if (readOnly_ || fd_ < 0 || !map_) return MError();
  if (msync(map_->address, size_t(map_->length), MS_SYNC) != 0) {
    return Fail(kMErrorSyscall, std::string("Sync failed, ") + strerror(errno));
  }
  return MError();
}

void MioFileImpl::Unmap() {
  if (map_ && munmap(map_->address, size_t(map_->length)) != 0) {
    LOG(3) << this << " unmap failed, " << strerror(errno) << " path: " << path_;
  }
  map_.reset();
  data_ = nullptr;
}

void MioFileImpl::Close() {
  Unmap();
  if (fd_ >= 0 && close(fd_) != 0) {
    LOG(3) << this << " close failed, " << strerror(errno) << " path: " << path_;
  }
  fd_ = -1;
}

MioFile::MioFile(const std::string& path, bool readOnly, int64_t offset, int64_t length)
    : impl_(std::make_unique<MioFileImpl>(path, readOnly, offset, length)) {}

MioFile::~MioFile() = default;

MError MioFile::Open(int64_t expectedSize, OMode mode) { return impl_->Open(expectedSize, mode); }
MError MioFile::Map() { return impl_->Map(); }
MError MioFile::Sync() { return impl_->Sync(); }
MError MioFile::CheckCovered() { return impl_->CheckCovered(); }
uint8_t* MioFile::Data() { return impl_->Data(); }

}  // namespace brenk
