/*
 * Collects up to 64 return addresses, turns them into text and copies that into the caller's
 * buffer, leaving it empty on failure.
 */
#include "Core/StackTrace.h"

#include <execinfo.h>

#include <cstdlib>

namespace Torvik {

void StackTrace::Dump(char* buf, int32_t size) {
  buf[0] = 0;
  void* frames[64];
  int num = backtrace(frames, 64);
  if (num <= 0) return;
  char** lines = backtrace_symbols(frames, num);
  if (!lines) return;
  char* pos = buf;
  char* limit = buf + size - 1;
  for (int i = 0; i < num; i++) {
    if (pos < limit) {
      const char* src = lines[i];
      while (*src && pos < limit) *pos++ = *src++;
      // Steps back one character to make room for the newline: with size 10, a long line ends with
      // the newline at index 8 and the zero at 9.
      if (pos == limit) pos--;
    }
    if (pos < limit) *pos++ = '\n';
    *pos = 0;
  }
  // backtrace_symbols puts the pointers and their texts in one block, so one free releases both.
  std::free(lines);
}

}  // namespace Torvik
