// Scratch folder for a test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <string>

#include "brenkbase/FileUtil.h"

namespace brenk {

class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/brenk_test_XXXXXX";
    if (mkdtemp(&pattern[0])) path_ = pattern;
  }
  ~TempDir() {
    if (!path_.empty()) DeletePath(path_, true);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace brenk
