// Every test process runs with HOME, XDG_* and TMPDIR in a fresh folder of
// its own and with a QCoreApplication, set up before the first test.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QCoreApplication;

namespace repair::test {

// Makes the application object of the test process (default: a
// QCoreApplication). Set during static initialisation, before the first test.
using ApplicationFactory = QCoreApplication* (*)(int& argc, char** argv);
void SetApplicationFactory(ApplicationFactory factory);

// The folder HOME points at.
const QString& TestHome();

// A fresh empty folder below the test home.
QString NewFolder(const QString& name);

// Writes a file of the given size with varied bytes; false on failure.
bool WriteBytes(const QString& path, int64_t size, uint32_t seed = 1);

// Delivers the thread's events until done() holds or ms pass; done()'s last answer. Between
// rounds it sleeps a little, so the wait leaves the processor to the work it waits for.
bool WaitForEvents(const std::function<bool()>& done, int ms);

// Runs `body` in a forked child in which no new thread can be made (an address-space cap and a
// default stack size that no stack left by the parent's threads has), but for `spare` threads on
// the stacks of threads the child ran before; the child's exit code, or 128 and the signal that
// ended it.
int InChildWithoutNewThreads(const std::function<int()>& body, int spare = 0);

}  // namespace repair::test
