// One private X server (Xvfb) per test process, started on first use and
// stopped when the process exits.
#pragma once

#include <string>

namespace zor::test {

// Starts the server unless this process already has one, and points DISPLAY
// at it. A child process started by a test reuses its parent's server (the
// display is passed on in ZOR_TEST_X_DISPLAY). False when Xvfb could not run.
bool StartPrivateXServer();

// ":<n>" of the server, empty before it runs.
const std::string& PrivateXDisplay();

}  // namespace zor::test
