#include "mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace zor {
namespace mp4repair {

namespace {

// The mappings whose lost pages read as zeros. The fault handler looks them up without a lock:
// a slot is filled before it is marked in use, and marked free before its pages go.
constexpr int kSlots = 32;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 taken, 2 in use
  std::atomic<uintptr_t> from{0};
  std::atomic<uintptr_t> to{0};
  std::atomic<bool> lost{false};
};
Slot slots[kSlots];
std::mutex handlerMutex;
struct sigaction previousAction;
uintptr_t pageSize = 4096;

void OnBusError(int number, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const uintptr_t at = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != 2 || at < slot.from.load() || at >= slot.to.load()) continue;
    // The page reads as zeros from here on, and the read that faulted goes on.
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.lost.store(true);
      errno = savedErrno;
      return;
    }
  }
  errno = savedErrno;
  // Not a page of ours: the fault goes where the process had it go.
  const struct sigaction previous = previousAction;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(number, info, context);
  } else if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(number);
  } else {
    // The fault comes again on return and ends the process.
    signal(SIGBUS, SIG_DFL);
  }
}

// Our handler in front of whatever the process installed since it was last put there.
bool HandleBusErrors() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  struct sigaction current;
  if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError) return true;
  pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  previousAction = current;
  return sigaction(SIGBUS, &action, nullptr) == 0;
}

int TakeSlot(uintptr_t from, uintptr_t to) {
  for (int i = 0; i < kSlots; i++) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
    slots[i].from.store(from);
    slots[i].to.store(to);
    slots[i].lost.store(false);
    slots[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

MappedFile::~MappedFile() {
  if (!bytes_) return;
  slots[slot_].state.store(0, std::memory_order_release);
  munmap(bytes_, reserved_);
}

bool MappedFile::Map(int fd, int64_t size, size_t zeros) {
  if (bytes_ || fd < 0 || size <= 0 || !HandleBusErrors()) return false;
  const size_t page = static_cast<size_t>(pageSize);
  const size_t mapped = (static_cast<size_t>(size) + page - 1) / page * page;
  const size_t reserved = mapped + (zeros + page - 1) / page * page;
  // Zero pages for the whole range, the file's pages over their front.
  void* base = mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return false;
  const int slot = mmap(base, mapped, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED
                       ? -1
                       : TakeSlot(reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + mapped);
  if (slot < 0) {
    munmap(base, reserved);
    return false;
  }
  bytes_ = static_cast<uint8_t*>(base);
  reserved_ = reserved;
  size_ = size;
  slot_ = slot;
  return true;
}

bool MappedFile::Lost() const { return bytes_ && slots[slot_].lost.load(); }

bool MappedFile::Populate(int64_t from, int64_t to) const {
  if (!bytes_) return false;
  const int64_t page = static_cast<int64_t>(pageSize);
  from = std::max<int64_t>(0, from) / page * page;
  to = std::min(to, size_);
  if (to <= from) return !Lost();
  uint8_t* at = bytes_ + from;
  const size_t count = static_cast<size_t>(to - from);
#ifdef MADV_POPULATE_READ
  for (;;) {
    if (madvise(at, count, MADV_POPULATE_READ) == 0) return !Lost();
    if (errno != EINTR && errno != EAGAIN) break;
  }
  if (errno != EINVAL) return false;
#endif
  // Systems without it: a read of each page brings it in (a lost one as zeros).
  uint8_t sum = 0;
  for (size_t p = 0; p < count; p += static_cast<size_t>(page)) sum ^= *reinterpret_cast<volatile const uint8_t*>(at + p);
  (void)sum;
  return !Lost();
}

void MappedFile::Drop(int64_t from, int64_t to) const {
  if (!bytes_) return;
  const int64_t page = static_cast<int64_t>(pageSize);
  from = (std::max<int64_t>(0, from) + page - 1) / page * page;
  to = std::min(to, size_) / page * page;
  if (to > from) madvise(bytes_ + from, static_cast<size_t>(to - from), MADV_DONTNEED);
}

}  // namespace mp4repair
}  // namespace zor
