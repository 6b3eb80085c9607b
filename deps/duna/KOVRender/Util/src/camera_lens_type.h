// Lens type codes the render set-up tells apart by name.
#pragma once

namespace kovrender {

enum CameraLensType : int {
  LensTypeUnknown = -1,
  LensTypeVeko = 30,
  LensTypeTarnVoWideAngle577 = 34,
  LensTypeTarnVoWideAngle283 = 35,
  LensTypeTarnYulS = 41,
  LensTypeVeko2 = 50,
  LensTypeVeko3 = 81,
};

}  // namespace kovrender
