/*
 * Gives the test process a throwaway home folder and an application object, plus helpers the tests
 * call. A global gtest environment registered during static initialisation does the setup: it
 * makes the folder, points the environment variables into it, then builds the application through
 * the factory, if one was set. Folder helpers build on the stored home path, so they need that
 * setup to have run. Teardown deletes the application before the folder, and an exit handler
 * removes the folder again if something recreated it.
 */
#include "test_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace repair::test {

namespace {

// A function-local static is made on first use, so another file's static initialiser can set the
// factory whatever order the files are initialised in.
ApplicationFactory& Factory() {
  static ApplicationFactory factory = nullptr;
  return factory;
}

QString& HomeStorage() {
  static QString home;
  return home;
}

pid_t g_home_owner = 0;

// Also the exit handler: it runs after the static objects made during the tests are gone (a
// settings singleton writes its file once more as it ends), while the home's path, set before
// the handler was registered, is still there. A forked child that exits normally leaves the
// home to its parent.
void RemoveHome() {
  if (getpid() == g_home_owner) QDir(HomeStorage()).removeRecursively();
}

class TestHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/repair-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    HomeStorage() = QString::fromStdString(home);
    g_home_owner = getpid();
    std::atexit(RemoveHome);
    setenv("HOME", home.c_str(), 1);
    // Each folder is named after its variable and open to its owner only, as the XDG rules demand
    // of XDG_RUNTIME_DIR.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const std::string folder = home + "/" + name;
      QDir().mkpath(QString::fromStdString(folder));
      QFile::setPermissions(QString::fromStdString(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      setenv(name, folder.c_str(), 1);
    }
    setenv("XDG_DATA_DIRS", (home + "/XDG_DATA_DIRS").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home + "/XDG_CONFIG_DIRS").c_str(), 1);
    // QCoreApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "repair_test";
    static char* argv[] = {name, nullptr};
    app_ = Factory() ? Factory()(argc, argv) : new QCoreApplication(argc, argv);
    QCoreApplication::setOrganizationName("ZorvaTest");
    QCoreApplication::setApplicationName("repair_test");
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
    RemoveHome();
  }

 private:
  QCoreApplication* app_ = nullptr;
};

const bool kRegistered = (::testing::AddGlobalTestEnvironment(new TestHomeEnvironment), true);

}  // namespace

void SetApplicationFactory(ApplicationFactory factory) { Factory() = factory; }

const QString& TestHome() { return HomeStorage(); }

QString NewFolder(const QString& name) {
  // One counter serves all names: "log" and then "data" give log-1 and data-2, so a repeated name
  // still gets a fresh folder.
  static int counter = 0;
  const QString path = HomeStorage() + "/" + name + "-" + QString::number(++counter);
  QDir().mkpath(path);
  return path;
}

bool WriteBytes(const QString& path, int64_t size, uint32_t seed) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::vector<char> chunk(65536);
  uint32_t x = seed * 2654435761u + 1;
  int64_t left = size;
  while (left > 0) {
    for (char& c : chunk) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    // The last chunk is cut to what is left: 100000 bytes go out as 65536 and then 34464. Size 0
    // leaves an empty file.
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
    if (file.write(chunk.data(), n) != n) return false;
    left -= n;
  }
  return file.flush();
}

bool WaitForEvents(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!done()) QThread::msleep(5);
  }
  return done();
}

int InChildWithoutNewThreads(const std::function<int()>& body, int spare) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // A cached 8 MiB stack is too small for a 9 MiB request, so a new thread needs a new mapping,
    // and kRoom is too small for that.
    constexpr size_t kStack = size_t{9} << 20;  // the parent's threads have 8 MiB
    constexpr size_t kRoom = size_t{4} << 20;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStack);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    // Alive at once, so that each leaves a stack of its own to the cache.
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < spare; ++i) {
      threads.emplace_back([&] {
        ++started;
        while (started < spare) std::this_thread::yield();
      });
    }
    for (std::thread& thread : threads) thread.join();
    // The mappings so far and less than one stack more.
    size_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // The first statm field counts pages, the limit bytes: 50000 pages of 4096 bytes plus 4 MiB
    // give 208994304.
    const rlimit limit{pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + kRoom, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    int code = 0;
    try {
      code = body();
    } catch (...) {
      code = 126;
    }
    // Skips exit handlers and static destructors, which belong to the parent. Only the low 8 bits
    // of the code reach it.
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A child killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace repair::test
