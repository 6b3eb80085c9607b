/*
 * Checks a stored map before it is decoded, and throws a std::runtime_error at the first problem.
 * validate_map_json goes through the keyframe records first, because its later walks over parents
 * and children read members without testing them again; landmark records come last. The other
 * public functions deal with ids: map_record_id turns a key into a number, map_record_ids does so
 * for a whole object, and validate_map_ids compares such lists with the id counters. Nothing is
 * kept between calls, and the JSON is not changed.
 */
#include "data/map_json_validation.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "camera/base.h"
#include "feature/orb_params.h"

namespace vslam {
namespace data {

namespace {

// Being noreturn, it lets the helpers use a value straight after their test, with no other exit to
// handle.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
    throw std::runtime_error("map file: " + where + ": " + what);
}

// Returns a reference into the record, so it is valid only while the record lives and is not
// modified.
const nlohmann::json& member(const nlohmann::json& record, const std::string& where, const char* key) {
    const auto it = record.find(key);
    if (it == record.end()) {
        refuse(where, std::string("member \"") + key + "\" is missing");
    }
    return *it;
}

// The type is tested first, because get<double>() on a string would throw the library's own error,
// without the name of the record.
double finite_number(const nlohmann::json& value, const std::string& where, const std::string& what) {
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
        refuse(where, what + " is not a finite number");
    }
    return value.get<double>();
}

// A number the record keeps as a float: finite once narrowed.
void finite_float(const nlohmann::json& value, const std::string& where, const std::string& what) {
    // A value such as 1e39 is finite as a double but lies beyond the largest float, about 3.4e38,
    // and is refused here.
    if (!(std::abs(finite_number(value, where, what)) <= std::numeric_limits<float>::max())) {
        refuse(where, what + " is not a finite number");
    }
}

// Accepts integers from low to high, both included; 3.0 is refused because it is stored as a
// floating-point number.
int64_t integer_in(const nlohmann::json& value, int64_t low, int64_t high, const std::string& where,
                   const std::string& what) {
    if (!value.is_number_integer()) {
        refuse(where, what + " is not an integer");
    }
    // A large unsigned value could turn negative when cast to int64_t, so anything above high is
    // replaced by high + 1, which the range test then refuses. For this, high must be below the
    // largest int64_t.
    const int64_t v = value.is_number_unsigned()
                          ? (value.get<uint64_t>() > static_cast<uint64_t>(high) ? high + 1
                                                                                  : static_cast<int64_t>(value.get<uint64_t>()))
                          : value.get<int64_t>();
    if (v < low || v > high) {
        refuse(where, what + " is out of range: " + value.dump());
    }
    return v;
}

const nlohmann::json& array_of(const nlohmann::json& value, size_t size, const std::string& where,
                               const std::string& what) {
    if (!value.is_array() || value.size() != size) {
        refuse(where, what + " must be an array of " + std::to_string(size));
    }
    return value;
}

const nlohmann::json& array_member(const nlohmann::json& record, const std::string& where, const char* key) {
    const auto& value = member(record, where, key);
    if (!value.is_array()) {
        refuse(where, std::string("member \"") + key + "\" is not an array");
    }
    return value;
}

const std::string& string_member(const nlohmann::json& record, const std::string& where, const char* key) {
    const auto& value = member(record, where, key);
    if (!value.is_string()) {
        refuse(where, std::string("member \"") + key + "\" is not a string");
    }
    return value.get_ref<const std::string&>();
}

// Kept as a signed 64-bit value so that it can be compared with -1 and with the full unsigned
// range without wrapping.
constexpr int64_t uint32_max = std::numeric_limits<uint32_t>::max();
constexpr int64_t int32_min = std::numeric_limits<int32_t>::min();

// Looks the id up as decimal text. This is exact because map_record_id refuses leading zeros, so
// keyframe 7 can be stored under "7" and no other key.
void refers_to_keyframe(const nlohmann::json& json_keyfrms, int64_t id, const std::string& where,
                        const char* key) {
    if (!json_keyfrms.contains(std::to_string(id))) {
        refuse(where, std::string("member \"") + key + "\" names keyframe " + std::to_string(id) +
                          ", which the file does not hold");
    }
}

// Checks one keyframe record on its own, plus whether the keyframes it names exist. Members it
// does not know are ignored. Cycles cannot be seen from a single record, so validate_map_json
// looks for those afterwards.
void validate_keyframe(const nlohmann::json& json_keyfrms, const std::string& where, const nlohmann::json& record,
                       const camera_lookup_t& find_camera, const orb_params_lookup_t& find_orb_params) {
    if (!record.is_object()) {
        refuse(where, "the record is not an object");
    }
    finite_number(member(record, where, "ts"), where, "\"ts\"");
    // The lookup has to return null for an unknown name. The camera found is used again below,
    // where its setup type decides which lengths are allowed.
    const auto* cam = find_camera(string_member(record, where, "cam"));
    if (!cam) {
        refuse(where, "member \"cam\" names an unknown camera: " + record["cam"].get<std::string>());
    }
    const auto* orb = find_orb_params(string_member(record, where, "orb_params"));
    if (!orb) {
        refuse(where, "member \"orb_params\" names unknown ORB settings: " + record["orb_params"].get<std::string>());
    }
    const auto& rot = array_of(member(record, where, "rot_cw"), 4, where, "\"rot_cw\"");
    double norm = 0.0;
    for (const auto& v : rot) {
        const double c = finite_number(v, where, "\"rot_cw\"");
        norm += c * c;
    }
    // The sum of squares becomes a length here, which may differ from 1 by up to 0.01. [0, 0, 0,
    // 1.02] is refused. The converter does not normalise, so this bound also limits how far the
    // decoded matrix can be from a rotation.
    if (std::abs(std::sqrt(norm) - 1.0) > 1e-2) {
        refuse(where, "\"rot_cw\" is not a unit quaternion");
    }
    for (const auto& v : array_of(member(record, where, "trans_cw"), 3, where, "\"trans_cw\"")) {
        finite_number(v, where, "\"trans_cw\"");
    }
    // This count fixes the length of the per-keypoint lists below; entry i in each of them belongs
    // to keypoint i.
    const auto num_keypts = static_cast<size_t>(integer_in(member(record, where, "n_keypts"), 0, uint32_max, where,
                                                           "\"n_keypts\""));
    for (const auto& keypt : array_of(member(record, where, "undist_keypts"), num_keypts, where, "\"undist_keypts\"")) {
        if (!keypt.is_object()) {
            refuse(where, "a keypoint is not an object");
        }
        for (const auto& v : array_of(member(keypt, where, "pt"), 2, where, "keypoint \"pt\"")) {
            finite_float(v, where, "keypoint \"pt\"");
        }
        finite_float(member(keypt, where, "ang"), where, "keypoint \"ang\"");
        // The octave must be a level of the named ORB settings: with 8 levels, 0 to 7 pass.
        integer_in(member(keypt, where, "oct"), 0, static_cast<int64_t>(orb->num_levels_) - 1, where,
                   "keypoint \"oct\"");
    }
    const bool monocular = cam->setup_type_ == camera::setup_type_t::Monocular;
    for (const char* key : {"x_rights", "depths"}) {
        const auto& values = array_member(record, where, key);
        // A monocular setup may leave these two lists empty, but a list that is partly filled is
        // refused for every setup.
        if (values.size() != num_keypts && !(monocular && values.empty())) {
            refuse(where, std::string("member \"") + key + "\" must hold " + std::to_string(num_keypts) + " values");
        }
        for (const auto& v : values) {
            finite_float(v, where, key);
        }
    }
    for (const auto& row : array_of(member(record, where, "descs"), num_keypts, where, "\"descs\"")) {
        for (const auto& word : array_of(row, 8, where, "a descriptor row")) {
            integer_in(word, 0, uint32_max, where, "a descriptor word");
        }
    }
    for (const auto& lm_id : array_of(member(record, where, "lm_ids"), num_keypts, where, "\"lm_ids\"")) {
        // The range takes in both signed and unsigned spellings of "no landmark", -1 and
        // 4294967295. Whether the landmark exists is not checked, and connect_landmarks skips one
        // that is absent.
        integer_in(lm_id, int32_min, uint32_max, where, "a landmark id");
    }
    const int64_t parent = integer_in(member(record, where, "span_parent"), -1, uint32_max, where, "\"span_parent\"");
    // Both values that mean "no parent" are exempt from the lookup, matching is_no_parent in the
    // loader.
    if (parent != -1 && parent != uint32_max) {
        refers_to_keyframe(json_keyfrms, parent, where, "span_parent");
    }
    for (const char* key : {"span_children", "loop_edges"}) {
        for (const auto& id : array_member(record, where, key)) {
            refers_to_keyframe(json_keyfrms, integer_in(id, 0, uint32_max, where, key), where, key);
        }
    }
}

// The reference keyframe must be in the file, because the loader hands the landmark a pointer to
// it. The first keyframe is stored as a plain id, so its range is enough.
void validate_landmark(const nlohmann::json& json_keyfrms, const std::string& where, const nlohmann::json& record) {
    if (!record.is_object()) {
        refuse(where, "the record is not an object");
    }
    integer_in(member(record, where, "1st_keyfrm"), int32_min, uint32_max, where, "\"1st_keyfrm\"");
    for (const auto& v : array_of(member(record, where, "pos_w"), 3, where, "\"pos_w\"")) {
        finite_number(v, where, "\"pos_w\"");
    }
    refers_to_keyframe(json_keyfrms,
                       integer_in(member(record, where, "ref_keyfrm"), 0, uint32_max, where, "\"ref_keyfrm\""),
                       where, "ref_keyfrm");
    integer_in(member(record, where, "n_vis"), 0, uint32_max, where, "\"n_vis\"");
    integer_in(member(record, where, "n_fnd"), 0, uint32_max, where, "\"n_fnd\"");
}

} // namespace

// Accepts just the canonical decimal form of a 32-bit id, so two different keys can't give the
// same number. "0" passes, while "", "07" and "4294967296" are refused. Length and digits are
// tested before std::stoull runs, which keeps it from throwing an error of its own.
unsigned int map_record_id(const std::string& name) {
    if (name.empty() || name.size() > 10 || name.find_first_not_of("0123456789") != std::string::npos ||
        (name.size() > 1 && name[0] == '0') || std::stoull(name) > static_cast<uint64_t>(uint32_max)) {
        throw std::runtime_error("map file: \"" + name + "\" is not a record id");
    }
    return static_cast<unsigned int>(std::stoul(name));
}

void validate_map_json(const nlohmann::json& json_keyfrms, const nlohmann::json& json_landmarks,
                       const camera_lookup_t& find_camera, const orb_params_lookup_t& find_orb_params) {
    if (!json_keyfrms.is_object() || !json_landmarks.is_object()) {
        throw std::runtime_error("map file: \"keyframes\" and \"landmarks\" must be objects");
    }
    for (const auto& item : json_keyfrms.items()) {
        map_record_id(item.key());
        validate_keyframe(json_keyfrms, "keyframe " + item.key(), item.value(), find_camera, find_orb_params);
    }
    // A spanning parent chain must end in a root: a cycle would never resolve.
    std::map<int64_t, int64_t> parents;
    for (const auto& item : json_keyfrms.items()) {
        // operator[] on a const json needs the key to exist, which the loop above has established.
        const int64_t parent = item.value()["span_parent"].get<int64_t>();
        if (parent != -1 && parent != uint32_max) {
            // Roots get no entry, so a walk up the parents ends at the first id missing from this
            // map.
            parents[map_record_id(item.key())] = parent;
        }
    }
    std::map<int64_t, bool> ends_in_root;
    for (const auto& entry : parents) {
        std::map<int64_t, bool> on_path;
        int64_t id = entry.first;
        // Climbs until it meets a root or a keyframe already known to lead to one, so shared
        // stretches are not walked again. With 2 under 1 and 3 under 2, the walk from 2 stops at
        // 1, and the walk from 3 stops at once on reaching 2. With 4 and 5 as each other's parent,
        // the walk from 4 returns to 4 and is refused.
        while (parents.count(id) && !ends_in_root.count(id)) {
            if (on_path[id]) {
                refuse("keyframe " + std::to_string(entry.first), "the spanning parents form a cycle");
            }
            on_path[id] = true;
            id = parents[id];
        }
        for (const auto& visited : on_path) {
            ends_in_root[visited.first] = true;
        }
    }
    std::map<unsigned int, std::vector<unsigned int>> children;
    for (const auto& item : json_keyfrms.items()) {
        // Creates an entry even for a keyframe without children, so that each one serves as a
        // starting point.
        auto& ids = children[map_record_id(item.key())];
        for (const auto& child : item.value()["span_children"]) {
            ids.push_back(child.get<unsigned int>());
        }
    }
    validate_spanning_children(children);
    for (const auto& item : json_landmarks.items()) {
        map_record_id(item.key());
        validate_landmark(json_keyfrms, "landmark " + item.key(), item.value());
    }
}

} // namespace data
} // namespace vslam

namespace vslam {
namespace data {

// Makes sure that stored ids can be shifted into the map's range. With a stored counter of 50 and
// a current one of 100, ids 0 to 49 are allowed and land on 100 to 149. An id of 50 is refused,
// since the next keyframe or landmark made after loading could otherwise be given the same number.
void validate_map_ids(const std::vector<unsigned int>& keyfrm_ids, const std::vector<unsigned int>& lm_ids,
                      uint64_t stored_keyfrm_next_id, uint64_t stored_lm_next_id, unsigned int keyfrm_next_id,
                      unsigned int lm_next_id) {
    const auto check = [](const std::vector<unsigned int>& ids, uint64_t stored_next, unsigned int next,
                          const char* what) {
        if (stored_next + next > static_cast<uint64_t>(uint32_max)) {
            throw std::runtime_error(std::string("map file: the ") + what + " counter overflows the map's ids");
        }
        for (const unsigned int id : ids) {
            if (id >= stored_next) {
                throw std::runtime_error(std::string("map file: ") + what + " " + std::to_string(id) +
                                         " is not below the stored counter " + std::to_string(stored_next));
            }
        }
    };
    check(keyfrm_ids, stored_keyfrm_next_id, keyfrm_next_id, "keyframe");
    check(lm_ids, stored_lm_next_id, lm_next_id, "landmark");
}

// Looks for cycles among the child links, which are stored separately from the parent links and so
// need their own check. The path is an explicit vector rather than recursion, so a long chain does
// not use up the call stack.
void validate_spanning_children(const std::map<unsigned int, std::vector<unsigned int>>& children) {
    // unseen has to be the zero value, because state[] creates missing entries as zero.
    enum : char { unseen, open, done };
    std::map<unsigned int, char> state;
    for (const auto& start : children) {
        if (state[start.first] != unseen) {
            continue;
        }
        // A depth-first walk: each keyframe on the path with the position of its next child.
        std::vector<std::pair<unsigned int, size_t>> path{{start.first, 0}};
        state[start.first] = open;
        while (!path.empty()) {
            const unsigned int id = path.back().first;
            const auto it = children.find(id);
            // A keyframe with no entry counts as a leaf. It is marked done once its last child has
            // been handled.
            if (it == children.end() || path.back().second == it->second.size()) {
                state[id] = done;
                path.pop_back();
                continue;
            }
            // The position is advanced before the child is pushed, so the walk resumes at the next
            // child when it comes back.
            const unsigned int child = it->second[path.back().second++];
            char& child_state = state[child];
            // Open means the child is still on the current path: with 1 listing 2 and 2 listing 1,
            // the walk finds 1 open and refuses. A child that is done was merely reached by
            // another route and is passed over.
            if (child_state == open) {
                refuse("keyframe " + std::to_string(child), "the spanning children form a cycle");
            }
            if (child_state == unseen) {
                child_state = open;
                path.emplace_back(child, 0);
            }
        }
    }
}

// The ids come in the text order of the keys, "10" before "2", and a malformed key throws.
std::vector<unsigned int> map_record_ids(const nlohmann::json& records) {
    std::vector<unsigned int> ids;
    for (const auto& item : records.items()) {
        ids.push_back(map_record_id(item.key()));
    }
    return ids;
}

} // namespace data
} // namespace vslam
