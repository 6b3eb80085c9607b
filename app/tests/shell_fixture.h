// The model manager of the test process, built once, with the update feed on
// a local HTTPS server that lives as long as the process.
#pragma once

#include <QQmlEngine>
#include <QString>

#include "https_server.h"

namespace repair::test {

struct Shell {
  HttpsServer* feed;
  QQmlEngine* engine;
  QString tmp_dir;
  QString log_path;
  QString stab_key;  // "performance/stab_config_key" at start-up
};

const Shell& TheShell();

// Writes a file below the folder, making its parents.
void WriteFile(const QString& path, const QByteArray& bytes);

}  // namespace repair::test
