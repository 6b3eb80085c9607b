// Repairs of recordings laid out as cameras write them, and the engine's handling of its output
// path and inputs; judged by ffmpeg and ffprobe alone.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "mp4.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;
using zor::mp4repair::Mp4;

const Recording kSmallH264Aac{"layout_h264_aac", "mov",
                              "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -b:a 32k",
                              "-f lavfi -i testsrc2=size=96x64:rate=15:duration=1:alpha=%V "
                              "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=1"};

std::string Checksum(const std::string& path) {
  std::string out;
  Run("md5sum '" + path + "' 2>/dev/null", &out);
  return out.substr(0, 32);
}

std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// The media data of a camera file without its moov: an unfinished recording.
std::string CutAtMoov(const std::string& original, const std::string& path) {
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  WriteAll(path, data);
  return path;
}

enum class ChildEnd { kExited, kTimedOut, kNoUser };

// Runs `work` in a child process, as the nobody user when asked, with a limit on the size of
// files it writes (0: none); waits at most `seconds`.
ChildEnd RunInChild(const std::function<int()>& work, bool asNobody, rlim_t fileLimit, int seconds, int* result) {
  fflush(stdout);
  fflush(stderr);
  int ready[2];
  if (pipe(ready) != 0) return ChildEnd::kNoUser;
  pid_t child = fork();
  if (child < 0) return ChildEnd::kNoUser;
  if (child == 0) {
    close(ready[0]);
    char ok = 1;
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0)) ok = 0;
    if (fileLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (write(ready[1], &ok, 1) != 1 || !ok) _exit(120);
    close(ready[1]);
    _exit(work());
  }
  close(ready[1]);
  char ok = 0;
  bool dropped = read(ready[0], &ok, 1) == 1 && ok;
  close(ready[0]);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return ChildEnd::kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!dropped) return ChildEnd::kNoUser;
  *result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ChildEnd::kExited;
}

// Whatever is at the output path stays as it was unless the repair delivers its file; a failure
// leaves nothing of its own behind. The inputs never change.
TEST(Mp4LayoutTest, OutputPathIsReplacedOnlyByAFinishedFile) {
  enum class Before { kNothing, kWritableFile, kWriteProtectedFile, kEmptyFolder };
  struct Case {
    const char* name;
    Before before;
    bool asNobody;
    bool folderReadOnly;
    rlim_t fileLimit;
    int result;
  };
  const Case cases[] = {
      {"new file", Before::kNothing, true, false, 0, 0},
      {"existing file replaced", Before::kWritableFile, true, false, 0, 0},
      {"write-protected file", Before::kWriteProtectedFile, true, false, 0, 5},
      {"empty folder", Before::kEmptyFolder, false, false, 0, 5},
      {"folder without write rights", Before::kNothing, true, true, 0, 5},
      {"write fails part way", Before::kWritableFile, false, false, 20000, 5},
  };
  std::string original = CameraFile(kSmallH264Aac, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string folder = dir.Path("");
    folder.pop_back();
    chmod(folder.c_str(), 0777);
    std::string reference = dir.Path("reference.mov");
    WriteAll(reference, ReadAll(CameraFile(kSmallH264Aac, 1)));
    std::string damaged = CutAtMoov(original, dir.Path("damaged.mov"));
    std::string outFolder = dir.Path("out");
    mkdir(outFolder.c_str(), 0777);
    chmod(outFolder.c_str(), 0777);
    std::string output = outFolder + "/repaired.mov";
    const std::string kept = "what the user had here";
    if (c.before == Before::kWritableFile || c.before == Before::kWriteProtectedFile) {
      WriteAll(output, std::vector<uint8_t>(kept.begin(), kept.end()));
      chmod(output.c_str(), c.before == Before::kWriteProtectedFile ? 0444 : 0666);
    }
    if (c.before == Before::kEmptyFolder) mkdir(output.c_str(), 0777);
    if (c.folderReadOnly) chmod(outFolder.c_str(), 0555);
    std::string damagedSum = Checksum(damaged), referenceSum = Checksum(reference);
    std::set<std::string> entries = FolderEntries(outFolder);

    int result = -1;
    ChildEnd end = RunInChild(
        [&] {
          Mp4 mp4;
          return mp4.Repair(damaged, reference, output);
        },
        c.asNobody && geteuid() == 0, c.fileLimit, 120, &result);
    if (end == ChildEnd::kNoUser) GTEST_SKIP() << "cannot run as the nobody user here";
    ASSERT_EQ(end, ChildEnd::kExited);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Checksum(damaged), damagedSum);
    EXPECT_EQ(Checksum(reference), referenceSum);
    std::set<std::string> after = FolderEntries(outFolder);
    if (c.before == Before::kNothing && c.result == 0) entries.insert("repaired.mov");
    EXPECT_EQ(after, entries) << "files left in the output folder";
    if (c.result == 0) {
      EXPECT_EQ(FrameMd5(output, false), FrameMd5(original, false));
    } else if (c.before == Before::kEmptyFolder) {
      struct stat s;
      EXPECT_TRUE(stat(output.c_str(), &s) == 0 && S_ISDIR(s.st_mode));
    } else if (c.before != Before::kNothing) {
      std::vector<uint8_t> now = ReadAll(output);
      EXPECT_EQ(std::string(now.begin(), now.end()), kept);
    }
    chmod(outFolder.c_str(), 0777);
  }
}

// A FIFO, a device or a folder in place of an input is refused at once, never read or waited on.
TEST(Mp4LayoutTest, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
  TempDir dir;
  std::string reference = CameraFile(kSmallH264Aac, 1);
  std::string damaged = CutAtMoov(CameraFile(kSmallH264Aac, 2), dir.Path("damaged.mov"));
  std::string fifo = dir.Path("fifo.mov");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string folder = dir.Path("folder.mov");
  mkdir(folder.c_str(), 0777);
  struct Case {
    std::string damaged, reference;
  };
  const Case cases[] = {{fifo, reference}, {damaged, fifo}, {"/dev/zero", reference}, {damaged, "/dev/zero"},
                        {folder, reference}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged + " with " + c.reference);
    std::string output = dir.Path("out.mov");
    int result = -1;
    ChildEnd end = RunInChild(
        [&] {
          Mp4 mp4;
          return mp4.Repair(c.damaged, c.reference, output);
        },
        false, 0, 30, &result);
    ASSERT_EQ(end, ChildEnd::kExited) << "the repair waited on its input";
    EXPECT_EQ(result, 6);
    EXPECT_FALSE(Exists(output));
  }
}

}  // namespace
}  // namespace mp4repair_test
