// A video's metadata, read from the file as a rendering-library asset.
#pragma once

#include <memory>

#include "model/meta_data/base_meta_data.h"

namespace repair {

class VideoMetaData : public BaseMetaData, public std::enable_shared_from_this<VideoMetaData> {
  Q_OBJECT

 public:
  explicit VideoMetaData(const QString& path);
  void Init() override;

 private:
  void ResolveRenderOffset();
  void ResolveLayout();
  void FitPreviewResolution();
};

}  // namespace repair
