/*
 * Builds the private home a test run of the application lives in, and runs the window helper under
 * a time limit.
 */
#include "app_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include "zor_build_paths.h"

namespace repair::test {

QString AppDataFolder(const QString& home) { return home + "/data/Zorvalen/Zorva Repair"; }

QProcessEnvironment AppEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = home + "/" + name;
    QDir().mkpath(folder);
    // mkpath leaves the mode to the umask, so owner-only access is set afterwards; a runtime
    // folder must be private.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(name, folder);
  }
  // Must stay the same "/data" that AppDataFolder builds on.
  QDir().mkpath(home + "/data");
  env.insert("XDG_DATA_HOME", home + "/data");
  env.remove("QT_QPA_PLATFORM");  // the application picks xcb itself
  return env;
}

int RunX11Helper(const QStringList& args, int ms) {
  QProcess helper;
  helper.start(QString::fromUtf8(X11_HELPER), args);
  // Also false when the helper could not start, so that gives -1 too.
  if (!helper.waitForFinished(ms)) {
    helper.kill();
    // kill() only sends the signal; this second wait reaps the helper, so a call can take about
    // twice `ms`.
    helper.waitForFinished(ms);
    return -1;
  }
  return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

}  // namespace repair::test
