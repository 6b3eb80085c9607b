// The staged application binary in tests: the folders and environment of a
// run with its own home, and the window-system helper that waits for or
// closes a process's window.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace repair::test {

// The application's data folder below a test home.
QString AppDataFolder(const QString& home);
// HOME and the XDG folders below `home` (made, private); the platform left
// for the application to pick.
QProcessEnvironment AppEnvironment(const QString& home);
// Runs the window-system helper (bounded by `ms`); its exit code, -1 when it
// did not end.
int RunX11Helper(const QStringList& args, int ms);

}  // namespace repair::test
