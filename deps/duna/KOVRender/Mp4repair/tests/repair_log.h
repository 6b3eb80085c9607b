// One repair run by a fresh engine, with what it logged captured.
#pragma once

#include <string>

namespace mp4repair_test {

struct RepairOutcome {
  int result = -1;
  std::string log;  // standard output, then standard error
  double share = 0;  // the engine's recovered share after the repair
};

RepairOutcome RepairCapturingLog(const std::string& damaged, const std::string& reference, const std::string& output);

}  // namespace mp4repair_test
