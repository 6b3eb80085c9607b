// The SLAM configuration on arbitrary YAML: the configuration, the ORB settings of "Feature" and
// the mask rectangles of "Preprocessing".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "config.h"
#include "feature/orb_params.h"
#include "util/mask_rectangles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) {
        return 0;
    }
    try {
        const YAML::Node root = YAML::Load(std::string(reinterpret_cast<const char*>(data), size));
        vslam::config cfg(root, "fuzz.yaml");
        vslam::feature::orb_params orb_params(root["Feature"]);
        vslam::util::get_rectangles(root["Preprocessing"]["mask_rectangles"]);
    }
    catch (const std::exception&) {
        // Refused input: a clear error is the expected answer.
    }
    return 0;
}
