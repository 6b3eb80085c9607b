#pragma once

#include <memory>
#include <string>
#include <vector>

namespace bowvoc {
class Vocabulary;
}

namespace vslam {
namespace data {
class camera_database;
class orb_params_database;
class map_database;
class bow_database;
class keyframe;
} // namespace data

namespace io {

// One map file format: save writes the whole map, load adds a stored map to the databases.
class map_database_io_base {
public:
    virtual void save(const std::string& path, const data::camera_database* cam_db,
                      const data::orb_params_database* orb_params_db, const data::map_database* map_db) = 0;
    virtual void load(const std::string& path, data::camera_database* cam_db,
                      data::orb_params_database* orb_params_db, data::map_database* map_db,
                      data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab) = 0;
    virtual ~map_database_io_base() = default;
};

// A temporary file name beside the target, for writing before the rename.
std::string temporary_path_beside(const std::string& path);

// Replaces the target by the written temporary file; on failure logs at critical level, removes
// the temporary file and returns false, leaving the old file.
bool replace_with_temporary(const std::string& temporary, const std::string& path);

// Lists in the BoW database the keyframes of the map that were not among `held_before`, those a
// load added; the keyframes it already listed stay listed once.
void add_loaded_keyframes(const data::map_database* map_db,
                          const std::vector<std::shared_ptr<data::keyframe>>& held_before, data::bow_database* bow_db);

} // namespace io
} // namespace vslam
