// GUI tests: a private X server (Xvfb) for the test process and a
// QApplication on the xcb platform; both made before the first test.
#pragma once

#include <QString>

namespace repair::test {

// ":<n>" of the test process's X server.
QString TestDisplay();

}  // namespace repair::test
