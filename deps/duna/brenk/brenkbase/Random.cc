#include "Random.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "llog.h"

namespace brenk {

namespace {
const char* ErrnoText(int err) { return err ? strerror(err) : nullptr; }
}  // namespace

bool RandBytes(uint8_t* output, unsigned long size) {
  CHECK_NE(output, nullptr);
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    zor::StreamCString(LOG(3) << "failed open " << "/dev/urandom: ", ErrnoText(err));
    return false;
  }
  ssize_t got;
  do {
    got = read(fd, output, size);
  } while (got < 0 && errno == EINTR);
  if (got >= 0 && static_cast<unsigned long>(got) == size) {
    close(fd);
    return true;
  }
  int err = got < 0 ? errno : 0;
  zor::StreamCString(LOG(3) << "failed read data from /dev/urandom, expect: " << size << ", got: " << got
                            << ", error: ",
                     ErrnoText(err));
  close(fd);
  return false;
}

uint64_t RandUint64() {
  uint64_t value = 0;
  CHECK(RandBytes(reinterpret_cast<uint8_t*>(&value), sizeof(value))) << "RandBytes failed";
  return value;
}

std::string GenerateUUID() {
  uint64_t a = RandUint64();
  uint64_t b = RandUint64();
  return zor::StringPrintf("%08x-%04x-%04x-%04x-%012llx", unsigned(a >> 32), unsigned((a >> 16) & 0xffff),
                           unsigned((a & 0x0fff) | 0x4000), unsigned(((b >> 48) & 0x3fff) | 0x8000),
                           static_cast<unsigned long long>(b & 0xffffffffffffULL));
}

}  // namespace brenk
