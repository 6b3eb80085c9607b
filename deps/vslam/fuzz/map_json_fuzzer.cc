// The map's JSON readers on arbitrary text: the camera records of "cameras" and the
// pose, keypoint and descriptor converters of "rot_cw", "trans_cw", "keypts" and
// "descs", each written back and read again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "data/camera_database.h"
#include "data/map_json_converters.h"

namespace {

template <typename Read>
void try_read(Read read) {
    try {
        read();
    } catch (const std::exception&) {
        // Refused input: a clear error is the expected answer.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) {
        return 0;
    }
    const auto json = nlohmann::json::parse(reinterpret_cast<const char*>(data),
                                            reinterpret_cast<const char*>(data) + size, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return 0;
    }
    using namespace vslam::data;
    if (json.contains("cameras")) {
        camera_database cameras;
        try_read([&] { cameras.from_json(json["cameras"]); });
        const auto written = cameras.to_json();
        camera_database again;
        again.from_json(written);
    }
    if (json.contains("rot_cw")) {
        try_read([&] { convert_rotation_to_json(convert_json_to_rotation(json["rot_cw"])); });
    }
    if (json.contains("trans_cw")) {
        try_read([&] { convert_translation_to_json(convert_json_to_translation(json["trans_cw"])); });
    }
    if (json.contains("keypts")) {
        try_read([&] { convert_json_to_keypoints(convert_keypoints_to_json(convert_json_to_keypoints(json["keypts"]))); });
    }
    if (json.contains("descs")) {
        try_read([&] { convert_json_to_descriptors(convert_descriptors_to_json(convert_json_to_descriptors(json["descs"]))); });
    }
    return 0;
}
