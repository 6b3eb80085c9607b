// The X server (Xvfb) of a test process: one of its own, or one that every process of
// the same test executable shares.
#pragma once

#include <string>

namespace zor::test {

// Starts a server for this process alone unless it already has one, and points DISPLAY
// at it; the server stops when the process exits. A child process started by a test
// reuses its parent's server (the display is passed on in ZOR_TEST_X_DISPLAY). False when
// Xvfb could not run. For window tests, whose focus and stacking no other process may touch.
bool StartPrivateXServer();

// The same with one server for every process of this test executable (CTest runs each case
// in a process of its own, several at a time): the first process starts it, the later ones
// connect to it, and it ends a few seconds after its last client has gone. For tests that
// draw offscreen only.
bool StartSharedXServer();

// The file that names this executable's shared server ("<display number> <process id>");
// empty when the user's private folder for it is missing or not private.
std::string SharedXServerRecord();

// ":<n>" of the server, empty before it runs.
const std::string& PrivateXDisplay();

}  // namespace zor::test
