#include "xserver/private_x_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include "zor_build_paths.h"

namespace zor::test {

namespace {

constexpr char kInheritedDisplay[] = "ZOR_TEST_X_DISPLAY";
// A shared server ends this long after its last client, so the executable's next case
// started by CTest meanwhile finds it still running.
constexpr char kSharedIdleSeconds[] = "10";

pid_t g_server = -1;
std::string g_display;
// What the private server wrote to its standard error.
int g_server_messages = -1;

// Prints what a private server wrote, less its search for a free display: two lines for
// each display in use, dozens on a busy machine, which would bury the test's own output.
void PrintServerMessages(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = pread(fd, buffer, sizeof(buffer), static_cast<off_t>(text.size()))) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line.rfind("_XSERVTrans", 0) != 0) fprintf(stderr, "Xvfb: %s\n", line.c_str());
    start = end + 1;
  }
}

void StopServer() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = -1;
  }
  if (g_server_messages >= 0) {
    PrintServerMessages(g_server_messages);
    close(g_server_messages);
    g_server_messages = -1;
  }
}

// Runs Xvfb in this (forked) process; it writes its display number to fd once it accepts
// clients. A private server lives as long as the test process, a shared one until it has
// had no client for a while.
[[noreturn]] void ExecXvfb(const char* fd, bool shared) {
  execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         shared ? "-terminate" : "-noreset", shared ? kSharedIdleSeconds : static_cast<char*>(nullptr),
         static_cast<char*>(nullptr));
  _exit(127);
}

// Display number that Xvfb writes to the pipe once it accepts clients; empty when it
// could not start.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fd);
  return number;
}

// Starts the process's own server; its messages go to `messages`.
bool LaunchPrivateOnce(int messages) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const std::string fd = std::to_string(ends[1]);
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test process
    close(ends[0]);
    dup2(messages, 2);
    ExecXvfb(fd.c_str(), false);
  }
  close(ends[1]);
  const std::string number = ReadDisplayNumber(ends[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    return false;
  }
  g_server = pid;
  g_display = ":" + number;
  return true;
}

bool LaunchPrivate() {
  // A server can fail to start when others start beside it; try again a few times.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const int messages = memfd_create("xvfb-messages", MFD_CLOEXEC);
    if (messages < 0) {
      fprintf(stderr, "no file for Xvfb's messages: %s\n", strerror(errno));
      return false;
    }
    if (LaunchPrivateOnce(messages)) {
      g_server_messages = messages;
      atexit(StopServer);
      return true;
    }
    fprintf(stderr, "private Xvfb did not start (attempt %d)\n", attempt);
    PrintServerMessages(messages);
    close(messages);
  }
  return false;
}

// Starts a server that belongs to no test process: it runs in a session of its own with
// nothing of the test's open (CTest waits for the test's output to close), and ends by
// itself once it has had no client for a while. Its display number and process id; false
// when it could not start.
bool LaunchShared(std::string* number, pid_t* server) {
  int ends[2], ids[2];
  if (pipe(ends) != 0) return false;
  if (pipe(ids) != 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {ends[0], ends[1], ids[0], ids[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) {
      // Tells the parent the server's id and leaves the server to init.
      const int32_t id = grandchild;
      _exit(grandchild > 0 && write(ids[1], &id, sizeof(id)) == sizeof(id) ? 0 : 1);
    }
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    dup2(ends[1], 3);
    closefrom(4);
    ExecXvfb("3", true);
  }
  close(ends[1]);
  close(ids[1]);
  waitpid(pid, nullptr, 0);
  int32_t id = -1;
  if (read(ids[0], &id, sizeof(id)) != sizeof(id)) id = -1;
  close(ids[0]);
  *number = ReadDisplayNumber(ends[0]);
  *server = id;
  return !number->empty() && id > 0;
}

// Opens an X connection to the local display and completes its set-up, so the server
// counts this process as a client: the socket stays open until the process exits. False
// when no server answers there, or when the one that answers is not process `server`
// (a display number is taken again soon after its server ends).
bool HoldDisplay(const std::string& number, pid_t server) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof(addr.sun_path), "/tmp/.X11-unix/X%s", number.c_str());
  // A server that is ending may take the connection and never answer, or drop it (no
  // SIGPIPE then).
  const timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  // Set-up request: little-endian, protocol 11.0, no authorisation.
  const uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t reply = 0;
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != server ||
      send(fd, setup, sizeof(setup), MSG_NOSIGNAL) != sizeof(setup) || read(fd, &reply, 1) != 1 || reply != 1) {
    close(fd);
    return false;
  }
  return true;
}

// A shared server: an Xvfb that ends only once it has had no client for a while.
bool IsSharedXvfb(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name != "Xvfb") return false;
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  for (std::string arg; std::getline(cmdline, arg, '\0');) {
    if (arg == "-terminate") return true;
  }
  return false;
}

// The folder of this user's shared servers' records, private to the user.
std::string SharedRecordFolder() {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("zor-test-x-" + std::to_string(getuid()))).string();
  mkdir(dir.c_str(), 0700);
  struct stat s;
  if (lstat(dir.c_str(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != getuid() || (s.st_mode & 077) != 0) {
    return std::string();
  }
  return dir;
}

// One record per test executable, named by a hash of its path.
std::string ExecutableKey() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  const std::string exe = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("unknown");
  char key[32];
  snprintf(key, sizeof(key), "%016zx", std::hash<std::string>()(exe));
  return key;
}

// Connects to the executable's running server, or starts one, under the record's lock.
bool JoinShared() {
  const std::string record = SharedXServerRecord();
  if (record.empty()) {
    fprintf(stderr, "no private folder for the shared Xvfb records\n");
    return false;
  }
  const int lock = open((record + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    fprintf(stderr, "cannot open %s.lock: %s\n", record.c_str(), strerror(errno));
    return false;
  }
  flock(lock, LOCK_EX);
  std::string number;
  long pid = -1;
  {
    std::ifstream in(record);
    in >> number >> pid;
  }
  bool joined = !number.empty() && pid > 0 && IsSharedXvfb(static_cast<pid_t>(pid)) &&
                HoldDisplay(number, static_cast<pid_t>(pid));
  // A server can fail to start when others start beside it; try again a few times.
  for (int attempt = 0; !joined && attempt < 3; ++attempt) {
    pid_t server = -1;
    if (!LaunchShared(&number, &server)) {
      fprintf(stderr, "shared Xvfb did not start (attempt %d)\n", attempt + 1);
      continue;
    }
    joined = HoldDisplay(number, server);
    if (!joined) {
      fprintf(stderr, "shared Xvfb on :%s took no client (attempt %d)\n", number.c_str(), attempt + 1);
      kill(server, SIGTERM);  // a server that never had a client would not end by itself
      continue;
    }
    std::ofstream out(record, std::ios::trunc);
    out << number << ' ' << server << '\n';
  }
  flock(lock, LOCK_UN);
  close(lock);
  if (joined) g_display = ":" + number;
  return joined;
}

bool Start(bool shared) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!g_display.empty()) return true;
  // llvmpipe keeps the shaders it compiled in the build folder for the later test processes,
  // not in a window test's new private home nor in the user's cache.
  if (!getenv("MESA_SHADER_CACHE_DIR")) {
    std::error_code ec;
    std::filesystem::create_directories(ZOR_TEST_SHADER_CACHE, ec);
    setenv("MESA_SHADER_CACHE_DIR", ZOR_TEST_SHADER_CACHE, 1);
  }
  const char* inherited = getenv(kInheritedDisplay);
  if (inherited && inherited[0] == ':') {
    g_display = inherited;
  } else if (!(shared ? JoinShared() : LaunchPrivate())) {
    return false;
  }
  setenv("DISPLAY", g_display.c_str(), 1);
  setenv(kInheritedDisplay, g_display.c_str(), 1);
  return true;
}

}  // namespace

bool StartPrivateXServer() { return Start(false); }

bool StartSharedXServer() { return Start(true); }

std::string SharedXServerRecord() {
  const std::string dir = SharedRecordFolder();
  return dir.empty() ? std::string() : dir + "/" + ExecutableKey();
}

const std::string& PrivateXDisplay() { return g_display; }

}  // namespace zor::test
