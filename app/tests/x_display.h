// GUI tests: a private X server (Xvfb) for the test process and a
// QApplication on the xcb platform; both made before the first test.
#pragma once

#include <QString>
#include <QStringList>

namespace repair::test {

// ":<n>" of the test process's X server.
QString TestDisplay();

// Runs one xdotool command line against the test's X server while the event
// loop goes on (bounded); true when it ended with status 0.
bool Xdo(const QStringList& args);

}  // namespace repair::test
