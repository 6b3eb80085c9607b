#include "repair_log.h"

#include <gtest/gtest.h>

#include "mp4.h"

namespace mp4repair_test {

RepairOutcome RepairCapturingLog(const std::string& damaged, const std::string& reference, const std::string& output) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RepairOutcome o;
  {
    zor::mp4repair::Mp4 mp4;
    o.result = mp4.Repair(damaged, reference, output);
    o.share = mp4.RecoveredShare();
  }
  o.log = testing::internal::GetCapturedStdout();
  o.log += testing::internal::GetCapturedStderr();
  return o;
}

}  // namespace mp4repair_test
