/*
 * Checks where log lines and assertion reports go. Without a logger they are written to standard
 * output; once one is added, it gets the level, the format and the raw arguments, and standard
 * output stays empty. Tests that add a real logger run their body through TORVIK_IN_CHILD, because
 * such a logger would take the output that the other tests capture. Calls from several threads
 * must still give unbroken lines.
 */
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

// Keeps what it was given; formats with its own copy of the arguments.
class RecordingLogger : public Logger {
 public:
  void VPrint(int32_t level, const char* fmt, va_list args) override {
    levels.push_back(level);
    formats.push_back(fmt);
    char buf[256];
    // vsnprintf uses up the argument list, so another reader needs a list of its own. Texts longer
    // than 255 characters are cut.
    vsnprintf(buf, sizeof(buf), fmt, args);
    texts.push_back(buf);
  }
  void AssertMsg(const char* cond, const char* msg, const char* file, int32_t line, const char* func) override {
    // A null message is kept as <null>, which tells it apart from an empty one.
    asserts.push_back(std::string(cond) + "|" + (msg ? msg : "<null>") + "|" + file + "|" + std::to_string(line) +
                      "|" + func);
  }
  // VPrint adds one entry to each of the first three lists, so an index means the same call in all
  // of them.
  std::vector<int32_t> levels;
  std::vector<std::string> formats;
  std::vector<std::string> texts;
  std::vector<std::string> asserts;
};

TEST(Log, WithoutLoggerWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  Log::Info("%d\n", 5);
  Log::Warn("w%s", "x");
  Log::Error("e\n");
  // Nothing is added to the text, not even a newline: "w%s" has none, so the warning and the error
  // run together as "wxe".
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "5\nwxe\n");
}

TEST(Log, NullLoggerIsIgnored) {
  testing::internal::CaptureStdout();
  Log::AddLogger(Ptr<Logger>());
  Log::Info("still %s\n", "stdout");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still stdout\n");
}

TEST(Log, AssertReportWithoutLogger) {
  testing::internal::CaptureStdout();
  Log::AssertMsg("a == b", nullptr, "some/file.cc", 42, "void f()");
  Log::AssertMsg("c", "plane set, invalid parameters", "x.cc", 7, "int g()");
  std::string out = testing::internal::GetCapturedStdout();
  // The null message is printed as "none". The match stops after "callstack:" because the frames
  // differ from build to build.
  EXPECT_NE(out.find("\n\n*** TORVIK ASSERT: a == b\n  msg=none\n  file=some/file.cc\n  line=42\n"
                     "  func=void f()\n  callstack:\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("*** TORVIK ASSERT: c\n  msg=plane set, invalid parameters\n"), std::string::npos) << out;
}

TEST(Log, FailedAssertionReportsAndEnds) {
  // The pattern is a regular expression, hence the escaped stars, plus and dot. Line number and
  // function are matched loosely since they change with source and compiler, and the final ".+"
  // demands at least some stack text.
  EXPECT_TORVIK_DEATH(torvik_assert(1 + 1 == 3),
                      "\\*\\*\\* TORVIK ASSERT: 1 \\+ 1 == 3\n  msg=none\n  file=.*log_test\\.cc\n  line=[0-9]+\n"
                      "  func=.*TestBody.*\n  callstack:\n.+");
  EXPECT_TORVIK_DEATH(torvik_assert_msg(false, "why"), "TORVIK ASSERT: false\n  msg=why\n");
}

TEST(Log, LoggerGetsLevelAndUnformattedArguments) {
  // Info, Warn and Error arrive as levels 3, 2 and 1. The null assertion message is passed on as
  // null, not as the "none" of the standard output report.
  TORVIK_IN_CHILD({
    Ptr<RecordingLogger> rec(Memory::New<RecordingLogger>());
    Log::AddLogger(Ptr<Logger>(rec.get()));
    testing::internal::CaptureStdout();
    Log::Info("%d\n", 5);
    Log::Warn("%s-%d", "w", 2);
    Log::Error("e\n");
    Log::AssertMsg("cond", nullptr, "f.cc", 3, "void h()");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_EQ(rec->levels, (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(rec->formats, (std::vector<std::string>{"%d\n", "%s-%d", "e\n"}));
    EXPECT_EQ(rec->texts, (std::vector<std::string>{"5\n", "w-2", "e\n"}));
    EXPECT_EQ(rec->asserts, (std::vector<std::string>{"cond|<null>|f.cc|3|void h()"}));
  });
}

TEST(Log, EveryLoggerFormatsItsOwnCopy) {
  // If both loggers read one argument list, the first would use it up and the second would format
  // wrong values. Six arguments of mixed types make that show.
  TORVIK_IN_CHILD({
    Ptr<RecordingLogger> a(Memory::New<RecordingLogger>());
    Ptr<RecordingLogger> b(Memory::New<RecordingLogger>());
    Log::AddLogger(Ptr<Logger>(a.get()));
    Log::AddLogger(Ptr<Logger>(b.get()));
    Log::Info("%s %d %s %d %s %d\n", "one", 1, "two", 2, "three", 3);
    EXPECT_EQ(a->texts, (std::vector<std::string>{"one 1 two 2 three 3\n"}));
    EXPECT_EQ(b->texts, a->texts);
  });
}

TEST(Log, ThreadsGiveWholeLines) {
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; i++) Log::Info("thread %d line %d %s\n", t, i, "0123456789abcdefghijklmnopqrstuvwxyz");
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(testing::internal::GetCapturedStdout());
  std::set<std::string> seen;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1, i = -1;
    char tail[64] = {0};
    // The width 63 leaves room for the closing zero in tail. A line broken up by another thread
    // fails this scan or the comparison of the tail.
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail), 3) << line;
    ASSERT_STREQ(tail, "0123456789abcdefghijklmnopqrstuvwxyz") << line;
    seen.insert(line);
    count++;
  }
  // 8 threads with 200 lines each make 1600. A set of the same size shows that no line came twice
  // in place of a lost one.
  EXPECT_EQ(count, 1600);
  EXPECT_EQ(seen.size(), 1600u);
}

}  // namespace
}  // namespace Torvik
