#include "brenkbase/BufferRef.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace brenk {
namespace {

std::string Text(const BufferRef& b) { return b.Data() ? std::string(reinterpret_cast<const char*>(b.Data()), b.Size()) : ""; }

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(BufferRefTest, EmptyBuffers) {
  ReadOnlyBufferRef r;
  WritableBufferRef w;
  ReadOnlyBufferRef r0(Bytes("x"), 0);
  WritableBufferRef w0(0);
  for (const BufferRef* b : {static_cast<const BufferRef*>(&r), static_cast<const BufferRef*>(&w),
                             static_cast<const BufferRef*>(&r0), static_cast<const BufferRef*>(&w0)}) {
    EXPECT_EQ(b->Data(), nullptr);
    EXPECT_EQ(b->Size(), 0);
    EXPECT_TRUE(b->IsEmpty());
  }
  EXPECT_FALSE(r.IsWritable());
  EXPECT_TRUE(w.IsWritable());
}

TEST(BufferRefTest, WrappedMemoryIsReleasedOnceByLastOwner) {
  static uint8_t table[4] = {1, 2, 3, 4};
  int calls = 0;
  uint8_t* seen = nullptr;
  {
    ReadOnlyBufferRef a(table, 4, [&](uint8_t* p) {
      ++calls;
      seen = p;
    });
    EXPECT_EQ(a.Data(), table);  // no copy
    ReadOnlyBufferRef b(a);
    ReadOnlyBufferRef c;
    c = b;
    EXPECT_EQ(c.Data(), table);
    ReadOnlyBufferRef d;
    d = std::move(c);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(d.Data(), table);
    a = ReadOnlyBufferRef();
    b = ReadOnlyBufferRef();
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, table);

  // The null deleter never touches the memory.
  { ReadOnlyBufferRef s(table, 4, kBufferDeallocatorNull); }
  EXPECT_EQ(table[0], 1);

  // kBufferDeallocatorFree frees malloc'ed memory (checked by sanitizer builds).
  uint8_t* heap = static_cast<uint8_t*>(malloc(8));
  { ReadOnlyBufferRef h(heap, 8, kBufferDeallocatorFree); }
}

TEST(BufferRefTest, CopyFromWritableCopiesMoveHandsOverTheBlock) {
  WritableBufferRef w(Bytes("abcd"), 4);
  ReadOnlyBufferRef copied;
  copied = w;
  w.WritableData()[0] = 'X';
  EXPECT_EQ(Text(copied), "abcd");
  EXPECT_EQ(Text(w), "Xbcd");

  const uint8_t* block = w.Data();
  ReadOnlyBufferRef published;
  published = std::move(w);
  EXPECT_EQ(published.Data(), block);
  EXPECT_EQ(Text(published), "Xbcd");
  EXPECT_TRUE(w.IsEmpty());
  EXPECT_EQ(w.Data(), nullptr);

  WritableBufferRef w2(Bytes("zz"), 2);
  const uint8_t* block2 = w2.Data();
  ReadOnlyBufferRef viaCtor(std::move(w2));
  EXPECT_EQ(viaCtor.Data(), block2);
  EXPECT_TRUE(w2.IsEmpty());
}

TEST(BufferRefTest, ReadOnlyIntoWritableCopiesAndEmptiesSource) {
  int calls = 0;
  static uint8_t bytes[3] = {'a', 'b', 'c'};
  ReadOnlyBufferRef shared(bytes, 3, [&](uint8_t*) { ++calls; });
  ReadOnlyBufferRef other(shared);
  WritableBufferRef w;
  w = std::move(shared);
  EXPECT_TRUE(shared.IsEmpty());
  EXPECT_NE(w.Data(), bytes);
  EXPECT_EQ(Text(w), "abc");
  EXPECT_EQ(other.Data(), bytes);  // the other copy keeps its block
  EXPECT_EQ(calls, 0);
  other = ReadOnlyBufferRef();
  EXPECT_EQ(calls, 1);

  WritableBufferRef src(Bytes("hi"), 2);
  const uint8_t* block = src.Data();
  WritableBufferRef dst(std::move(src));
  EXPECT_EQ(dst.Data(), block);
  EXPECT_TRUE(src.IsEmpty());
}

TEST(BufferRefTest, ResizeFreeAndAppend) {
  WritableBufferRef w(Bytes("abcd"), 4);
  const uint8_t* block = w.Data();
  w.Resize(4);
  EXPECT_EQ(w.Data(), block);
  EXPECT_EQ(Text(w), "abcd");
  w.Resize(8);
  EXPECT_EQ(w.Size(), 8);
  w.Resize(0);
  EXPECT_TRUE(w.IsEmpty());
  EXPECT_EQ(w.Data(), nullptr);

  WritableBufferRef a(Bytes("12345"), 5);
  a.Append(nullptr, 3);
  a.Append(Bytes("x"), 0);
  EXPECT_EQ(Text(a), "12345");
  a.Append(Bytes("678"), 3);
  EXPECT_EQ(a.Size(), 8);
  EXPECT_EQ(Text(a), "12345678");
  a.Append(ReadOnlyBufferRef(Bytes("9"), 1));
  a.Append(a);  // its own bytes
  EXPECT_EQ(Text(a), "123456789123456789");

  WritableBufferRef empty;
  empty.Append(Bytes("ab"), 2);
  EXPECT_EQ(Text(empty), "ab");
  empty.Free();
  EXPECT_TRUE(empty.IsEmpty());
  empty.Free();
}

// Sizes are ints: an append that the int cannot hold is refused and keeps the bytes. The
// lengths are never read, so a short source stands in for them.
TEST(BufferRefTest, AppendBeyondIntRangeKeepsTheBuffer) {
  const uint8_t source[8] = {};
  struct Case {
    const char* start;
    unsigned long length;
  } cases[] = {
      {"", (1ul << 32) + 3},        // wraps to 3 as an int
      {"12345", (1ul << 32) + 3},
      {"12345", INT_MAX - 2ul},     // the sum passes INT_MAX
      {"", static_cast<unsigned long>(INT_MAX) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.length));
    WritableBufferRef w;
    w.Append(Bytes(c.start), strlen(c.start));
    w.Append(source, c.length);
    EXPECT_EQ(Text(w), c.start);
    EXPECT_EQ(w.Size(), int(strlen(c.start)));
  }
}

}  // namespace
}  // namespace brenk
