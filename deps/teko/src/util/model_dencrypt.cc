/*
 * Defines the shared instance and replaces its key list as a whole, so a shorter list leaves no
 * earlier key behind.
 */
#include "model_dencrypt.h"

namespace teko {

ModelDencrypt ModelDencrypt::instance_;

void ModelDencrypt::SetKeys(const std::vector<std::string>& keys) {
  keys_.assign(kKeyCount, std::string());
  for (size_t i = 0; i < keys.size() && i < kKeyCount; ++i) keys_[i] = keys[i];
}

}  // namespace teko
