// Scoped batching of the log's V and I lines.
#pragma once

namespace zor {

// While one is alive, V and I lines are written without a flush each (a scan writes tens of
// thousands): they are flushed when the last one ends, before a W or E line, and once 100 ms
// have passed since the last flush.
class LLogBatch {
 public:
  LLogBatch();
  ~LLogBatch();
  LLogBatch(const LLogBatch&) = delete;
  LLogBatch& operator=(const LLogBatch&) = delete;
};

}  // namespace zor
