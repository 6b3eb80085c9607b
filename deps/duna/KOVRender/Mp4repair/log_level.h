// Quiets FFmpeg's process-wide log for one scope and restores the level after it.
#pragma once

namespace zor {
namespace mp4repair {

class ScopedAvLogLevel {
 public:
  explicit ScopedAvLogLevel(int level);
  ~ScopedAvLogLevel();
  ScopedAvLogLevel(const ScopedAvLogLevel&) = delete;
  ScopedAvLogLevel& operator=(const ScopedAvLogLevel&) = delete;

 private:
  int previous_;
};

}  // namespace mp4repair
}  // namespace zor
