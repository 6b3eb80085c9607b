#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vslam {
namespace camera {
class base;
}
namespace feature {
class orb_params;
}

namespace data {

using camera_lookup_t = std::function<const camera::base*(const std::string&)>;
using orb_params_lookup_t = std::function<const feature::orb_params*(const std::string&)>;

// Checks a stored map's keyframes and landmarks objects completely: names, every member and its
// type, lengths against "n_keypts", known cameras and ORB settings, and ids that refer to records of
// the file. Throws std::runtime_error naming the record and member; changes nothing.
void validate_map_json(const nlohmann::json& json_keyfrms, const nlohmann::json& json_landmarks,
                       const camera_lookup_t& find_camera, const orb_params_lookup_t& find_orb_params);

// A record's decimal id; another text throws std::runtime_error.
unsigned int map_record_id(const std::string& name);

} // namespace data
} // namespace vslam

namespace vslam {
namespace data {

// Stored ids must lie below the stored counters, and the counters added to the database's must stay
// within 32 bits, so that a loaded map never replaces records of the map it joins.
void validate_map_ids(const std::vector<unsigned int>& keyfrm_ids, const std::vector<unsigned int>& lm_ids,
                      uint64_t stored_keyfrm_next_id, uint64_t stored_lm_next_id, unsigned int keyfrm_next_id,
                      unsigned int lm_next_id);

// Spanning children by keyframe id must never lead back to a keyframe, or a walk down the spanning
// tree would not end. Throws std::runtime_error naming a keyframe of the cycle.
void validate_spanning_children(const std::map<unsigned int, std::vector<unsigned int>>& children);

// The record ids of a keyframes or landmarks object.
std::vector<unsigned int> map_record_ids(const nlohmann::json& records);

} // namespace data
} // namespace vslam
