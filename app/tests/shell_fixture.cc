/*
 * The first call to TheShell builds the shared state and later calls return it; feed host, stored
 * key and log file are set before the manager's Init runs.
 */
#include "shell_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "model/global_settings.h"
#include "model_manager.h"
#include "test_home.h"
#include "util/path_util.h"

namespace repair::test {

const Shell& TheShell() {
  static const Shell shell = [] {
    Shell made;
    made.feed = new HttpsServer;  // kept until the process ends
    made.feed->setHandler([](const HttpRequest&) {
      return HttpAnswer{200, "<rss><channel><item><enclosure version=\"1.0.0\"/></item></channel></rss>"};
    });
    GlobalSettings::Singleton()->SetUpdateHost(made.feed->host());
    made.stab_key = "0123456789abcdefghijklmnopqrstuv";
    // This temporary is destroyed at the end of the statement, which flushes the key to disk
    // before Init.
    QSettings(PathUtil::appDataLocation() + "/startup.ini", QSettings::IniFormat)
        .setValue("performance/stab_config_key", made.stab_key);
    made.engine = new QQmlEngine;
    made.tmp_dir = NewFolder("shell") + "/tmp";
    made.log_path = NewFolder("shell-log") + "/2026_01_01.log";
    WriteFile(made.log_path, "log\n");
    ModelManager::GetInstance().Init(made.engine->rootContext(), made.tmp_dir, NewFolder("data"), made.log_path);
    return made;
  }();
  return shell;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // WriteOnly empties an existing file first; if the open fails, nothing is written and the caller
  // is not told.
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

}  // namespace repair::test
