#include "crash_client.h"

#include <QUuid>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "crash_report_database.h"
#include "crash_signal_handler.h"
#include "llog.h"

extern char** environ;

namespace crashreport {

namespace {

// The handler reads its channel as this descriptor, and its annotations
// (the install id among them) from this pipe: a command line is readable by
// every local user.
constexpr int kChannelFd = 3;
constexpr int kAnnotationsFd = 4;
// A handler that keeps dying is started again at most this often.
constexpr auto kRestartPause = std::chrono::seconds(1);

struct Handler {
  std::vector<std::string> argv;
  std::string annotations;  // "KEY=VALUE" records, each ended by a NUL
  int channel = -1;  // this process's end
  pid_t pid = -1;
};

std::atomic<bool> g_started{false};

// A copy of fd above the descriptors the child is given, close-on-exec.
int Above(int fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kAnnotationsFd + 1);
  close(fd);
  return moved;
}

// A pipe that holds the annotations and is closed for writing.
int AnnotationsPipe(const std::string& annotations) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  size_t done = 0;
  while (done < annotations.size()) {
    const ssize_t n = write(ends[1], annotations.data() + done, annotations.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // more than the pipe holds: the rest is left out
    done += size_t(n);
  }
  close(ends[1]);
  return ends[0];
}

bool Spawn(Handler* handler) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  // dup2 onto itself would keep close-on-exec, and one dup2 must not
  // overwrite the other's source.
  const int child_end = Above(ends[1]);
  const int annotations = AnnotationsPipe(handler->annotations);
  const int child_annotations = annotations < 0 ? -1 : Above(annotations);
  if (child_end < 0 || child_annotations < 0) {
    close(ends[0]);
    if (child_end >= 0) close(child_end);
    if (child_annotations >= 0) close(child_annotations);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_end, kChannelFd);
  posix_spawn_file_actions_adddup2(&actions, child_annotations, kAnnotationsFd);
  std::vector<char*> argv;
  for (std::string& a : handler->argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A group of its own: signals meant for the application's group (a
  // terminal's Ctrl-C, a session's hang-up) leave the handler running; it
  // ends when the channel closes.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(child_end);
  close(child_annotations);
  if (rc != 0) {
    close(ends[0]);
    return false;
  }
  const int old = handler->channel;
  handler->channel = ends[0];
  handler->pid = pid;
  SetHandlerChannel(ends[0]);
  if (old >= 0) close(old);
  return true;
}

void Watch(Handler* handler, bool restartable) {
  for (;;) {
    int status = 0;
    while (waitpid(handler->pid, &status, 0) < 0 && errno == EINTR) {
    }
    SetHandlerChannel(-1);
    // Only a handler that died is started again; one that ended by itself
    // (its channel closed, or its database unusable) would end again.
    if (!restartable || !WIFSIGNALED(status)) return;
    LOG(2) << "crash handler ended, starting it again";
    std::this_thread::sleep_for(kRestartPause);
    while (!Spawn(handler)) std::this_thread::sleep_for(kRestartPause * 10);
  }
}

}  // namespace

bool CrashClient::StartHandler(const std::string& handler, const std::string& database, const std::string& metrics,
                               const std::string& url, const std::map<std::string, std::string>& annotations,
                               const std::vector<std::string>& arguments, bool restartable, bool asynchronous,
                               const std::vector<std::string>& attachments) {
  (void)asynchronous;  // the handler is never waited for
  if (access(handler.c_str(), X_OK) != 0) return false;
  if (g_started.exchange(true)) return false;

  auto* running = new Handler;  // lives until the process ends
  running->argv = {handler, "--database=" + database, "--metrics-dir=" + metrics};
  if (!url.empty()) running->argv.push_back("--url=" + url);
  for (const auto& [key, value] : annotations) running->annotations += key + "=" + value + '\0';
  for (const std::string& a : attachments) running->argv.push_back("--attachment=" + a);
  for (const std::string& a : arguments) running->argv.push_back(a);
  running->argv.push_back("--handshake-fd=" + std::to_string(kChannelFd));
  running->argv.push_back("--annotations-fd=" + std::to_string(kAnnotationsFd));

  const QUuid id = QUuid::createUuid();
  auto db = CrashReportDatabase::Open(QString::fromStdString(database));
  if (!db) {
    g_started = false;
    delete running;
    return false;
  }
  const std::string path = db->PendingPath(id).toStdString();
  if (!Spawn(running)) {
    g_started = false;
    delete running;
    return false;
  }
  if (!InstallSignalHandler(path.c_str(), IdText(id).toStdString().c_str())) {
    LOG(3) << "crash signal handler not installed";
  }
  std::thread(Watch, running, restartable).detach();
  return true;
}

}  // namespace crashreport
