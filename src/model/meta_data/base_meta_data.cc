/*
 * Takes file name and folder from the path once, at construction, and recognises a Norv by
 * comparing camera pointers.
 */
#include "model/meta_data/base_meta_data.h"

#include "util/path_util.h"
#include "zorva_camera.h"

namespace repair {

BaseMetaData::BaseMetaData(const QString& path)
    : filePath_(path), fileName_(PathUtil::GetFileName(path)), folder_(PathUtil::GetDirPath(path)) {}

bool BaseMetaData::IsOstraSeries() const { return camera_ == kovrender::ZorvaCamera::Norv; }

}  // namespace repair
