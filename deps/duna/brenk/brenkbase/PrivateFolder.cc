#include "PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace brenk {

namespace {

bool OwnFolder(const std::string& path, struct stat* st) {
  return lstat(path.c_str(), st) == 0 && S_ISDIR(st->st_mode) && st->st_uid == geteuid();
}

}  // namespace

bool IsOwnPrivateFolder(const std::string& given) {
  // A trailing "/" would make lstat and chmod resolve a link.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (!OwnFolder(path, &st)) return false;
  if ((st.st_mode & 07777) == 0700) return true;
  // Checked again after the change: the name must still give this user's folder.
  return chmod(path.c_str(), 0700) == 0 && OwnFolder(path, &st) && (st.st_mode & 07777) == 0700;
}

bool MakeOwnPrivateFolder(const std::string& path) {
  mkdir(path.c_str(), 0700);
  return IsOwnPrivateFolder(path);
}

std::string MakeNamedPrivateFolder(const std::string& wanted) {
  constexpr int kNamedTries = 10;
  for (int i = 0; i < kNamedTries; ++i) {
    const std::string name = i == 0 ? wanted : wanted + "-" + std::to_string(i);
    if (MakeOwnPrivateFolder(name)) return name;
  }
  return std::string();
}

std::string MakePrivateFolder(const std::string& wanted) {
  const std::string named = MakeNamedPrivateFolder(wanted);
  if (!named.empty()) return named;
  std::string pattern = wanted + "-XXXXXX";
  if (mkdtemp(&pattern[0]) != nullptr) return pattern;
  return std::string();
}

}  // namespace brenk
