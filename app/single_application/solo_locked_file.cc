#include "single_application/solo_locked_file.h"

#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel {

namespace {

bool PlaceLock(int fd, short type, bool block) {
  struct flock fl {};
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_type = type;
  return fcntl(fd, block ? F_SETLKW : F_SETLK, &fl) != -1;
}

// Bounds the retries when the name keeps pointing at another file.
constexpr int kMaxReopen = 1000;

}  // namespace

SoloLockedFile::~SoloLockedFile() {
  if (isOpen()) unlock();
}

bool SoloLockedFile::openReadWrite() {
  // A file opened from its descriptor forgets its name: kept here.
  if (path_.isEmpty()) path_ = fileName();
  // A link planted under the name is never followed.
  const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) {
    setErrorString(QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  if (!open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  fchmod(handle(), S_IRUSR | S_IWUSR);
  return true;
}

bool SoloLockedFile::NamesOpenFile() const {
  struct stat opened {}, named {};
  if (fstat(handle(), &opened) != 0) return false;
  if (stat(QFile::encodeName(path_).constData(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool SoloLockedFile::lock(LockMode mode, bool block) {
  if (!isOpen()) {
    qWarning("SoloLockedFile::lock(): file is not opened");
    return false;
  }
  if (mode == NoLock) return unlock();
  if (mode == mode_) return true;
  if (mode_ != NoLock) unlock();

  const short type = mode == ReadLock ? F_RDLCK : F_WRLCK;
  for (int attempt = 0;; ++attempt) {
    if (!PlaceLock(handle(), type, block)) {
      if (errno != EINTR && errno != EAGAIN) qWarning("SoloLockedFile::lock(): fcntl: %s", strerror(errno));
      return false;
    }
    // The holder before us may have deleted the file on unlock: then this
    // lock guards nothing, and the name's current file must be locked.
    if (NamesOpenFile()) break;
    PlaceLock(handle(), F_UNLCK, true);
    if (attempt >= kMaxReopen) return false;
    close();
    if (!openReadWrite()) return false;
  }
  mode_ = mode;
  return true;
}

bool SoloLockedFile::unlock() {
  if (!isOpen()) {
    qWarning("SoloLockedFile::unlock(): file is not opened");
    return false;
  }
  if (mode_ == NoLock) return true;
  // Removed while still held, so that no one locks the old file after us.
  const bool named = NamesOpenFile();
  if (named) QFile::remove(path_);
  if (!PlaceLock(handle(), F_UNLCK, true)) {
    qWarning("SoloLockedFile::unlock(): fcntl: %s", strerror(errno));
    return false;
  }
  mode_ = NoLock;
  return true;
}

}  // namespace corvel
