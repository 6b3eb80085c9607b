/*
 * Tests the allocation helpers, the reference-counting Ptr, the clock and the stack dump. Counted
 * objects add to the global gDestroyed when they are destroyed, and the Ptr tests set it back to 0
 * before they make an object. They then read it to show that the last dropped reference destroys
 * the object once, even when eight threads race to drop it.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Core/RefCounted.h"
#include "Core/StackTrace.h"

namespace Torvik {
namespace {

std::atomic<int> gDestroyed{0};

class Counted : public RefCounted {
 public:
  void destroy() override {
    gDestroyed++;
    RefCounted::destroy();
  }
};

TEST(Memory, CopyTakesSourceFirst) {
  char src[4] = {'a', 'b', 'c', 0};
  auto* dst = static_cast<char*>(Memory::Alloc(4));
  ASSERT_NE(dst, nullptr);
  // The argument order is the reverse of memcpy: source first, then destination.
  Memory::Copy(src, dst, 4);
  EXPECT_STREQ(dst, "abc");
  Memory::Free(dst);
  Memory::Free(nullptr);
}

TEST(Ptr, AssignmentKeepsOneReference) {
  gDestroyed = 0;
  Counted* obj = Memory::New<Counted>();
  EXPECT_EQ(obj->GetRefCount(), 0);
  {
    Ptr<Counted> a(obj);
    // The count must not touch 0 on the way, or the object would be destroyed while a still points
    // to it.
    a = obj;  // the pointer already held
    EXPECT_EQ(obj->GetRefCount(), 1);
    Ptr<Counted> b = a;
    EXPECT_EQ(obj->GetRefCount(), 2);
    b = nullptr;
    EXPECT_EQ(obj->GetRefCount(), 1);
    EXPECT_EQ(gDestroyed, 0);
  }
  EXPECT_EQ(gDestroyed, 1);
}

TEST(Ptr, LastDropByRacingThreadsDestroysOnce) {
  for (int round = 0; round < 20; round++) {
    gDestroyed = 0;
    // The temporary Ptr is gone after this statement, so the eight vector elements hold the only
    // references, one for each thread.
    std::vector<Ptr<Counted>> holders(8, Ptr<Counted>(Memory::New<Counted>()));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& holder : holders) {
      // The threads wait for go so that the drops fall close together instead of one after another
      // as the threads start.
      threads.emplace_back([&go, &holder] {
        while (!go) std::this_thread::yield();
        holder = nullptr;
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    ASSERT_EQ(gDestroyed, 1) << "round " << round;
  }
}

TEST(Clock, NeverDecreases) {
  int64_t last = Clock::Now();
  for (int i = 0; i < 1000; i++) {
    int64_t now = Clock::Now();
    ASSERT_GE(now, last);
    last = now;
  }
}

// One call site, so the first frames of two dumps are the same lines.
__attribute__((noinline)) void dumpHere(char* buf, int32_t size) {
  StackTrace::Dump(buf, size);
  // Something has to follow the call, or it could become a tail call and this function's frame
  // would be missing from the dump.
  asm volatile("");
}

TEST(StackTrace, DumpKeepsWholeLinesAndOneCutLine) {
  char full[8192];
  dumpHere(full, sizeof(full));
  std::string text(full);
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  size_t n0 = text.find('\n');
  size_t n1 = text.find('\n', n0 + 1);
  ASSERT_NE(n1, std::string::npos);
  ASSERT_GT(n1 - n0 - 1, 4u) << "second frame line too short to cut";

  char one[1] = {'x'};
  dumpHere(one, 1);
  EXPECT_EQ(one[0], 0);

  // Room for the first line, four characters of the second, its newline and the zero.
  const int32_t size = static_cast<int32_t>(n0) + 1 + 6;
  // The eight extra marker bytes reveal a write past size. With a first line of 30 characters,
  // size is 37: 31 with its newline, 4 of the second line, a newline and the zero.
  std::vector<char> small(size + 8, '#');
  dumpHere(small.data(), size);
  std::string cut(small.data());
  EXPECT_EQ(cut, text.substr(0, n0 + 1) + text.substr(n0 + 1, 4) + "\n");
  EXPECT_EQ(static_cast<int32_t>(cut.size()), size - 1);
  EXPECT_EQ(small[size], '#') << "wrote past the buffer";
}

}  // namespace
}  // namespace Torvik
