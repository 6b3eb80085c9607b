#include "module/file_repair/run_progress.h"

#include <cstdint>

namespace repair {

int Mp4Progress(int percent, int finishedGroups, int groups) {
  const int64_t share = groups > 0 && groups <= 100 ? 100 / groups : 0;
  // In whole numbers: 0.29 × 100 in floating point truncates to 28.
  return static_cast<int>((percent + 100 * static_cast<int64_t>(finishedGroups)) * share / 100);
}

}  // namespace repair
