// Path texts, directories and whole-file or positioned file access.
// Paths are byte strings with "/" as separator; failures are results.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace brenk {

struct FileInfo {
  std::string name;         // entry name without folder
  int64_t size = 0;         // bytes
  int64_t accessTime = 0;   // seconds since 1970
  int64_t changeTime = 0;   // last status change, seconds since 1970
};

struct FileListInfo {
  int64_t totalSize = 0;
  std::vector<FileInfo> entries;  // directory order
};

// Paths.
std::string Pwd();
std::string GetDirectoryName(const std::string& path);
std::string GetBaseName(const std::string& path);
std::string AppendPath(const std::string& base, const std::string& name);
bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);
bool GetFileSize(const std::string& path, uint64_t* size);

// Directories.
bool CreateDirectory2(const std::string& path);
// Symbolic links are removed, never followed.
bool DeletePath(const std::string& path, bool recursive);
std::vector<std::string> GetFileListInDirectory(const std::string& directory);
std::unique_ptr<FileListInfo> QueryFileListInDirectory(const std::string& directory);

// Whole and positioned access; each call opens and closes its own handle.
bool WriteFile(const std::string& path, const void* data, long length);
// offset < 0 appends (creating the file); otherwise the file must exist.
bool WriteFile(const std::string& path, const void* data, long length, int64_t offset);
bool ReadFile(const std::string& path, void* buffer, long length, int64_t offset);
bool ReadFileToString(const std::string& path, std::string* out);
bool ReadFileToVector(const std::string& path, int64_t maxLength, std::vector<uint8_t>* out);
// Returns 0 or the errno value.
int CreateEmptyFile(const std::string& path, int64_t size);

// Handle wrappers for callers that keep a file open.
FILE* OpenFileHanler(std::string path, const char* mode);
int seek(FILE* file, int64_t offset, int whence);
int64_t pos(FILE* file);
void CloseFile(FILE* file);

}  // namespace brenk
