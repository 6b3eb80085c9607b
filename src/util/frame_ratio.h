// Aspect-ratio types of the application: ratio, recognition, key text,
// landscape counterpart.
#pragma once

#include <QString>
#include <utility>

namespace repair {

enum AspectRatioType : int {
  AspectRatioUnknown = 0,
  AspectRatio1_1 = 1,
  AspectRatio1_2 = 2,
  AspectRatio9_16 = 3,
  AspectRatio2_1 = 4,
  AspectRatio235_100 = 5,
  AspectRatio4_3 = 6,
  AspectRatio3_4 = 7,
  AspectRatio16_9 = 8,
  AspectRatioXPAN = 9,
  AspectRatio3_2 = 10,
  AspectRatio2_3Photo = 11,
  AspectRatio3_2Photo = 12,
  AspectRatio4_5 = 13,
  AspectRatio5472_2328 = 14,
  AspectRatio2328_5472 = 15,
  AspectRatio2752_1530 = 16,
  AspectRatio10_27 = 17,
  AspectRatio27_10 = 18,
};

class ZorvaAspectRatio {
 public:
  static std::pair<int, int> GetAspectRatio(AspectRatioType type);
  static AspectRatioType GetAspectRatioType(int width, int height);
  static AspectRatioType Ratio2Type(double ratio);
  static QString ToString(AspectRatioType type);  // null for types without key
  static AspectRatioType ToWideRatio(AspectRatioType type);
};

}  // namespace repair
