#include "FileUtil.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace brenk {

namespace {

constexpr size_t kChunk = 65536;

bool SeekOrReport(FILE* file, int64_t offset) {
  if (fseeko(file, off_t(offset), SEEK_SET) == 0) return true;
  printf("seek failed, errno: %d, %s\n", errno, strerror(errno));
  return false;
}

// Regular file by directory-entry type; file systems that leave the type
// unknown are asked with lstat.
bool IsRegularEntry(const std::string& directory, const struct dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return lstat(AppendPath(directory, entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

template <typename Fn>
bool ForEachRegularFile(const std::string& directory, Fn fn) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return false;
  while (struct dirent* entry = readdir(dir)) {
    if (IsRegularEntry(directory, entry)) fn(entry->d_name);
  }
  closedir(dir);
  return true;
}

// Reads chunks of up to 64 KiB into `out` until one comes back short or
// `maxLength` bytes are in; a read error empties `out`.
template <typename Buffer>
bool ReadChunks(const std::string& path, int64_t maxLength, Buffer* out) {
  out->clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  size_t total = 0;
  while (int64_t(total) < maxLength) {
    size_t want = size_t(std::min<int64_t>(int64_t(kChunk), maxLength - int64_t(total)));
    out->resize(total + want);
    size_t n = fread(&(*out)[total], 1, want, file);
    total += n;
    if (n < want) break;
  }
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    out->clear();
    return false;
  }
  out->resize(total);
  return true;
}

}  // namespace

std::string Pwd() {
  char buf[1024];
  if (!getcwd(buf, sizeof(buf))) return std::string();
  return buf;
}

std::string GetDirectoryName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string GetBaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AppendPath(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  char last = base.back();
  if (last == '/' || last == '\\') return base + name;
  if (base.find('\\') != std::string::npos) return base + "\\" + name;
  return base + "/" + name;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool GetFileSize(const std::string& path, uint64_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *size = uint64_t(st.st_size);
  return true;
}

bool CreateDirectory2(const std::string& path) {
  // The path, then each ancestor, outward.
  std::vector<std::string> chain;
  for (std::string cur = path; !cur.empty();) {
    chain.push_back(cur);
    std::string parent = GetDirectoryName(cur);
    if (parent == cur) break;
    cur = parent;
  }
  if (chain.empty()) return false;

  size_t start = chain.size() - 1;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (IsDirectory(chain[i])) {
      start = i;
      break;
    }
  }
  for (size_t i = start + 1; i-- > 0;) {
    if (IsDirectory(chain[i])) continue;
    if (mkdir(chain[i].c_str(), 0700) != 0 && !IsDirectory(chain[i])) return false;
  }
  return true;
}

bool DeletePath(const std::string& given, bool recursive) {
  struct stat st;
  // A path that names nothing (a file written as a folder, "file/", too) is gone already.
  if (lstat(given.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  // A trailing "/" makes lstat resolve a link to a folder: the link goes, not its target's files.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != given && lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  if (!recursive) return rmdir(path.c_str()) == 0;

  // Breadth first: files go as they are met, directories afterwards, deepest first.
  std::vector<std::string> dirs{path};
  for (size_t i = 0; i < dirs.size(); ++i) {
    DIR* dir = opendir(dirs[i].c_str());
    if (!dir) return false;
    bool ok = true;
    while (struct dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      std::string child = dirs[i] + "/" + entry->d_name;
      struct stat cst;
      if (lstat(child.c_str(), &cst) == 0 && S_ISDIR(cst.st_mode)) {
        dirs.push_back(child);
      } else if (unlink(child.c_str()) != 0) {
        ok = false;
        break;
      }
    }
    closedir(dir);
    if (!ok) return false;
  }
  for (size_t i = dirs.size(); i-- > 0;) {
    if (rmdir(dirs[i].c_str()) != 0) return false;
  }
  return true;
}

std::vector<std::string> GetFileListInDirectory(const std::string& directory) {
  std::vector<std::string> names;
  ForEachRegularFile(directory, [&](const char* name) { names.emplace_back(name); });
  return names;
}

std::unique_ptr<FileListInfo> QueryFileListInDirectory(const std::string& directory) {
  auto info = std::make_unique<FileListInfo>();
  ForEachRegularFile(directory, [&](const char* name) {
    std::string full = AppendPath(directory, name);
    struct stat st;
    if (stat(full.c_str(), &st) != 0) {
      printf("stat %s failed, errno: %d, %s\n", full.c_str(), errno, strerror(errno));
      return;
    }
    info->entries.push_back(FileInfo{name, int64_t(st.st_size), int64_t(st.st_atime), int64_t(st.st_ctime)});
    info->totalSize += int64_t(st.st_size);
  });
  return info;
}

bool WriteFile(const std::string& path, const void* data, long length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  size_t n = length > 0 ? fwrite(data, 1, size_t(length), file) : 0;
  bool ok = fclose(file) == 0 && long(n) == (length > 0 ? length : 0);
  return ok;
}

bool WriteFile(const std::string& path, const void* data, long length, int64_t offset) {
  FILE* file = fopen(path.c_str(), offset < 0 ? "ab" : "r+b");
  if (!file) return false;
  if (offset > 0 && !SeekOrReport(file, offset)) {
    fclose(file);
    return false;
  }
  size_t n = length > 0 ? fwrite(data, 1, size_t(length), file) : 0;
  bool ok = fclose(file) == 0 && long(n) == (length > 0 ? length : 0);
  return ok;
}

bool ReadFile(const std::string& path, void* buffer, long length, int64_t offset) {
  if (length < 0) return false;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  if (!SeekOrReport(file, offset)) {
    fclose(file);
    return false;
  }
  size_t n = fread(buffer, 1, size_t(length), file);
  fclose(file);
  return long(n) == length;
}

bool ReadFileToString(const std::string& path, std::string* out) {
  return ReadChunks(path, INT64_MAX, out);
}

bool ReadFileToVector(const std::string& path, int64_t maxLength, std::vector<uint8_t>* out) {
  if (maxLength < 0) {
    out->clear();
    return false;
  }
  return ReadChunks(path, maxLength, out);
}

int CreateEmptyFile(const std::string& path, int64_t size) {
  if (size < 1) return EINVAL;
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return errno;
  int err = 0;
  errno = 0;
  if (fseeko(file, off_t(size - 1), SEEK_SET) != 0 || fputc(0, file) == EOF) err = errno ? errno : EIO;
  if (fclose(file) != 0 && err == 0) err = errno ? errno : EIO;
  return err;
}

FILE* OpenFileHanler(std::string path, const char* mode) { return fopen(path.c_str(), mode); }

int seek(FILE* file, int64_t offset, int whence) { return fseeko(file, off_t(offset), whence); }

int64_t pos(FILE* file) { return int64_t(ftello(file)); }

void CloseFile(FILE* file) {
  if (file) fclose(file);
}

}  // namespace brenk
