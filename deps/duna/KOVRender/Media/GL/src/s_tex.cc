/*
 * Deletes the owned GL name on destruction, which needs a current context unless the name is
 * already 0.
 */
#include "s_tex.h"

#include "Gfx/private/gl/gfxLoader.h"
#include "llog.h"

namespace kovrender {

STex::~STex() {
  if (api_ == OPENGL) {
    if (nativeId_ != 0) {
      glDeleteTextures(1, &nativeId_);
      nativeId_ = 0;
    }
  } else if (api_ == OTHER) {
    CHECK(nativeId_ == 0);
  } else {
    CHECK(false) << "TODO: support this api";
  }
}

}  // namespace kovrender
