/*
 * Prepares the process for GL tests and lets tests read the engine's log. A Google Test
 * environment, registered during static initialisation, starts the X server, makes the application
 * between the two engine set-up stages and then adds the logger. Each logged line ends up in one
 * string behind a mutex, which the free functions search, copy or clear.
 */
#include "gl_test_env.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "Core/Log.h"
#include "Core/Logger.h"
#include "Core/Memory.h"
#include "Core/private/qt/glPlatform.h"
#include "xserver/private_x_server.h"

namespace Torvik {
namespace test {

namespace {

std::mutex logMutex;
std::string logText;

// Keeps the log and still prints it, assertion reports included, so death
// tests can match them.
class capturingLogger : public Logger {
 public:
  void VPrint(int32_t level, const char* fmt, va_list args) override {
    (void)level;
    // Longer lines are cut to 4095 characters, in the kept log as well as in the output.
    char line[4096];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(line, sizeof(line), fmt, copy);
    va_end(copy);
    {
      std::lock_guard<std::mutex> lock(logMutex);
      logText += line;
    }
    fputs(line, stdout);
    fflush(stdout);
  }
  // Prints only: the report is not added to logText, so Logged does not find it. The flush gets it
  // out before an abort could lose it.
  void AssertMsg(const char* cond, const char* msg, const char* file, int32_t line, const char* func) override {
    printf("\n\n*** TORVIK ASSERT: %s\n  msg=%s\n  file=%s\n  line=%d\n  func=%s\n", cond, msg ? msg : "", file, line,
           func);
    fflush(stdout);
  }
};

class glEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Offscreen drawing only: the executable's case processes share one server.
    if (!zor::test::StartSharedXServer()) {
      fprintf(stderr, "Xvfb could not be started: the GL tests need an X server\n");
      abort();
    }
    // Has to come before the QGuiApplication, which chooses its platform plugin while it is
    // constructed.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    PlatformSetupStage0();
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "kovtorvik_gl_test";
    static char* argv[] = {name, nullptr};
    this->app = new QGuiApplication(argc, argv);
    PlatformSetupStage1(this->app);
    Log::AddLogger(Ptr<Logger>(Memory::New<capturingLogger>()));
  }
  // The application stays: pooled surfaces live for the whole process.

 private:
  QGuiApplication* app = nullptr;
};

// The comma expression makes the registration run as this constant is initialised, before main.
// Google Test then owns the environment.
const bool registered = (::testing::AddGlobalTestEnvironment(new glEnvironment), true);

}  // namespace

std::string LoggedText() {
  std::lock_guard<std::mutex> lock(logMutex);
  return logText;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(logMutex);
  logText.clear();
}

bool Logged(const std::string& text) { return LoggedText().find(text) != std::string::npos; }

bool MakeCurrent(void* context, void* surface) {
  return static_cast<QOpenGLContext*>(context)->makeCurrent(static_cast<QOffscreenSurface*>(surface));
}

}  // namespace test
}  // namespace Torvik
