// Lets the engine draw into an on-screen Qt view: the host owns the GL
// context and the surface; the bridge owns two colour framebuffers. The back
// one is drawn and committed, the front one holds the last committed frame.
// The bridge never makes a context, a surface or listeners of its own.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;
class QSurface;

namespace Torvik {
namespace _priv {

class glQtBridge {
 public:
  struct DisplayParam {
    int32_t redBits = 8;
    int32_t greenBits = 8;
    int32_t blueBits = 8;
    int32_t alphaBits = 8;
    int32_t depthBits = 0;
    int32_t stencilBits = 0;
    // 0 when fewer than 2 samples are asked.
    int32_t samples = 0;
    int32_t majorVersion = 3;
    int32_t minorVersion = 3;
  };

  struct FBO {
    uint32_t texture = 0;
    uint32_t depthRenderbuffer = 0;
    uint32_t msaaColorRenderbuffer = 0;
    uint32_t framebuffer = 0;
    uint32_t resolveFramebuffer = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;
    bool presentable = false;
  };

  // Told after each commit, on the committing thread.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void onFrameCommitted() = 0;
  };

  bool isGLInited();
  bool createDisplay(const DisplayParam& param);
  void createFBO(const DisplayParam& param, int32_t width, int32_t height, FBO& fbo);
  // The context must be current; takes no lock.
  void destroyDisplay();
  // The front keeps its picture, scaled; the back starts empty.
  void recreateFrameBuffer(int32_t width, int32_t height);
  void makeCurrent();
  void bindDefaultFrameBuffer(uint32_t target);
  void getFrameBufferSize(int32_t& width, int32_t& height, double& ratio);
  // Resolves the back buffer when multisampled, flips the index, tells the listeners.
  void commitFrame();

  const FBO& fbo(int32_t index) const { return this->fbos_[index]; }
  int32_t currentIndex() {
    std::lock_guard<std::mutex> lock(this->frameMutex_);
    return this->currentIndex_;
  }

  // Set by the host.
  const void* glReadyMarker_ = nullptr;
  QOpenGLContext* context_ = nullptr;
  QSurface* surface_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  double devicePixelRatio_ = 1.0;
  std::mutex listenerMutex_;
  std::list<Listener*> listeners_;

 private:
  void deleteFBO(const FBO& fbo);

  DisplayParam param_;
  std::mutex frameMutex_;
  FBO fbos_[2];
  int32_t currentIndex_ = 0;
  QOpenGLFunctions_3_3_Core* gl = nullptr;
};

}  // namespace _priv
}  // namespace Torvik
