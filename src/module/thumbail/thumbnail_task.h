// One cover to render for a list entry.
#pragma once

#include <QString>
#include <memory>
#include <string>

namespace repair {

class BaseMetaData;
class BaseRepairUnit;

struct ThumbnailTask {
  QString thumbnailId;
  std::string outputPath;  // UTF-8; its extension chooses a photo cover's format
  int width = 720;         // the larger of width and height is the short side; 0 means 720
  int height = 720;
  int coverType = 1;  // 1 cover of the entry as added, 2 cover of the repaired result
  std::shared_ptr<BaseRepairUnit> unit;
  // The entry's metadata as AddTask found it on the caller's thread.
  std::shared_ptr<BaseMetaData> meta;
  std::shared_ptr<BaseMetaData> secondMeta;
};

}  // namespace repair
