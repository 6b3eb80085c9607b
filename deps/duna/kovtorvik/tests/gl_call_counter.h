// Counts calls through chosen entries of the GL loader's table: each entry is
// replaced by a counting wrapper for the counter's life.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Gfx/private/gl/gfxLoader.h"

namespace Torvik {
namespace test {

// Holds one process-wide counter at a time: the constructor puts itself in current() and the
// destructor clears it, so two counters must not be alive together.
class GLCallCounter {
 public:
  GLCallCounter() { current() = this; }
  ~GLCallCounter() {
    for (auto it = this->restores.rbegin(); it != this->restores.rend(); ++it) (*it)();
    current() = nullptr;
  }
  GLCallCounter(const GLCallCounter&) = delete;
  GLCallCounter& operator=(const GLCallCounter&) = delete;

  template <class F, F* Slot>
  void hook(const char* name);

  // Looks up with find, so asking for a name that was not called gives 0 and adds no entry to
  // counts.
  int operator[](const std::string& name) const {
    auto it = this->counts.find(name);
    return it == this->counts.end() ? 0 : it->second;
  }
  int total() const {
    int n = 0;
    for (const auto& c : this->counts) n += c.second;
    return n;
  }
  // Clears the numbers only; the hooks stay in place and go on counting.
  void reset() { this->counts.clear(); }

  static GLCallCounter*& current() {
    static GLCallCounter* counter = nullptr;
    return counter;
  }
  std::map<std::string, int> counts;

 private:
  std::vector<std::function<void()>> restores;
};

template <class F, F* Slot>
struct glCountingEntry;

// Splits the entry's pointer type into R and A... so that call has exactly the signature the table
// expects. The statics are separate for each Slot, which is how a plain function without captured
// state finds its original and its name.
template <class R, class... A, R (**Slot)(A...)>
struct glCountingEntry<R (*)(A...), Slot> {
  static R (*original)(A...);
  static const char* name;
  static R call(A... args) {
    if (GLCallCounter* counter = GLCallCounter::current()) counter->counts[name]++;
    return original(args...);
  }
};
template <class R, class... A, R (**Slot)(A...)>
R (*glCountingEntry<R (*)(A...), Slot>::original)(A...) = nullptr;
template <class R, class... A, R (**Slot)(A...)>
const char* glCountingEntry<R (*)(A...), Slot>::name = nullptr;

template <class F, F* Slot>
void GLCallCounter::hook(const char* name) {
  using entry = glCountingEntry<F, Slot>;
  // Saved before the slot is overwritten, since call forwards through it.
  entry::original = *Slot;
  entry::name = name;
  *Slot = &entry::call;
  this->restores.push_back([] { *Slot = entry::original; });
}

// GL_HOOK(counter, BlitFramebuffer) counts glBlitFramebuffer.
#define GL_HOOK(counter, fn) (counter).hook<decltype(glpf##fn), &glpf##fn>(#fn)

}  // namespace test
}  // namespace Torvik
