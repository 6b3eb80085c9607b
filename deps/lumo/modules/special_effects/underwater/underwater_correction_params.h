// User parameters of the underwater colour correction.
#pragma once

namespace lumo {
namespace underwater {

struct UnderWaterCorrectionParams {
  // Scales the compensation gains, the haze weight, the brightening exponent and the look's blend.
  float strength = 1.0f;
  // Splits the red compensation between green (2 - b) and blue (-1 + b), b = 2 * (balance - 0.5).
  float balance = 0.5f;
};

}  // namespace underwater
}  // namespace lumo
