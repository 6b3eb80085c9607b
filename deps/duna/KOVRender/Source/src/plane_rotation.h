// The quarter turn of a flat slow-motion picture from its gravity angle.
#pragma once

namespace kovrender {

// 0, 90, 180 or 270 for an angle (radians) reduced modulo 2 pi (keeping its
// sign) into an open interval around that turn; 0 with an error line on a
// boundary, below -pi/4 or for a non-finite angle.
int PlaneRotationDegree(double angle);

}  // namespace kovrender
