// Process-wide holder of the model-decryption keys. The keys are settings given to the
// process (six texts, empty until set); they are never logged and nothing reads them yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace teko {

class ModelDencrypt {
 public:
  static constexpr size_t kKeyCount = 6;

  static ModelDencrypt instance_;

  // Replaces the key list; at most kKeyCount keys are kept, in the order given.
  void SetKeys(const std::vector<std::string>& keys);
  const std::vector<std::string>& Keys() const { return keys_; }

 private:
  std::vector<std::string> keys_ = std::vector<std::string>(kKeyCount);
  bool flag_a_ = false;
  uint8_t byte_ = 255;
  bool flag_b_ = false;
  int32_t count_ = 2000;
};

}  // namespace teko
