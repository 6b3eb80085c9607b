#include "util/frame_ratio.h"

#include <QtGlobal>
#include <cmath>

#include "llog.h"

namespace repair {

namespace {

struct Row {
  int w, h;
  const char* key;  // nullptr: no key
};

// Indexed by type 0..18.
const Row kTable[] = {
    {16, 9, nullptr},     {1, 1, "1_1"},         {1, 2, "1_2"},       {9, 16, "9_16"},
    {2, 1, "2_1"},        {235, 100, "235_100"}, {4, 3, "4_3"},       {3, 4, "3_4"},
    {16, 9, "16_9"},      {2916, 1080, "XPAN"},  {3, 2, "3_2"},       {3552, 5312, "2_3"},
    {5312, 3552, "3_2"},  {1440, 1800, "4_5"},   {5472, 2328, nullptr}, {2328, 5472, nullptr},
    {2752, 1530, nullptr}, {1088, 2936, "10_27"}, {2936, 1088, "27_10"},
};

bool InTable(AspectRatioType type) { return type >= 0 && type <= 18; }

// Qt's fuzzy comparison; false for infinities and NaN.
bool Equal(double r, double c) { return std::fabs(r - c) * 1e12 <= std::min(std::fabs(r), std::fabs(c)); }
bool Near(double r, double c) { return std::fabs(r - c) < 0.01; }

}  // namespace

std::pair<int, int> ZorvaAspectRatio::GetAspectRatio(AspectRatioType type) {
  if (!InTable(type)) return {16, 9};
  return {kTable[type].w, kTable[type].h};
}

AspectRatioType ZorvaAspectRatio::GetAspectRatioType(int width, int height) {
  return Ratio2Type(static_cast<double>(width) / static_cast<double>(height));
}

AspectRatioType ZorvaAspectRatio::Ratio2Type(double r) {
  if (Equal(r, 1.0)) return AspectRatio1_1;
  if (Equal(r, 0.5)) return AspectRatio1_2;
  if (Near(r, 0.5625)) return AspectRatio9_16;
  if (Equal(r, 2.0)) return AspectRatio2_1;
  if (Near(r, 2.35)) return AspectRatio235_100;
  if (Equal(r, 1.3333333333333333)) return AspectRatio4_3;
  if (Equal(r, 1.7777777777777777)) return AspectRatio16_9;
  if (Equal(r, 1.7647058823529411)) return AspectRatio16_9;
  if (Equal(r, 0.75)) return AspectRatio3_4;
  if (Equal(r, 2.7)) return AspectRatioXPAN;
  if (Equal(r, 2.7093333333333334)) return AspectRatioXPAN;
  if (Equal(r, 0.37057220708446864)) return AspectRatio10_27;
  if (Equal(r, 2.698529411764706)) return AspectRatio27_10;
  if (Equal(r, 0.6686746987951807)) return AspectRatio2_3Photo;
  if (Equal(r, 1.4954954954954955)) return AspectRatio3_2Photo;
  if (Equal(r, 0.8)) return AspectRatio4_5;
  if (Equal(r, 0.42543859649122806)) return AspectRatio2328_5472;
  if (Equal(r, 1.7986928104575164)) return AspectRatio2752_1530;
  LOG(3) << "failed to get correct aspect ratio type from : " << r;
  return AspectRatioUnknown;
}

QString ZorvaAspectRatio::ToString(AspectRatioType type) {
  if (!InTable(type) || kTable[type].key == nullptr) return QString();
  return QString::fromLatin1(kTable[type].key);
}

AspectRatioType ZorvaAspectRatio::ToWideRatio(AspectRatioType type) {
  switch (type) {
    case AspectRatio1_2: return AspectRatio2_1;
    case AspectRatio9_16: return AspectRatio16_9;
    case AspectRatio3_4: return AspectRatio4_3;
    case AspectRatio2_3Photo: return AspectRatio3_2Photo;
    default: return type;
  }
}

}  // namespace repair
