// Platform data of a Qt GL engine: the context new offscreen contexts share
// objects with, and the bridge of an on-screen view. Both null in this system.
#pragma once

#include "Core/RefCounted.h"

class QOpenGLContext;

namespace Torvik {
namespace _priv {

class glQtBridge;

class platformDataBase : public RefCounted {};

class glQtPlatformData : public platformDataBase {
 public:
  QOpenGLContext* shareContext = nullptr;
  glQtBridge* bridge = nullptr;
};

}  // namespace _priv
}  // namespace Torvik
