// The shared test X server: a process joins the server its executable's record names only
// when that display is still served by that shared server.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "xserver/private_x_server.h"

namespace {

// The display a child process gets from StartSharedXServer, empty when it fails.
std::string DisplayOfAChild() {
  int ends[2];
  if (pipe(ends) != 0) return std::string();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    // With an inherited display set, Start would take it and never look at the record.
    unsetenv("ZOR_TEST_X_DISPLAY");
    const std::string display = zor::test::StartSharedXServer() ? zor::test::PrivateXDisplay() : std::string();
    // _exit keeps the child from running the exit handlers and remaining tests it copied from the
    // parent. Its connection closes here too, which starts the server's idle time.
    _exit(write(ends[1], display.data(), display.size()) == static_cast<ssize_t>(display.size()) ? 0 : 1);
  }
  // The loop below ends only when every write end is closed, this process's copy included; a
  // shared server the child launched keeps none.
  close(ends[1]);
  std::string display;
  char buffer[64];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;) display.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  waitpid(pid, nullptr, 0);
  return display;
}

// An Xvfb that is nobody's shared server, as a window test runs one.
struct ForeignServer {
  // Stays -1 when the pipe or fork fails; the destructor must then skip kill, since kill(-1)
  // signals every process it may.
  pid_t pid = -1;
  std::string number;
  ForeignServer() {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ends[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(ends[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    // If Xvfb cannot run, the child's exit ends the pipe and number stays empty, which the test
    // asserts against.
    close(ends[1]);
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(ends[0]);
  }
  ~ForeignServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void WriteRecord(const std::string& number, pid_t pid) {
  std::ofstream out(zor::test::SharedXServerRecord(), std::ios::trunc);
  out << number << ' ' << pid << '\n';
}

// A missing or empty record gives an empty number and 0.
std::pair<std::string, long> ReadRecord() {
  std::ifstream in(zor::test::SharedXServerRecord());
  std::pair<std::string, long> record;
  in >> record.first >> record.second;
  return record;
}

// Each bad record is stopped by a different check of JoinShared. The foreign server's own id fails
// IsSharedXvfb, as it runs with -noreset and not -terminate. The first shared server's id passes
// that while it runs, but HoldDisplay finds another process at the socket.
TEST(SharedXServer, JoinsOnlyTheSharedServerItsRecordNames) {
  ASSERT_FALSE(zor::test::SharedXServerRecord().empty());
  const std::string first = DisplayOfAChild();
  ASSERT_FALSE(first.empty());
  const auto shared = ReadRecord();
  EXPECT_EQ(":" + shared.first, first);
  EXPECT_EQ(DisplayOfAChild(), first) << "a later process joins the running server";

  ForeignServer foreign;
  ASSERT_FALSE(foreign.number.empty());
  struct Case {
    const char* name;
    pid_t pid;  // recorded beside the foreign server's display
  } cases[] = {
      {"the display's own server, which is no shared one", foreign.pid},
      {"a live shared server that no longer serves the display", static_cast<pid_t>(shared.second)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRecord(foreign.number, c.pid);
    const std::string display = DisplayOfAChild();
    EXPECT_FALSE(display.empty());
    EXPECT_NE(display, ":" + foreign.number);
    // JoinShared rewrites the record after launching a replacement, so the next child can join it.
    const auto record = ReadRecord();
    EXPECT_EQ(":" + record.first, display) << "the new server is recorded";
    EXPECT_EQ(DisplayOfAChild(), display);
  }
}

}  // namespace
