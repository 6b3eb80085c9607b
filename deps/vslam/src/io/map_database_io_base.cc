#include "io/map_database_io_base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <spdlog/spdlog.h>

namespace vslam {
namespace io {

std::string temporary_path_beside(const std::string& path) {
    return path + ".tmp" + std::to_string(::getpid());
}

bool replace_with_temporary(const std::string& temporary, const std::string& path) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        spdlog::critical("cannot replace the file at {}: {}", path, std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace io
} // namespace vslam
