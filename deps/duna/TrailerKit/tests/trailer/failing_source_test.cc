// Writers over a byte source that fails on its n-th call: the failure comes
// back, and what was written is either kept up to the failure or undone so
// that the trailer reads as before.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "trailer/io_tool.h"
#include "trailer/memory_source.h"
#include "trailer_fixture.h"
#include "trailer_test_util.h"

using namespace extra_info;
using namespace trailer_test;

namespace {

// Distinct from the -1 a plain memory source returns for a refusal, so a match shows that this
// very failure came back through the writer.
constexpr int kFailure = -7777;
const std::string kMedia = "media-bytes-before-the-trailer";

// One changing call, replayed on a plain memory source.
struct Change {
  bool truncate;
  std::string bytes;
  int64_t position;  // or the truncated length
};

// Counts calls from `Arm` on; call number `fail_at` (1-based) fails and changes nothing.
class FailingSource : public IOSource {
 public:
  explicit FailingSource(const std::string& bytes) : inner_(bytes.data(), int(bytes.size())) {}

  // Arming clears the counters and the log but not the bytes, so calls made by an earlier
  // ReadHeader are not counted and call 1 is the first one of the operation under test.
  void Arm(int fail_at) {
    fail_at_ = fail_at;
    calls_ = 0;
    calls_after_failure_ = 0;
    changes_.clear();
  }
  int GetSize(int64_t* size) override { return Call() ? kFailure : inner_.GetSize(size); }
  int Read(void* buffer, int length, int64_t position) override {
    return Call() ? kFailure : inner_.Read(buffer, length, position);
  }
  int Write(const void* buffer, int length, int64_t position) override {
    if (Call()) return kFailure;
    int64_t at = position;
    // A negative position means append. The log needs the real offset, so it takes the current
    // size from the inner source, which doesn't go through Call() and so leaves the count alone.
    // An append to the 30 media bytes is logged at 30.
    if (at < 0) inner_.GetSize(&at);
    changes_.push_back({false, std::string(static_cast<const char*>(buffer), size_t(length)), at});
    return inner_.Write(buffer, length, position);
  }
  int Truncate(int64_t length) override {
    if (Call()) return kFailure;
    changes_.push_back({true, "", length});
    return inner_.Truncate(length);
  }

  std::string Bytes() { return trailer_test::Bytes(inner_); }
  int calls_ = 0;
  int calls_after_failure_ = 0;
  std::vector<Change> changes_;

 private:
  // Exactly one call fails. Later calls work again, so a writer can undo its changes, and they are
  // counted in calls_after_failure_. With fail_at_ at 0 nothing fails, because calls_ is already 1
  // at the first comparison.
  bool Call() {
    ++calls_;
    if (fail_at_ > 0 && calls_ > fail_at_) ++calls_after_failure_;
    return calls_ == fail_at_;
  }
  MemorySource inner_;
  int fail_at_ = 0;
};

std::string Replay(const std::string& start, const std::vector<Change>& changes, size_t count) {
  std::string bytes = start;
  for (size_t i = 0; i < count; ++i) {
    const Change& c = changes[i];
    if (c.truncate) {
      bytes.resize(size_t(c.position));
    } else {
      // Growing first makes room for a write that crosses or starts past the end, since
      // std::string::replace throws for a position beyond the size. With 30 bytes, 10 written at
      // 35 give 45, with zeros in 30 to 34.
      if (bytes.size() < size_t(c.position) + c.bytes.size()) bytes.resize(size_t(c.position) + c.bytes.size());
      bytes.replace(size_t(c.position), c.bytes.size(), c.bytes);
    }
  }
  return bytes;
}

// The records a reader lists in the bytes, with their payloads, in type order; "none" without a trailer.
std::string RecordsOf(const std::string& bytes) {
  MemorySource source(bytes.data(), int(bytes.size()));
  IOTool tool(&source);
  if (tool.ReadHeader() != 0) return "none";
  std::vector<std::string> records;
  // ReadFrameInfo answers for one type at a time and gives the last record of it, so earlier
  // duplicates don't show. The bound must not pass 255, or the uint8_t would wrap to 0 and the
  // loop would never end.
  for (uint8_t type = 0; type < 255; ++type) {
    FrameInfo f;
    if (tool.ReadFrameInfo(type, f) != 0) continue;
    std::string payload(size_t(f.length), '\0');
    if (f.length > 0 && tool.ReadFrame(f, payload.data(), f.length, 0) != 0) return "unreadable";
    records.push_back(std::to_string(type) + "/" + std::to_string(f.version) + ":" + payload);
  }
  std::string out;
  for (const std::string& r : records) out += r + ";";
  return out;
}

FrameInfo Record(uint8_t type, uint8_t version) {
  FrameInfo f;
  f.type = type;
  f.version = version;
  return f;
}

struct Case {
  const char* name;
  std::string start;                     // the source's bytes before the operation
  bool read_header;                      // the trailer is read before the failures start
  std::function<int(IOTool&)> operation;
};

TEST(FailingSourceTest, WritersStopOrUndoAtTheFailingCall) {
  const std::string v3 = kMedia + BuildV3({{1, 1, "meta"}, {2, 1, "thumb"}, {7, 4, "gps-0"}});
  const std::string v2 = kMedia + BuildV2("gyro-payload", "metadata-payload");
  const std::string gyro(40, 'g');
  const Case cases[] = {
      {"new v3 trailer", kMedia, false, [](IOTool& t) { return t.SetupNewFrameInfo(3); }},
      {"new v2 trailer", kMedia, false, [](IOTool& t) { return t.SetupNewFrameInfo(2); }},
      {"v3 append", v3, true,
       [](IOTool& t) {
         FrameInfo f = Record(FrameTypeGps, 4);
         return t.WriteFrame(f, "0123456789", 10);
       }},
      {"v3 update moves later records", v3, true,
       [](IOTool& t) {
         FrameInfo f = Record(FrameTypeThumbnail, 1);
         return t.UpdateFrame(f, "new-thumbnail-bytes", 19);
       }},
      {"v2 metadata", v2, true,
       [](IOTool& t) {
         FrameInfo f = Record(FrameTypeMetadata, 2);
         return t.WriteFrame(f, "other-metadata", 14);
       }},
      {"v2 gyro", v2, true,
       [&gyro](IOTool& t) {
         FrameInfo f = Record(FrameTypeGyro, 1);
         return t.WriteFrame(f, gyro.data(), int(gyro.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingSource reference(c.start);
    IOTool whole(&reference);
    if (c.read_header) ASSERT_EQ(0, whole.ReadHeader());
    // Arm(0) makes a run without failures, which gives the number of calls and the full list of
    // changes to compare with.
    reference.Arm(0);
    ASSERT_EQ(0, c.operation(whole));
    const int calls = reference.calls_;
    const std::vector<Change> changes = reference.changes_;
    ASSERT_GT(calls, 0);
    ASSERT_FALSE(changes.empty());
    ASSERT_EQ(Replay(c.start, changes, changes.size()), reference.Bytes());  // the replay is faithful

    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE("failing call " + std::to_string(n));
      FailingSource source(c.start);
      IOTool tool(&source);
      if (c.read_header) ASSERT_EQ(0, tool.ReadHeader());
      source.Arm(n);
      EXPECT_EQ(kFailure, c.operation(tool));
      // No call after the failure means that the writer just stopped, so the bytes must equal the
      // start plus the changes made before it. When calls did follow, they may have undone
      // something, and only the checks below apply.
      if (source.calls_after_failure_ == 0) {
        ASSERT_LE(source.changes_.size(), changes.size());
        EXPECT_EQ(Replay(c.start, changes, source.changes_.size()), source.Bytes());
      }
      // Holds in both cases: a half-written trailer must list the same records as before, which
      // for the two new-trailer cases is "none".
      EXPECT_EQ(RecordsOf(source.Bytes()), RecordsOf(c.start)) << "the failed write was not undone";
      EXPECT_EQ(source.Bytes().compare(0, kMedia.size(), kMedia), 0);
    }
  }
}

}  // namespace
