/*
 * Runs the command-line tools in a child process and judges a file by their exit status and, for
 * the probe, their JSON output.
 */
#include "writer_probe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace wrex {
namespace test {

namespace {

// Runs the program without a shell; its standard output, and whether it exited with 0.
bool Run(std::vector<std::string> argv, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::vector<char*> args;
  // These pointers refer into argv, which is a copy of its own and must stay unchanged until
  // execv.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent has to close its write end, or read would never report end of file.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  // Output is drained before waiting, since a child facing a full pipe would block and never exit.
  while ((n = read(fds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && out) out->append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

nlohmann::json Probe(const std::vector<std::string>& args, const std::string& file) {
  std::vector<std::string> argv = {"/usr/bin/ffprobe", "-v", "error", "-of", "json"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file);
  std::string out;
  if (!Run(argv, &out)) return nullptr;
  // With exceptions off, malformed output gives a discarded value, not the null of a failed run.
  return nlohmann::json::parse(out, nullptr, false);
}

bool DecodesCleanly(const std::string& file) {
  return Run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file, "-f", "null", "-"}, nullptr);
}

}  // namespace test
}  // namespace wrex
