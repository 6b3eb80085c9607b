#include "run_folder.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "llog.h"

namespace repair {

namespace {

constexpr char kLockName[] = ".lock";
constexpr char kRunPrefix[] = "run-";
constexpr char kRemovingPrefix[] = ".removing-";
constexpr int kTakeTries = 8;

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The names of a folder's entries without "." and "..", hidden ones included.
std::vector<std::string> Names(int dir_fd) {
  std::vector<std::string> names;
  const int copy = dup(dir_fd);
  if (copy < 0) return names;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

void RemoveAt(int parent_fd, const char* name);

void RemoveContents(int dir_fd, const char* skip) {
  for (const std::string& name : Names(dir_fd)) {
    if (skip && name == skip) continue;
    RemoveAt(dir_fd, name.c_str());
  }
}

// An entry and, for a folder, all below it; a link goes as a link.
void RemoveAt(int parent_fd, const char* name) {
  struct stat st {};
  if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(parent_fd, name, 0);
    return;
  }
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && fchmodat(parent_fd, name, 0700, 0) == 0) {
    fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd >= 0) {
    RemoveContents(fd, nullptr);
    close(fd);
  }
  unlinkat(parent_fd, name, AT_REMOVEDIR);
}

bool SameFile(int fd, int dir_fd, const char* name) {
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A folder below the temporary folder: removed unless a live instance holds
// its lock. The lock is taken first, so that no owner appears while the
// folder is emptied; a run folder is also moved out of its name under that
// lock, so that a starting instance that made it sees it is not its own.
void ClearFolderAt(int root_fd, const std::string& name) {
  const int dir_fd = openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) {
    RemoveAt(root_fd, name.c_str());
    return;
  }
  const int lock = openat(dir_fd, kLockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (lock < 0 && errno != ELOOP && errno != EACCES) {
    LOG(2) << "temporary folder: cannot check the owner of " << name << ": " << strerror(errno);
    close(dir_fd);
    return;
  }
  if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
    close(lock);  // a live instance's run
    close(dir_fd);
    return;
  }
  close(dir_fd);
  std::string doomed = name;
  if (name.rfind(kRunPrefix, 0) == 0) {
    const std::string moved = kRemovingPrefix + name;
    if (renameat(root_fd, name.c_str(), root_fd, moved.c_str()) == 0) doomed = moved;
  }
  RemoveAt(root_fd, doomed.c_str());
  if (lock >= 0) close(lock);
}

}  // namespace

bool RunFolder::Take(const QString& root) {
  Release();
  for (int attempt = 0; attempt < kTakeTries; ++attempt) {
    std::string folder = Native(root) + "/" + kRunPrefix + "XXXXXX";
    if (!mkdtemp(&folder[0])) {
      LOG(3) << "cannot make a run folder below " << root.toStdString() << ": " << strerror(errno);
      return false;
    }
    // Another instance's clean-up may take the fresh folder for a dead one:
    // then the lock is its, or the names lead elsewhere, and a new folder is made.
    const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) continue;
    const int lock = openat(dir_fd, kLockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    const bool owned = lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 && SameFile(lock, dir_fd, kLockName) &&
                       SameFile(dir_fd, AT_FDCWD, folder.c_str());
    close(dir_fd);
    if (owned) {
      path_ = QFile::decodeName(QByteArray::fromStdString(folder));
      lock_ = lock;
      return true;
    }
    if (lock >= 0) close(lock);
  }
  LOG(3) << "cannot lock a run folder below " << root.toStdString();
  return false;
}

void RunFolder::Release() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  path_.clear();
}

RunFolder& OwnRunFolder() {
  static RunFolder own;
  return own;
}

void ClearTempFolder(const QString& root, const QString& keep, bool remove_root) {
  const std::string native_root = Native(root);
  const int root_fd = open(native_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_fd < 0) return;
  const std::string kept = Native(keep);
  for (const std::string& name : Names(root_fd)) {
    if (!kept.empty() && native_root + "/" + name == kept) continue;
    struct stat st {};
    if (fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ClearFolderAt(root_fd, name);
    } else {
      unlinkat(root_fd, name.c_str(), 0);
    }
  }
  close(root_fd);
  if (remove_root) rmdir(native_root.c_str());
}

}  // namespace repair
