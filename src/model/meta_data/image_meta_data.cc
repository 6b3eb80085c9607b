/*
 * Builds photo metadata, replacing the base's Video default with Photo.
 */
#include "model/meta_data/image_meta_data.h"

namespace repair {

ImageMetaData::ImageMetaData(const QString& path) : BaseMetaData(path) { mediaType_ = MediaType::Photo; }

}  // namespace repair
