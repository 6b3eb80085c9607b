// Result codes of the inference runtime.
#pragma once

namespace MNN {

enum ErrorCode {
  NO_ERROR = 0,
  OUT_OF_MEMORY = 1,
  NOT_SUPPORT = 2,
  COMPUTE_SIZE_ERROR = 3,
  NO_EXECUTION = 4,
  INVALID_VALUE = 5,
};

}  // namespace MNN
