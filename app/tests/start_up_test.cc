// The start-up helpers beside main and the shut-down after the loop.
#include <QDir>
#include <QFile>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "app_start.h"
#include "encrypted_config.h"
#include "locale/test_locale.h"
#include "model/global_settings.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "shell_fixture.h"
#include "test_home.h"
#include "util/decrypt_manager.h"
#include "view_model/qml_helper.h"

namespace repair {
namespace {

// The word counts only as the sole argument and in its exact case: {"app", "Restart"} gives true,
// while a further argument or "restart" gives false.
TEST(StartUp, RestartArgumentMustStandAlone) {
  struct Case {
    std::vector<const char*> args;
    bool restart;
  } cases[] = {{{"app"}, false},
               {{"app", "Restart"}, true},
               {{"app", "Restart", "x"}, false},
               {{"app", "restart"}, false},
               {{"app", "x"}, false}};
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The function takes argv in the form main gets it, so the literals lose their const here. It
    // may only read them: writing to a string literal is undefined.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(IsRestartCommand(static_cast<int>(argv.size()), argv.data()), c.restart) << argv.size();
  }
}

TEST(StartUp, QtMessagesBecomeLogLinesByLevel) {
  qInstallMessageHandler(QtMessageOutput);
  test::LogCapture log;
  // The logger is built by hand, so file, line and function are fixed values and the expected text
  // does not depend on how the test was built.
  QMessageLogger("/some/folder/view.cpp", 42, "void f()").warning("careful %d", 1);
  QMessageLogger("/x/a.cpp", 7, "g").critical("bad");
  QMessageLogger(nullptr, 0, nullptr).info("plain");
  // Null brings back Qt's own handler, which keeps the messages of later tests out of this route.
  qInstallMessageHandler(nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find(" W "), std::string::npos);
  // Only the last part of the path is logged: "/some/folder/view.cpp" becomes "view.cpp".
  EXPECT_NE(text.find("[Qt] : view.cpp:42:void f(): careful 1"), std::string::npos) << text;
  EXPECT_NE(text.find("[Qt] : a.cpp:7:g: bad"), std::string::npos) << text;
  EXPECT_NE(text.find(" E "), std::string::npos);
  // A null file and function leave their places empty but keep the separators: "" : 0 : "" and
  // then the message make ":0:: plain".
  EXPECT_NE(text.find("[Qt] : :0:: plain"), std::string::npos) << text;
}

// Under a comma-decimal locale, as the application object sets it from LANG.
TEST(StartUp, NumbersKeepTheDotUnderTheUsersLocale) {
  zor::test::TestLocale comma;
  ASSERT_TRUE(comma.ok()) << "localedef could not make de_DE";
  // Read before KeepCNumbers, so the last check can tell that only the number format changed and
  // not the character encoding.
  const std::string codeset = nl_langinfo(CODESET);
  KeepCNumbers();
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  EXPECT_STREQ(text, "0.5");
  char* end = nullptr;
  EXPECT_EQ(std::strtod("0.5", &end), 0.5);
  // An empty rest means the whole text was read. With a decimal comma strtod would stop at the
  // dot, return 0 and leave ".5".
  EXPECT_STREQ(end, "");
  // The exporter's filter graphs: FFmpeg reads their numbers with strtod.
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  EXPECT_GE(avfilter_graph_parse2(graph, "volume=volume=0.5,afade=t=in:st=1.5:d=0.25", &inputs, &outputs), 0);
  // The parser hands the graph's unconnected ends to the caller, who has to free both lists apart
  // from the graph.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  avfilter_graph_free(&graph);
  EXPECT_EQ(nl_langinfo(CODESET), codeset);  // file names keep the user's encoding
}

// The successor records its arguments and whether the temporary folder was still there.
QString Successor(const QString& folder, const QString& tmp) {
  const QString script = folder + "/successor.sh";
  // The argument count and first argument are written before the folder's state, so once tmp-state
  // has text, args is complete.
  test::WriteFile(script, "#!/bin/sh\necho \"$# $1\" > '" + folder.toUtf8() + "/args'\n[ -e '" + tmp.toUtf8() +
                              "' ] && echo present > '" + folder.toUtf8() + "/tmp-state' || echo gone > '" +
                              folder.toUtf8() + "/tmp-state'\n");
  // The script is started as a program itself, which needs the execute bit.
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return script;
}

// A missing file reads as empty, so callers can poll for one that is not written yet. Trimming
// drops the newline that echo adds.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

TEST(StartUp, FinishRunRestartsAfterDeletingTmp) {
  test::TheShell();
  // Started here so that there is a running thread for FinishRun to end, as the last check
  // expects.
  AsyncThumbnailService::GetInstance()->start();
  const QString folder = test::NewFolder("restart");
  const QString tmp = folder + "/tmp";
  test::WriteFile(tmp + "/placed.bin", "x");
  const QString program = Successor(folder, tmp);
  EXPECT_EQ(FinishRun(kRestartExitCode, program, tmp), kRestartExitCode);
  EXPECT_FALSE(QDir(tmp).exists());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadAll(folder + "/tmp-state").isEmpty(); }, 15000));
  // One argument, "Restart": the very form IsRestartCommand accepts.
  EXPECT_EQ(ReadAll(folder + "/args"), "1 Restart");
  EXPECT_EQ(ReadAll(folder + "/tmp-state"), "gone");
  EXPECT_EQ(GlobalSettings::Singleton()->GetCurrentVersion(), "1.0.0");
  EXPECT_FALSE(AsyncThumbnailService::GetInstance()->isRunning());
}

TEST(StartUp, FinishRunWithoutRestartStartsNothing) {
  test::TheShell();
  const QString folder = test::NewFolder("plain");
  const QString tmp = folder + "/tmp";
  test::WriteFile(tmp + "/placed.bin", "x");
  test::WriteFile(tmp + "/run-left/FileRepair/r1/.out.mp4.1.0.part", "x");  // hidden files go too
  // A working successor is passed all the same, so a wrong start would leave its args file behind.
  EXPECT_EQ(FinishRun(0, Successor(folder, tmp), tmp), 0);
  EXPECT_FALSE(QDir(tmp).exists());
  // There is no event to wait for when nothing should happen, so a wrongly started script gets a
  // moment to write.
  QTest::qWait(300);
  EXPECT_FALSE(QFile::exists(folder + "/args"));
}

// The key in the settings reaches the decrypter through the shell's start-up:
// a file encrypted with it comes out plain.
TEST(StartUp, StabiliserConfigurationKeyReachesTheDecrypter) {
  const QByteArray key = test::TheShell().stab_key.toUtf8();
  const QByteArray plain = "%YAML:1.0\nCamera.fps: 30\n";
  const QString encrypted = test::NewFolder("stab") + "/019e11ca";
  test::WriteFile(encrypted, test::EncryptConfig(plain, key));
  DecryptManager manager(encrypted, QString::fromUtf8(key));
  const QString copy = manager.GetDecryptFilePath();
  EXPECT_NE(copy, encrypted);
  // ReadAll trims what it returns, so the expected text loses its final newline too.
  EXPECT_EQ(ReadAll(copy), plain.trimmed());
}

TEST(StartUp, ResourceFiles) {
  // QFile knows resources by the ":/" prefix and not by the qrc URL that QML uses.
  EXPECT_EQ(ResourceFile("qrc:/img/app.png"), ":/img/app.png");
  EXPECT_EQ(ResourceFile("file:///src/res/img/app.png"), "/src/res/img/app.png");
  EXPECT_TRUE(QFile::exists(ResourceFile("qrc:/img/app.png")));
}

TEST(ThumbnailService, TasksWithoutAnEntryMakeNoCoverUntilStopped) {
  test::LogCapture log;
  AsyncThumbnailService* service = AsyncThumbnailService::GetInstance();
  int covers = 0;
  QObject::connect(service, &AsyncThumbnailService::coverReady, [&] { ++covers; });
  service->start();
  for (const char* id : {"a", "b", "c"}) {
    auto task = std::make_shared<ThumbnailTask>();
    task->thumbnailId = id;
    service->AddTask(task);
  }
  // A null task has to leave the queue like the others, or the wait below runs out.
  service->AddTask(nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return service->PendingCount() == 0; }, 10000)) << log.text();
  service->Stop();
  EXPECT_FALSE(service->isRunning());
  QCoreApplication::processEvents();
  EXPECT_EQ(covers, 0);
  // A stop right after the start is not lost.
  service->start();
  service->Stop();
  // Checked without waiting, so Stop may return only after the thread has ended, even if its work
  // had hardly begun.
  EXPECT_TRUE(service->isFinished());
}

}  // namespace
}  // namespace repair
