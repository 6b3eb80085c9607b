#include "PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace brenk {

bool IsOwnPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 07777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

std::string MakePrivateFolder(const std::string& wanted) {
  // A fixed order of names, so that the processes of one user find the same folder.
  constexpr int kNamedTries = 10;
  for (int i = 0; i < kNamedTries; ++i) {
    const std::string name = i == 0 ? wanted : wanted + "-" + std::to_string(i);
    mkdir(name.c_str(), 0700);
    if (IsOwnPrivateFolder(name)) return name;
  }
  std::string pattern = wanted + "-XXXXXX";
  if (mkdtemp(&pattern[0]) != nullptr) return pattern;
  return std::string();
}

}  // namespace brenk
