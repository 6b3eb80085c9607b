/*
 * Helpers for map files: a finished temporary file takes the target's place by a rename, and
 * keyframes new since a snapshot go into the BoW database.
 */
#include "io/map_database_io_base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/keyframe.h"
#include "data/map_database.h"

namespace vslam {
namespace io {

// The same directory keeps the rename within one file system; the process id separates concurrent
// processes.
std::string temporary_path_beside(const std::string& path) {
    return path + ".tmp" + std::to_string(::getpid());
}

bool replace_with_temporary(const std::string& temporary, const std::string& path) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Logged before the removal, which could overwrite errno.
        spdlog::critical("cannot replace the file at {}: {}", path, std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void add_loaded_keyframes(const data::map_database* map_db,
                          const std::vector<std::shared_ptr<data::keyframe>>& held_before, data::bow_database* bow_db) {
    // Compares pointers, not keyframe ids.
    const std::set<std::shared_ptr<data::keyframe>> listed(held_before.begin(), held_before.end());
    for (const auto& keyfrm : map_db->get_all_keyframes()) {
        if (!listed.count(keyfrm)) {
            bow_db->add_keyframe(keyfrm);
        }
    }
}

} // namespace io
} // namespace vslam
