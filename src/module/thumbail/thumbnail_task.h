// One cover to render for a list entry.
#pragma once

#include <QString>
#include <memory>
#include <string>

namespace repair {

class BaseRepairUnit;

struct ThumbnailTask {
  QString thumbnail_id;
  std::string cover_path;  // UTF-8
  int width = 720;
  int height = 720;
  int kind = 1;  // 1 cover of a damaged source file, 2 cover of a repaired result
  std::shared_ptr<BaseRepairUnit> unit;
};

}  // namespace repair
