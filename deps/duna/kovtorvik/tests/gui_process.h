// A benchmark's GUI process: a private X server, and a QGuiApplication on the
// xcb platform with both engine set-up stages for the life of the object.
#pragma once

#include <memory>

class QGuiApplication;

namespace Torvik {
namespace test {

class GuiProcess {
 public:
  // Says on standard error when the X server could not be started.
  GuiProcess(int& argc, char** argv);
  ~GuiProcess();
  GuiProcess(const GuiProcess&) = delete;
  GuiProcess& operator=(const GuiProcess&) = delete;
  bool ok() const { return app_ != nullptr; }

 private:
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace test
}  // namespace Torvik
