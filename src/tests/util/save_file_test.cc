#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_home.h"
#include "util/path_util.h"
#include "util/save_file.h"

// A card that takes the writes into the cache and fails them at the sync, as a pulled one does: in
// g_failing_sync_below, the syncs of files after the first g_file_syncs_passed, or those of folders, fail
// with g_sync_error.
namespace {
std::mutex g_sync_mutex;
std::string g_failing_sync_below;
bool g_fail_file_sync = false;
int g_file_syncs_passed = 0;
int g_sync_error = 0;

bool SyncFails(int fd, bool folder) {
  char link[64], path[4096];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof(path) - 1);
  if (n <= 0) return false;
  path[n] = 0;
  std::lock_guard<std::mutex> lock(g_sync_mutex);
  const std::string& below = g_failing_sync_below;
  const std::string at(path);
  if (below.empty() || (at != below && at.rfind(below + "/", 0) != 0)) return false;
  if (folder || !g_fail_file_sync) return folder && !g_fail_file_sync;
  return g_file_syncs_passed-- <= 0;
}

int FailedSync() {
  std::lock_guard<std::mutex> lock(g_sync_mutex);
  errno = g_sync_error;
  return -1;
}
}  // namespace

extern "C" int fdatasync(int fd) {
  return SyncFails(fd, false) ? FailedSync() : static_cast<int>(syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
  struct stat info {};
  const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  return SyncFails(fd, folder) ? FailedSync() : static_cast<int>(syscall(SYS_fsync, fd));
}

namespace repair {
namespace {

using test::NewFolder;
using test::WriteBytes;

QByteArray Contents(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// What a save reported; signals come from the save's threads.
struct Outcome {
  std::mutex mutex;
  std::vector<int> progress;
  std::vector<SaveError> errors;
  std::vector<bool> finished;
  double durationAtFinish = -1;
};

void Connect(SaveFile& save, Outcome& out) {
  QObject::connect(&save, &SaveFile::saveProcess, &save, [&out](int p) {
    std::lock_guard<std::mutex> lock(out.mutex);
    out.progress.push_back(p);
  }, Qt::DirectConnection);
  QObject::connect(&save, &SaveFile::saveError, &save, [&out](SaveError e) {
    std::lock_guard<std::mutex> lock(out.mutex);
    out.errors.push_back(e);
  }, Qt::DirectConnection);
  QObject::connect(&save, &SaveFile::saveFinished, &save, [&out, &save](bool r) {
    std::lock_guard<std::mutex> lock(out.mutex);
    out.finished.push_back(r);
    out.durationAtFinish = save.GetSaveDurationTotal();
  }, Qt::DirectConnection);
}

void ExpectOutcome(const Outcome& out, SaveError error, bool result) {
  ASSERT_EQ(out.errors.size(), 1u);
  ASSERT_EQ(out.finished.size(), 1u);
  EXPECT_EQ(out.errors[0], error);
  EXPECT_EQ(out.finished[0], result);
  ASSERT_FALSE(out.progress.empty());
  EXPECT_EQ(out.progress.back(), 100);
  for (size_t i = 1; i < out.progress.size(); ++i) EXPECT_LE(out.progress[i - 1], out.progress[i]);
}

TEST(SaveFileTest, DualTargetNames) {
  const struct {
    const char* target;
    const char* codes;
    const char* first;
    const char* second;
  } table[] = {
      {"/out/VID_20220101_120000_00_001-repaired.mp4", "", "/out/VID_20220101_120000_00_001-repaired.mp4",
       "/out/VID_20220101_120000_10_001-repaired.mp4"},
      {"/out/VID_20220101_120000_10_001-repaired.zorv", "1000", "/out/VID_20220101_120000_10_001-repaired.zorv",
       "/out/VID_20220101_120000_00_001-repaired.zorv"},
      {"/out/clip.mp4", "1000", "/out/clip_10.mp4", "/out/clip_00.mp4"},
      {"/out/clip.mp4", "0010", "/out/clip_00.mp4", "/out/clip_10.mp4"},
      {"/out/clip.mp4", "", "/out/clip_00.mp4", "/out/clip_10.mp4"},
      // Only the file name changes: dotted folders and lens-like folder names stay.
      {"/home/u/.local/clip", "", "/home/u/.local/clip_00", "/home/u/.local/clip_10"},
      {"/d_00_x/VID_20220101_120000_10_001-repaired.mp4", "", "/d_00_x/VID_20220101_120000_10_001-repaired.mp4",
       "/d_00_x/VID_20220101_120000_00_001-repaired.mp4"},
      {"/a.b/c.d.mp4", "", "/a.b/c.d_00.mp4", "/a.b/c.d_10.mp4"},
      // A saved name numbered to be free: both files keep the camera's names.
      {"/out/VID_20220101_120000_00_001-repaired (2).zorv", "0010", "/out/VID_20220101_120000_00_001-repaired (2).zorv",
       "/out/VID_20220101_120000_10_001-repaired (2).zorv"},
      {"/out/VID_20220101_120000_10_001-repaired (12).mp4", "1000", "/out/VID_20220101_120000_10_001-repaired (12).mp4",
       "/out/VID_20220101_120000_00_001-repaired (12).mp4"},
      {"/out/clip (2).mp4", "", "/out/clip (2)_00.mp4", "/out/clip (2)_10.mp4"},
      // The other lens's saved name typed: each file still goes under its own lens's name.
      {"/out/VID_20220101_120000_10_001-repaired.zorv", "0010", "/out/VID_20220101_120000_00_001-repaired.zorv",
       "/out/VID_20220101_120000_10_001-repaired.zorv"},
      {"/out/VID_20220101_120000_00_001-repaired (3).mp4", "1000", "/out/VID_20220101_120000_10_001-repaired (3).mp4",
       "/out/VID_20220101_120000_00_001-repaired (3).mp4"},
      // Named after a lens file listed in capitals.
      {"/out/VID_20220101_120000_00_001-repaired.ZORV", "0010", "/out/VID_20220101_120000_00_001-repaired.ZORV",
       "/out/VID_20220101_120000_10_001-repaired.ZORV"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.target);
    const auto names = SaveFile::DualTargets(row.target, row.codes);
    EXPECT_EQ(names.first, row.first);
    EXPECT_EQ(names.second, row.second);
  }
}

TEST(SaveFileTest, OneFileWithProgress) {
  const QString dir = NewFolder("save1");
  ASSERT_TRUE(WriteBytes(dir + "/src.mp4", 3 * 1024 * 1024 + 17, 5));
  Outcome out;
  {
    SaveFile save;
    Connect(save, out);
    save.SaveFileMethod(dir + "/src.mp4", dir + "/out.mp4");
  }
  ExpectOutcome(out, SaveError::NoError, true);
  EXPECT_EQ(Contents(dir + "/out.mp4"), Contents(dir + "/src.mp4"));
  EXPECT_GE(out.durationAtFinish, 0.0);  // stored before the signals
}

TEST(SaveFileTest, TwoFilesReplaceExistingTargets) {
  const QString dir = NewFolder("save2");
  ASSERT_TRUE(WriteBytes(dir + "/a.mp4", 2 * 1024 * 1024, 1));
  ASSERT_TRUE(WriteBytes(dir + "/b.mp4", 1024 * 1024 + 5, 2));
  const QString target = dir + "/VID_20220101_120000_00_001-repaired.mp4";
  const QString second = dir + "/VID_20220101_120000_10_001-repaired.mp4";
  ASSERT_TRUE(WriteBytes(second, 10, 9));  // an older save
  Outcome out;
  {
    SaveFile save;
    Connect(save, out);
    save.SaveFileMethod(dir + "/a.mp4", dir + "/b.mp4", target, "");
  }
  ExpectOutcome(out, SaveError::NoError, true);
  EXPECT_EQ(Contents(target), Contents(dir + "/a.mp4"));
  EXPECT_EQ(Contents(second), Contents(dir + "/b.mp4"));
}

// Names of up to 255 bytes replace the files they name as shorter ones do: a name of 249 bytes or more
// leaves no room for the 7 bytes the save's temporary name adds to it.
TEST(SaveFileTest, LongNamesReplaceExistingTargets) {
  const auto named = [](int bytes) {
    QString name = "VID_";
    while (name.toUtf8().size() + 3 <= bytes - 4) name += QChar(0x65c5);  // three bytes of UTF-8 each
    while (name.toUtf8().size() < bytes - 4) name += 'x';
    return name + ".mp4";
  };
  for (const int bytes : {249, 255}) {
    SCOPED_TRACE(bytes);
    const QString dir = NewFolder("long");
    ASSERT_TRUE(WriteBytes(dir + "/a.mp4", 300 * 1024, 1));
    ASSERT_TRUE(WriteBytes(dir + "/b.mp4", 200 * 1024 + 3, 2));
    const QString single = dir + "/" + named(bytes);
    // The two files of a take: each target 3 bytes longer than the one chosen.
    const auto dual = SaveFile::DualTargets(dir + "/" + named(bytes - 3), "");
    ASSERT_EQ(QFileInfo(dual.second).fileName().toUtf8().size(), bytes);
    for (const QString& old : {single, dual.first, dual.second}) ASSERT_TRUE(WriteBytes(old, 10, 9));
    Outcome one, two;
    {
      SaveFile save;
      Connect(save, one);
      save.SaveFileMethod(dir + "/a.mp4", single);
    }
    {
      SaveFile save;
      Connect(save, two);
      save.SaveFileMethod(dir + "/a.mp4", dir + "/b.mp4", dir + "/" + named(bytes - 3), "");
    }
    ExpectOutcome(one, SaveError::NoError, true);
    ExpectOutcome(two, SaveError::NoError, true);
    EXPECT_EQ(Contents(single), Contents(dir + "/a.mp4"));
    EXPECT_EQ(Contents(dual.first), Contents(dir + "/a.mp4"));
    EXPECT_EQ(Contents(dual.second), Contents(dir + "/b.mp4"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 5);
  }
}

TEST(SaveFileTest, SamePathCountsAsSavedAndLaterPairsStillGo) {
  const QString dir = NewFolder("same");
  ASSERT_TRUE(WriteBytes(dir + "/clip.mp4", 100000, 3));
  const QByteArray before = Contents(dir + "/clip.mp4");
  Outcome one;
  {
    SaveFile save;
    Connect(save, one);
    save.SaveFileMethod(dir + "/clip.mp4", dir + "/./clip.mp4");
  }
  ExpectOutcome(one, SaveError::NoError, true);
  EXPECT_EQ(Contents(dir + "/clip.mp4"), before);

  // The first lens file is already in place; the second must still be copied.
  const QString first = dir + "/clip_00.mp4";
  ASSERT_TRUE(QFile::copy(dir + "/clip.mp4", first));
  ASSERT_TRUE(WriteBytes(dir + "/other.mp4", 5000, 4));
  Outcome two;
  {
    SaveFile save;
    Connect(save, two);
    save.SaveFileMethod(first, dir + "/other.mp4", dir + "/clip.mp4", "");
  }
  ExpectOutcome(two, SaveError::NoError, true);
  EXPECT_EQ(Contents(first), before);
  EXPECT_EQ(Contents(dir + "/clip_10.mp4"), Contents(dir + "/other.mp4"));
}

TEST(SaveFileTest, EmptySourceSucceedsAndReportsOnly100) {
  const QString dir = NewFolder("empty");
  ASSERT_TRUE(WriteBytes(dir + "/e.mp4", 0));
  Outcome out;
  {
    SaveFile save;
    Connect(save, out);
    save.SaveFileMethod(dir + "/e.mp4", dir + "/copy.mp4");
  }
  ExpectOutcome(out, SaveError::NoError, true);
  EXPECT_EQ(out.progress, std::vector<int>{100});
  EXPECT_TRUE(QFileInfo(dir + "/copy.mp4").isFile());
}

TEST(SaveFileTest, FailuresTable) {
  const QString dir = NewFolder("fail");
  ASSERT_TRUE(WriteBytes(dir + "/src.mp4", 1000));
  ASSERT_TRUE(WriteBytes(dir + "/regular", 1));
  const struct {
    QString from, to;
    SaveError error;
  } table[] = {
      {dir + "/missing.mp4", dir + "/t.mp4", SaveError::SourceFileExistError},
      {dir + "/src.mp4", dir + "/regular/below/t.mp4", SaveError::TargetFileOpenError},
      {dir + "/src.mp4", dir + "/regular/t.mp4", SaveError::TargetFileOpenError},
      // 256 bytes: more than the folder takes.
      {dir + "/src.mp4", dir + "/" + QString(252, 'n') + ".mp4", SaveError::TargetFileOpenError},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.to.toStdString());
    Outcome out;
    {
      SaveFile save;
      Connect(save, out);
      save.SaveFileMethod(row.from, row.to);
    }
    ExpectOutcome(out, row.error, false);
    EXPECT_EQ(out.durationAtFinish, 0.0);
  }
  EXPECT_EQ(Contents(dir + "/src.mp4").size(), 1000);
}

// Every file below the folder, sorted.
QStringList Names(const QString& dir) {
  QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

// This process has the file open.
bool HasOpen(const QString& path) {
  const QString wanted = QFileInfo(path).canonicalFilePath();
  for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    if (fd.symLinkTarget() == wanted) return true;
  }
  return false;
}

// A save that ends short: a file size limit below what it writes or a cancel once the second file is under way. It runs in a
// child so that the limit stays there. The old targets stay as they were
// and no partial or temporary file is left.
// A stop that comes once every byte is written, while the files are put in place (their flush to the
// disk may take long): the save ends as saved, as its files are, never as stopped.
TEST(SaveFileTest, AStopAsTheFilesGoInPlaceEndsSaved) {
  for (const bool dual : {false, true}) {
    SCOPED_TRACE(dual ? "two files" : "one file");
    const QString dir = NewFolder("commit");
    ASSERT_TRUE(WriteBytes(dir + "/a.mp4", 1024 * 1024 + 3, 1));
    ASSERT_TRUE(WriteBytes(dir + "/b.mp4", 512 * 1024, 2));
    const auto names = SaveFile::DualTargets(dir + "/out.mp4", "");
    Outcome out;
    {
      SaveFile save;
      Connect(save, out);
      SaveFile::SetCommitObserver([&save] { save.StopRunning(); });
      if (dual)
        save.SaveFileMethod(dir + "/a.mp4", dir + "/b.mp4", dir + "/out.mp4", "");
      else
        save.SaveFileMethod(dir + "/a.mp4", dir + "/out.mp4");
    }
    SaveFile::SetCommitObserver(nullptr);
    ExpectOutcome(out, SaveError::NoError, true);
    EXPECT_EQ(Contents(dual ? names.first : dir + "/out.mp4"), Contents(dir + "/a.mp4"));
    if (dual) EXPECT_EQ(Contents(names.second), Contents(dir + "/b.mp4"));
    EXPECT_EQ(Names(dir).size(), dual ? 4 : 3) << Names(dir).join(' ').toStdString();
  }
}

TEST(SaveFileTest, FailedSaveKeepsTheOldTargetsAndLeavesNoPartialFile) {
  const struct {
    const char* what;
    bool dual;
    rlim_t limit;  // 0: none
    bool cancel;
    bool oldTargets;
    SaveError error;
  } cases[] = {
      {"file size limit", false, 1024 * 1024, false, true, SaveError::SaveProcessError},
      {"file size limit in the second file", true, 3 * 1024 * 1024, false, true, SaveError::SaveProcessError},
      {"cancel in the second file", true, 0, true, true, SaveError::Cancel},
      {"cancel without old targets", true, 0, true, false, SaveError::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = NewFolder("short");
    ASSERT_TRUE(WriteBytes(dir + "/a.mp4", 2 * 1024 * 1024 + 11, 1));
    ASSERT_TRUE(WriteBytes(dir + "/b.mp4", (c.cancel ? 48 : 4) * 1024 * 1024, 2));
    const auto names = SaveFile::DualTargets(dir + "/out.mp4", "");
    const std::vector<QString> targets =
        c.dual ? std::vector<QString>{names.first, names.second} : std::vector<QString>{dir + "/out.mp4"};
    std::vector<QByteArray> before;
    for (const QString& target : targets) {
      if (!c.oldTargets) continue;
      ASSERT_TRUE(WriteBytes(target, 1000, 9));
      before.push_back(Contents(target));
    }
    const QStringList listed = Names(dir);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      if (c.limit) {
        rlimit limit{c.limit, c.limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      Outcome out;
      {
        SaveFile save;
        Connect(save, out);
        if (c.dual)
          save.SaveFileMethod(dir + "/a.mp4", dir + "/b.mp4", dir + "/out.mp4", "");
        else
          save.SaveFileMethod(dir + "/b.mp4", dir + "/out.mp4");
        // Stopped as soon as the second source is being read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (c.cancel && !HasOpen(dir + "/b.mp4") && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::yield();
        }
        if (c.cancel) save.StopRunning();
      }
      const bool ok = out.errors.size() == 1 && out.finished.size() == 1 && !out.finished[0] &&
                      !out.progress.empty() && out.progress.back() == 100;
      _exit(ok ? static_cast<int>(out.errors[0]) : 99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.error));
    EXPECT_EQ(Names(dir), listed) << Names(dir).join(' ').toStdString();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Contents(targets[i]), before[i]) << i;
    EXPECT_EQ(QFileInfo(dir + "/b.mp4").size(), (c.cancel ? 48 : 4) * 1024 * 1024);
  }
}

// A card whose writes fail only at the sync (pulled during the save, or finding no space then): the save
// fails, and where a file's sync fails no file goes in place, so the old targets stay as they were.
TEST(SaveFileTest, AFailedSyncFailsTheSave) {
  const struct {
    const char* what;
    bool dual;
    bool fileSync;  // or the folder's
    int passed;     // file syncs that pass first
    int error;
    SaveError reported;
  } cases[] = {
      {"the only file's sync", false, true, 0, EIO, SaveError::SaveProcessError},
      {"the second file's sync", true, true, 1, EIO, SaveError::SaveProcessError},
      {"no space at the file's sync", false, true, 0, ENOSPC, SaveError::DiskFull},
      {"the folder's sync", true, false, 0, EIO, SaveError::SaveProcessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = NewFolder("sync");
    ASSERT_TRUE(WriteBytes(dir + "/a.mp4", 300 * 1024 + 1, 1));
    ASSERT_TRUE(WriteBytes(dir + "/b.mp4", 200 * 1024, 2));
    const QString target = dir + "/out.mp4";
    const auto names = SaveFile::DualTargets(target, "");
    const QStringList targets = c.dual ? QStringList{names.first, names.second} : QStringList{target};
    for (const QString& old : targets) ASSERT_TRUE(WriteBytes(old, 1000, 9));
    const QStringList listed = Names(dir);
    {
      std::lock_guard<std::mutex> lock(g_sync_mutex);
      g_failing_sync_below = QFileInfo(dir).canonicalFilePath().toStdString();
      g_fail_file_sync = c.fileSync;
      g_file_syncs_passed = c.passed;
      g_sync_error = c.error;
    }
    Outcome out;
    {
      SaveFile save;
      Connect(save, out);
      if (c.dual)
        save.SaveFileMethod(dir + "/a.mp4", dir + "/b.mp4", target, "");
      else
        save.SaveFileMethod(dir + "/a.mp4", target);
    }
    {
      std::lock_guard<std::mutex> lock(g_sync_mutex);
      g_failing_sync_below.clear();
    }
    ExpectOutcome(out, c.reported, false);
    EXPECT_EQ(Names(dir), listed) << Names(dir).join(' ').toStdString();
    if (!c.fileSync) continue;
    for (const QString& old : targets) EXPECT_EQ(Contents(old).size(), 1000) << old.toStdString();
  }
}

// Gives this process a mount namespace of its own (with a user namespace
// when it is not root) and mounts a file system of `kib` KiB on `dir` there.
bool MountSmallDisk(const QString& dir, int kib) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* path, const std::string& text) {
      const int fd = open(path, O_WRONLY);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Nothing mounted here reaches the test's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(kib) + "k";
  return mount("tmpfs", dir.toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) == 0;
}

// A save onto a disk with no space left for it, in the first file or in the
// second: the save says the disk is full, the old targets stay as they were
// and no partial or temporary file is left. The small disk lives in a child's
// own mount namespace.
TEST(SaveFileTest, NoSpaceLeftSaysTheDiskIsFull) {
  constexpr int kSkip = 77, kLeftovers = 98;
  const QString dir = NewFolder("nospace");
  ASSERT_TRUE(WriteBytes(dir + "/a.mp4", 256 * 1024 + 3, 1));
  ASSERT_TRUE(WriteBytes(dir + "/b.mp4", 2 * 1024 * 1024, 2));
  for (const bool dual : {false, true}) {
    SCOPED_TRACE(dual ? "in the second file" : "in the only file");
    const QString disk = NewFolder(dual ? "small disk 2" : "small disk 1");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!MountSmallDisk(disk, 1024)) _exit(kSkip);
      const auto names = SaveFile::DualTargets(disk + "/out.mp4", "");
      const QStringList targets = dual ? QStringList{names.first, names.second} : QStringList{disk + "/out.mp4"};
      for (const QString& target : targets) {
        if (!WriteBytes(target, 1000, 9)) _exit(kSkip);
      }
      const QStringList listed = Names(disk);
      Outcome out;
      {
        SaveFile save;
        Connect(save, out);
        if (dual)
          save.SaveFileMethod(dir + "/a.mp4", dir + "/b.mp4", disk + "/out.mp4", "");
        else
          save.SaveFileMethod(dir + "/b.mp4", disk + "/out.mp4");
      }
      bool kept = Names(disk) == listed;
      for (const QString& target : targets) kept = kept && Contents(target).size() == 1000;
      const bool ok = out.errors.size() == 1 && out.finished.size() == 1 && !out.finished[0] &&
                      !out.progress.empty() && out.progress.back() == 100;
      _exit(!ok ? 99 : !kept ? kLeftovers : static_cast<int>(out.errors[0]));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no mount namespace with a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(SaveError::DiskFull));
  }
}

// A folder on a disk with no space left at all still takes the check before a save, so that the
// save says the disk is full instead of the folder being called read-only.
TEST(SaveFileTest, AFolderOnAFullDiskIsWritableAndItsSaveSaysTheDiskIsFull) {
  constexpr int kSkip = 77, kCalledReadOnly = 98;
  const QString dir = NewFolder("fullsource");
  ASSERT_TRUE(WriteBytes(dir + "/a.mp4", 64 * 1024, 1));
  const QString disk = NewFolder("full disk");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!MountSmallDisk(disk, 256)) _exit(kSkip);
    QFile fill(disk + "/fill");
    if (!fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) _exit(kSkip);
    const QByteArray chunk(4096, 'x');
    while (fill.write(chunk) == chunk.size()) {
    }
    while (fill.write("x", 1) == 1) {
    }
    fill.close();
    if (!PathUtil::IsWritableDirectory(disk)) _exit(kCalledReadOnly);
    Outcome out;
    {
      SaveFile save;
      Connect(save, out);
      save.SaveFileMethod(dir + "/a.mp4", disk + "/out.mp4");
    }
    _exit(out.errors.size() == 1 && !QFileInfo::exists(disk + "/out.mp4") ? static_cast<int>(out.errors[0]) : 99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no mount namespace with a small file system here";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(SaveError::DiskFull));
}

}  // namespace
}  // namespace repair
