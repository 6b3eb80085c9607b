/*
 * Turns a fatal signal into a text report on disk and a one-line notice to another process, then
 * lets the signal end the program. InstallSignalHandler prepares everything beforehand: the path
 * and id in fixed buffers, the unwinder, and the alternate stack. OnSignal then calls WriteReport
 * and TellHandler, which send their own text through Put with plain write calls, with no heap or
 * stdio. SetHandlerChannel can swap the descriptor at any time, because it shares only an atomic
 * with the handler.
 */
#include "crash_signal_handler.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include "crash_client.h"

namespace crashreport {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
char g_report_path[4096];
char g_report_id[64];
std::atomic<int> g_channel{-1};
// Goes from 0 to 1 on the first signal and is never reset, so a process writes at most one report.
std::atomic<int> g_entered{0};

// Resumes after a short write; an error drops the rest of the text silently.
void Put(int fd, const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Collects digits from the lowest up, then copies them out reversed: 4096 in base 16 yields 0, 0,
// 0, 1 and prints as 0x1000. The do loop makes zero print one digit. A 64-bit value needs at most
// 20 decimal digits, so the limit of 30 is not reached for base 10 or 16.
void PutNumber(int fd, unsigned long long value, int base) {
  char digits[32];
  int n = 0;
  do {
    const int d = static_cast<int>(value % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value != 0 && n < 30);
  char out[34];
  int o = 0;
  if (base == 16) {
    out[o++] = '0';
    out[o++] = 'x';
  }
  while (n > 0) out[o++] = digits[--n];
  out[o] = '\0';
  Put(fd, out);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "?";
  }
}

void PutRegisters(int fd, void* context) {
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } kRegisters[] = {
      {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI},
      {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},
      {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL},
  };
  const auto* uc = static_cast<const ucontext_t*>(context);
  Put(fd, "registers:\n");
  for (const auto& r : kRegisters) {
    Put(fd, "  ");
    Put(fd, r.name);
    Put(fd, " ");
    PutNumber(fd, static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index]), 16);
    Put(fd, "\n");
  }
#else
  (void)context;
  Put(fd, "registers: not recorded on this architecture\n");
#endif
}

void CopyFile(int fd, const char* path) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof(buffer));
    if (n <= 0) break;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) break;
      done += w;
    }
  }
  close(in);
}

// Each piece reaches the file as soon as it is produced, so if unwinding faults, the signal and
// registers are already there.
void WriteReport(int sig, siginfo_t* info, void* context) {
  const int fd = open(g_report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Put(fd, "signal: ");
  PutNumber(fd, static_cast<unsigned>(sig), 10);
  Put(fd, " (");
  Put(fd, SignalName(sig));
  Put(fd, ")\ncode: ");
  // A negative si_code is printed modulo 2^32: -6 appears as 4294967290.
  PutNumber(fd, static_cast<unsigned>(info ? info->si_code : 0), 10);
  Put(fd, "\naddress: ");
  PutNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
  Put(fd, "\npid: ");
  PutNumber(fd, static_cast<unsigned long long>(getpid()), 10);
  Put(fd, "\n");
  PutRegisters(fd, context);
  Put(fd, "backtrace:\n");
  void* frames[128];
  const int count = backtrace(frames, 128);
  // Writes straight to the descriptor, whereas backtrace_symbols would call malloc, which may be
  // locked or corrupt at this point.
  backtrace_symbols_fd(frames, count, fd);
  Put(fd, "memory map:\n");
  CopyFile(fd, "/proc/self/maps");
  close(fd);
}

void TellHandler() {
  // Loaded once, so the message and the wait use the same descriptor even if the channel is
  // replaced in between.
  const int channel = g_channel.load();
  if (channel < 0) return;
  Put(channel, "crash ");
  Put(channel, g_report_id);
  Put(channel, "\n");
  struct pollfd wait {};
  wait.fd = channel;
  wait.events = POLLIN;
  // A hang-up also makes poll return above zero, so a closed channel ends the wait early. What the
  // answer says is not looked at.
  if (poll(&wait, 1, kHandlerAnswerWaitMs) > 0) {
    char answer[16];
    (void)!read(channel, answer, sizeof(answer));
  }
}

void OnSignal(int sig, siginfo_t* info, void* context) {
  // A different fatal signal raised while the report is written, say SIGBUS during SIGSEGV, enters
  // here again, finds 1 and goes straight to the default action.
  if (g_entered.exchange(1) == 0) {
    WriteReport(sig, info, context);
    TellHandler();
  }
  // Default action, then the signal again: it is delivered when this returns.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(sig, &plain, nullptr);
  raise(sig);
}

}  // namespace

void SetHandlerChannel(int fd) { g_channel.store(fd); }

bool InstallSignalHandler(const char* report_path, const char* report_id) {
  // Equality is refused too, as the terminator needs a byte: an id may have at most 63 characters.
  if (strlen(report_path) >= sizeof(g_report_path) || strlen(report_id) >= sizeof(g_report_id)) return false;
  strcpy(g_report_path, report_path);
  strcpy(g_report_id, report_id);

  // The first backtrace loads the unwinder; that must not happen in the handler.
  void* warm[4];
  backtrace(warm, 4);

  static const size_t kStackBytes = 64 * 1024 + SIGSTKSZ;
  // Never freed, since the kernel keeps the address; a repeated install reuses the same block.
  // sigaltstack below applies to the calling thread only.
  static void* stack = malloc(kStackBytes);
  if (!stack) return false;
  stack_t alternate {};
  alternate.ss_sp = stack;
  alternate.ss_size = kStackBytes;
  if (sigaltstack(&alternate, nullptr) != 0) return false;

  struct sigaction action {};
  action.sa_sigaction = &OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) {
    if (sigaction(sig, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace crashreport
