/*
 * Looks a stabilisation type up by its integer value in a table built on the first call, and falls
 * back to printing the number.
 */
#include "stab_type_name.h"

#include <map>

namespace kovrender {

std::string StabTypeName(zor::Stabilizer::STABTYPE type) {
  using namespace zor::Stabilizer;
  static const std::map<int, std::string> names = {
      {kStabOff, "kStabOff"},
      {kStill, "kStill"},
      {kZDirectional, "kZDirectional"},
      {kFullDirectional, "kFullDirectional"},
      {kFreeFootage, "kFreeFootage"},
      {kBulletTime, "kBulletTime"},
      {kBulletTime_Offline, "kBulletTime_Offline"},
      {kBulletTimeZDirectional, "kBulletTimeZDirectional"},
      {ZOR_RELATIVE_HORIZON_LINE_REFINE, "ZOR_RELATIVE_HORIZON_LINE_REFINE"},
      {ZOR_ABSOLUTE_HORIZON_LINE_REFINE, "ZOR_ABSOLUTE_HORIZON_LINE_REFINE"},
      {kBulletTimeVeko, "kBulletTimeVeko"},
      {kStabOffWIthGravityAdjust, "kStabOffWIthGravityAdjust"},
      {kStabHyperlapse, "kStabHyperlapse"},
      {kStabSwingMotion, "kStabSwingMotion"},
  };
  // The table is const and shared by all calls, so an unknown value is searched for without being
  // inserted; 3 ends as "Not named(3)".
  auto it = names.find(int(type));
  if (it != names.end()) return it->second;
  return "Not named(" + std::to_string(int(type)) + ")";
}

}  // namespace kovrender
