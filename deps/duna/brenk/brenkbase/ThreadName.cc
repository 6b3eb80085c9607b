#include "ThreadName.h"

#include <pthread.h>

namespace brenk {

void SetCurrentThreadName(const std::string& name) {
  constexpr size_t kMaxThreadName = 15;
  pthread_setname_np(pthread_self(), name.substr(0, kMaxThreadName).c_str());
}

}  // namespace brenk
