#pragma once

#include "io/map_database_io_base.h"

namespace vslam {
namespace io {

// The map as one MessagePack document of "cameras", "orb_params", "keyframes", "landmarks" and the
// two id counters.
class map_database_io_msgpack : public map_database_io_base {
public:
    // Writes beside the path and renames; a failure is logged at critical level and keeps the old file.
    void save(const std::string& path, const data::camera_database* cam_db,
              const data::orb_params_database* orb_params_db, const data::map_database* map_db) override;
    // The whole file is checked before anything is registered; a bad file throws and changes nothing.
    void load(const std::string& path, data::camera_database* cam_db, data::orb_params_database* orb_params_db,
              data::map_database* map_db, data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab) override;
};

} // namespace io
} // namespace vslam
