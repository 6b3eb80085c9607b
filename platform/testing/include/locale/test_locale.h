// A locale made for a test with localedef (in a temporary folder named by LOCPATH) and set
// for the whole process, as the application object sets the user's: the previous locale
// comes back when it goes out of scope.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace zor::test {

class TestLocale {
 public:
  // `source` and `charmap` as localedef takes them: de_DE with ISO-8859-1 gives a comma as
  // the decimal point (a one-byte charmap builds in a second).
  explicit TestLocale(const char* source = "de_DE", const char* charmap = "ISO-8859-1")
      : previous_(std::setlocale(LC_ALL, nullptr)) {
    const char* tmp = std::getenv("TMPDIR");
    dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/test_locale_" + std::to_string(getpid());
    const std::string path = dir_ + "/" + source;
    made_ = std::system(("mkdir -p '" + dir_ + "' && localedef -i " + source + " -f " + charmap + " '" + path +
                         "' 2>/dev/null")
                            .c_str()) == 0;
    setenv("LOCPATH", dir_.c_str(), 1);
    set_ = made_ && std::setlocale(LC_ALL, source) != nullptr;
  }
  ~TestLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    unsetenv("LOCPATH");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  TestLocale(const TestLocale&) = delete;
  TestLocale& operator=(const TestLocale&) = delete;

  // False when localedef could not make it or it could not be set.
  bool ok() const { return set_; }

 private:
  std::string previous_;
  std::string dir_;
  bool made_ = false;
  bool set_ = false;
};

}  // namespace zor::test
