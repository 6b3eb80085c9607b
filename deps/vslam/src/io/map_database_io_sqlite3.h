#pragma once

#include "io/map_database_io_base.h"

struct sqlite3;

namespace vslam {
namespace io {

// The map as one SQLite file of the tables "stats", "cameras", "keyframes", "landmarks" and
// "associations"; the ORB settings the keyframes name must be registered before a load.
class map_database_io_sqlite3 : public map_database_io_base {
public:
    // Writes a copy beside the path and renames it; other tables of an existing file are kept.
    void save(const std::string& path, const data::camera_database* cam_db,
              const data::orb_params_database* orb_params_db, const data::map_database* map_db) override;
    // Opens read-only. The file is read into scratch databases first; a bad file throws
    // std::runtime_error and changes nothing, a failed SQLite step logs and changes nothing.
    void load(const std::string& path, data::camera_database* cam_db, data::orb_params_database* orb_params_db,
              data::map_database* map_db, data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab) override;

    bool save_stats(sqlite3* db, const data::map_database* map_db) const;
    bool load_stats(sqlite3* db, data::map_database* map_db) const;
};

} // namespace io
} // namespace vslam
