// The disk cache's meta file: pretty JSON (indent 1, sorted keys) followed by its MD5.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "av_toolbox/iosource/slice_map.h"

namespace zor {

class MetaPersistentUtil {
 public:
  static bool Serialize(const std::string& path, const std::shared_ptr<SimpleSliceCache>& cache);
  static std::shared_ptr<SimpleSliceCache> Load(const std::string& path);
  // Null when nothing valid is stored; never throws.
  static std::shared_ptr<SimpleSliceCache> Deserialize(const std::string& path);
  // The JSON text of a meta file whose checksum matches, else empty.
  static std::string ReadJsonContent(const std::string& path);
  // JSON errors pass out as the JSON library's exceptions.
  static std::shared_ptr<SimpleSliceCache> ParseAll(const std::string& text);
  static std::shared_ptr<BasicMetaInfo> ParseBasicMediaInfo(const nlohmann::json& doc);
};

}  // namespace zor
