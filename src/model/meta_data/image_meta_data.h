// A photo's metadata: only the file's identity.
#pragma once

#include <memory>

#include "model/meta_data/base_meta_data.h"

namespace repair {

class ImageMetaData : public BaseMetaData, public std::enable_shared_from_this<ImageMetaData> {
  Q_OBJECT

 public:
  explicit ImageMetaData(const QString& path);
  void Init() override {}
};

}  // namespace repair
