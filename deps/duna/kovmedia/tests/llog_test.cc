#include "llog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zor {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// In the test's own build folder; death-test children compute the same name.
std::string TempPath(const char* tag) { return "kovmedia_llog_" + std::string(tag) + ".log"; }

std::string Ids() { return std::to_string(getpid()) + " " + std::to_string(gettid()); }

// The head pattern before the level letter.
const char* const kTime = R"(\[\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\])";

TEST(LLogTest, HeadFormatTable) {
  struct Case {
    const char* file;
    int line;
    int level;
    const char* tail;
  };
  // A name too long for the head's own buffer takes the formatted way.
  const std::string longName = std::string(950, 'n') + ".cc";
  const std::string longTail = "I " + longName + ":0042:  ";
  const Case cases[] = {
      {"/src/repair/repair.cc", 513, 1, "I repair.cc:0513:  "},
      {"repair.cc", 7, 0, "V repair.cc:0007:  "},
      {"dir/", 12345, 2, "W :12345:  "},
      {"a/b/c.h", 0, 3, "E c.h:0000:  "},
      {"neg.cc", -5, 1, "I neg.cc:-005:  "},
      {longName.c_str(), 42, 1, longTail.c_str()},
  };
  for (const auto& c : cases) {
    LLogMessage message(c.file, "fn", c.line, c.level);
    std::string head = message.GetHead(c.file, c.line);
    std::regex shape(std::string("^") + kTime + "  " + Ids() + " " + std::regex_replace(c.tail, std::regex(R"([.])"), R"(\.)") + "$");
    EXPECT_TRUE(std::regex_match(head, shape)) << head;
    EXPECT_TRUE(std::regex_match(message.str(), shape)) << message.str();  // the constructor wrote it
    message.str("");
    message.clear();
    Configuration::GetInstance().minLevel = 4;  // keep the destructor quiet
  }
  Configuration::GetInstance().minLevel = 0;
}

TEST(LLogTest, ThreadIdIsTheSystemIdOfTheLoggingThread) {
  std::string head, expect;
  std::thread([&] {
    head = LLogMessage("x.cc", "f", 1, 1).GetHead("x.cc", 1);
    expect = " " + std::to_string(getpid()) + " " + std::to_string(gettid()) + " I ";
    Configuration::GetInstance().minLevel = 4;
  }).join();
  Configuration::GetInstance().minLevel = 0;
  EXPECT_NE(head.find(expect), std::string::npos) << head << " / " << expect;
}

TEST(LLogTest, VerboseAndInfoGoToStdoutWarningAndErrorToStderr) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LOG(0) << "verbose " << 1;
  LOG(1) << "info " << 2.5;
  LOG(2) << "warning";
  LOG(3) << "error";
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  std::regex outShape(std::string("^") + kTime + "  " + Ids() + R"( V llog_test\.cc:\d{4}:  verbose 1\n)" + kTime +
                      "  " + Ids() + R"( I llog_test\.cc:\d{4}:  info 2\.5\n$)");
  EXPECT_TRUE(std::regex_match(out, outShape)) << out;
  EXPECT_NE(err.find(" W llog_test.cc:"), std::string::npos) << err;
  EXPECT_NE(err.find(":  warning\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" E llog_test.cc:"), std::string::npos) << err;
  EXPECT_EQ(out.find("warning"), std::string::npos);
  EXPECT_EQ(err.find("info"), std::string::npos);
}

// A text that carries its own line end (a quoted system message, "...%\n") is printed with one, not followed by
// a blank line; the line end of an empty text stays.
TEST(LLogTest, ATextEndingItsOwnLineGetsOneLineEnd) {
  testing::internal::CaptureStdout();
  LOG(1) << "Processed: 5%\n";
  LOG(1) << "plain";
  LOG(1) << "two\n\n";
  LOG(1) << "";
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head = std::string(kTime) + "  " + Ids() + R"( I llog_test\.cc:\d{4}:  )";
  const std::regex shape("^" + head + R"(Processed: 5%\n)" + head + R"(plain\n)" + head + R"(two\n\n)" + head +
                         R"(\n$)");
  EXPECT_TRUE(std::regex_match(out, shape)) << out;
}

TEST(LLogTest, MinimumLevelAndConditionalForm) {
  testing::internal::CaptureStdout();
  LOG_IF(1, false) << "never";
  LOG_IF(1, true) << "shown";
  Configuration::GetInstance().minLevel = 2;
  LOG(1) << "dropped";
  LOG_IF(1, true) << "dropped too";
  Configuration::GetInstance().minLevel = 0;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("never"), std::string::npos);
  EXPECT_EQ(out.find("dropped"), std::string::npos);
  EXPECT_NE(out.find("shown"), std::string::npos);
}

TEST(LLogTest, EveryLineGoesToTheDuplicateFileOnce) {
  const std::string path = TempPath("dup");
  unlink(path.c_str());
  // In a child process, so that the file stays out of the other tests.
  EXPECT_EXIT(
      {
        LLog::Instance().DupLogToFile(path, true);
        LOG(1) << "to stdout and file";
        LOG(2) << "to stderr and file";
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::string file = ReadAll(path);
  EXPECT_NE(file.find(" I llog_test.cc:"), std::string::npos) << file;
  EXPECT_NE(file.find(":  to stdout and file\n"), std::string::npos) << file;
  EXPECT_NE(file.find(":  to stderr and file\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("to stdout and file"), file.rfind("to stdout and file"));  // once

  // Append mode keeps what is there.
  EXPECT_EXIT(
      {
        LLog::Instance().DupLogToFile(path, true);
        LOG(1) << "second run";
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  file = ReadAll(path);
  EXPECT_NE(file.find("to stdout and file"), std::string::npos);
  EXPECT_NE(file.find("second run"), std::string::npos);
  unlink(path.c_str());
}

// The duplicate file is pointed elsewhere while other threads log: every line reaches
// exactly one of the files, whole, and no thread writes into a file already closed
// (a writer on the closed file's lock hung the child: it ends by SIGALRM then).
TEST(LLogTest, RepointingTheDuplicateFileWhileThreadsLogLosesNoLine) {
  constexpr int kFiles = 40;
  constexpr int kThreads = 3;
  constexpr int kLinesEach = 1000;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(TempPath(("switch" + std::to_string(i)).c_str()));
    unlink(paths.back().c_str());
  }
  EXPECT_EXIT(
      {
        alarm(20);
        if (!freopen("/dev/null", "w", stdout)) exit(2);
        std::atomic<int> lines{0};
        std::vector<std::thread> threads;
        LLog::Instance().DupLogToFile(paths[0], false);
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back([&lines, t] {
            for (int n = 0; n < kLinesEach; ++n) {
              LOG(1) << "writer " << t << " line " << n << " end";
              lines++;
            }
          });
        for (int i = 1; i < kFiles && lines < kThreads * kLinesEach; ++i) {
          while (lines < 50 * i && lines < kThreads * kLinesEach) std::this_thread::yield();
          LLog::Instance().DupLogToFile(paths[size_t(i)], false);
        }
        for (auto& thread : threads) thread.join();
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  const std::regex line(std::string(R"(^)") + kTime + R"(  \d+ \d+ I llog_test\.cc:\d{4}:  writer \d line \d+ end$)");
  int found = 0;
  for (const std::string& path : paths) {
    std::istringstream in(ReadAll(path));
    for (std::string text; std::getline(in, text); ++found)
      EXPECT_TRUE(std::regex_match(text, line)) << path << ": " << text;
    unlink(path.c_str());
  }
  EXPECT_EQ(found, kThreads * kLinesEach);
}

TEST(LLogTest, UnopenableDuplicateFileIsReportedAndConsoleGoesOn) {
  EXPECT_EXIT(
      {
        LLog::Instance().DupLogToFile("/nonexistent-dir/x/app.log", true);
        LOG(2) << "still logging";
        exit(0);
      },
      testing::ExitedWithCode(0), "^ open log file err\\.\\.\\.\\.\\.\\.\\.\\.\n.* W llog_test\\.cc:.*still logging");
}

TEST(LLogDeathTest, FailedCheckWritesWholeLineToStderrAndFileThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = TempPath("check");
  unlink(path.c_str());
  const int line = __LINE__ + 4;
  EXPECT_DEATH(
      {
        LLog::Instance().DupLogToFile(path, false);
        CHECK(1 + 1 == 3) << "extra " << 42;
      },
      "");
  std::string file = ReadAll(path);
  std::string expect = zor::StringPrintf(" E llog_test.cc:%04d:  [Check failed (1 + 1 == 3) llog_test.cc:%d]extra 42\n",
                                          line, line);
  EXPECT_NE(file.find(expect), std::string::npos) << file << "\nwanted: " << expect;
  unlink(path.c_str());

  EXPECT_DEATH(CHECK(false), "Check failed \\(false\\)");
}

TEST(LLogDeathTest, ComparisonChecksPrintTextAndValues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int size = 0;
  const char* text = nullptr;
  int* pointer = nullptr;
  EXPECT_DEATH(CHECK_OP(size, 0, >), "\\[Check failed \\(CHECK_OP\\(size , 0, >\\)\\) llog_test\\.cc:[0-9]+\\] \\(0 , 0\\)");
  EXPECT_DEATH(CHECK_EQ(size + 1, 2), "Check failed \\(CHECK_EQ\\(size \\+ 1 , 2\\)\\).* \\(1 , 2\\)");
  EXPECT_DEATH(CHECK_NE(pointer, nullptr), "Check failed \\(CHECK_NE\\(pointer , nullptr\\)\\).* \\(null , null\\)");
  EXPECT_DEATH(CHECK_NE(text, nullptr), "\\(null , null\\)");
  CHECK_EQ(size, 0) << "holds: nothing written";
  CHECK(size == 0);

  // Operands are evaluated once, also when the check fails.
  int calls = 0;
  auto next = [&] { return ++calls; };
  CHECK_EQ(next(), 1);
  CHECK_NE(next(), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_DEATH(
      {
        CHECK_EQ(next(), 100) << " calls=" << calls;
      },
      "\\(3 , 100\\) calls=3");
}

TEST(LLogTest, StreamCStringAndStringPrintf) {
  std::ostringstream os;
  StreamCString(os, nullptr);
  StreamCString(os << "-", "text");
  EXPECT_EQ(os.str(), "null-text");

  EXPECT_EQ(StringPrintf("%s:%04d", "a.cc", 7), "a.cc:0007");
  std::string longText(5000, 'x');
  EXPECT_EQ(StringPrintf("<%s>", longText.c_str()), "<" + longText + ">");
  std::string appended = "pre ";
  va_list none{};
  (void)none;
  appended += StringPrintf("%d", 12);
  EXPECT_EQ(appended, "pre 12");
}

// A timer that started `us` microseconds ago.
class BackdatedTimer : public PerformanceTrackingObj {
 public:
  BackdatedTimer(const std::string& name, int us) : PerformanceTrackingObj(name) {
    start_ -= std::chrono::microseconds(us);
  }
};

TEST(LLogTest, ScopedTimerReportsWholeMillisecondsCutDown) {
  struct Case {
    int us;
    int ms;
  } cases[] = {{500, 0}, {2500, 2}, {7600, 7}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    { BackdatedTimer timer("repair mp4 format", c.us); }
    std::string out = testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"( I llog\.h:0317:  \[repair mp4 format\] in \[(\d+) ms\]\n)")))
        << out;
    EXPECT_EQ(std::stoi(m[1]), c.ms) << c.us << " us";
  }
}

TEST(LLogTest, DescriptorWriterFormatsRoutesAndCuts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  STLog writer(fds[1]);
  writer.w("ffmpeg", "unknown ffmpeg log level: %d", 99);
  writer.w(nullptr, "%s", std::string(3000, 'y').c_str());
  writer.output("tag", "I", "plain");
  close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) got.append(buf, size_t(n));
  close(fds[0]);

  size_t firstEnd = got.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  std::string first = got.substr(0, firstEnd);
  std::regex firstShape(std::string("^") + kTime + "  " + Ids() + " W ffmpeg:  unknown ffmpeg log level: 99$");
  EXPECT_TRUE(std::regex_match(first, firstShape)) << first;
  // A long line is cut to 1023 bytes, its line end with it; the next line follows directly.
  std::string second = got.substr(firstEnd + 1, 1023);
  EXPECT_NE(second.find(" W zor:  yyy"), std::string::npos);
  EXPECT_EQ(second.find('\n'), std::string::npos);
  std::string third = got.substr(firstEnd + 1 + 1023);
  std::regex thirdShape(std::string("^") + kTime + "  " + Ids() + " I tag:  plain\n$");
  EXPECT_TRUE(std::regex_match(third, thirdShape)) << third;

  // On descriptor 1, warnings go to descriptor 2.
  testing::internal::CaptureStderr();
  Log.w("ffmpeg", "to stderr");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" W ffmpeg:  to stderr\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace zor
