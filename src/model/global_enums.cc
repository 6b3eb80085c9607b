/*
 * Adds a phase's code to its group's offset: 200 and 2 give VSlamRunSlamFailed.
 */
#include "model/global_enums.h"

namespace repair {

RepairError PhaseError(RepairError offset, int phaseCode) {
  if (phaseCode == 0) return RepairError::NoError;
  return static_cast<RepairError>(static_cast<int32_t>(offset) + phaseCode);
}

}  // namespace repair
