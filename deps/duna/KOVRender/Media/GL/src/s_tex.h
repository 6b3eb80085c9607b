// The owning handle of one native GL texture name.
#pragma once

#include <cstdint>

#include "Gfx/GfxTypes.h"

namespace kovrender {

class STex {
 public:
  enum API : int32_t { OPENGL = 0, OTHER = 1 };  // OTHER: released before the handle goes

  STex(uint32_t nativeId, Torvik::TextureType::Code type, API api = OPENGL)
      : nativeId_(nativeId), type_(type), api_(api) {}
  virtual ~STex();
  STex(const STex&) = delete;
  STex& operator=(const STex&) = delete;

  uint32_t NativeId() const { return nativeId_; }
  // Gives up the name without deleting it.
  uint32_t ReleaseNativeId() {
    const uint32_t id = nativeId_;
    nativeId_ = 0;
    return id;
  }
  Torvik::TextureType::Code TextureType() const { return type_; }

 protected:
  uint32_t nativeId_;
  Torvik::TextureType::Code type_;
  API api_;
};

}  // namespace kovrender
