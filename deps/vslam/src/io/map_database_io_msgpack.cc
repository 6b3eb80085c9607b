/*
 * Stores a whole map as one MessagePack document and merges such a document into the live
 * databases. Saving builds the document, writes it to a temporary file and renames that over the
 * target; loading parses and validates the whole document before it changes a database. Both hold
 * the static map database mutex from start to end. Errors differ by direction: save logs them and
 * returns, whereas load throws.
 */
#include "io/map_database_io_msgpack.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/camera_database.h"
#include "data/keyframe.h"
#include "data/map_database.h"
#include "data/map_json_validation.h"
#include "data/orb_params_database.h"
#include "feature/orb_params.h"

namespace vslam {
namespace io {

namespace {

// Looks the member up with find and throws a message naming the key, so a missing member is
// reported before its value is used.
const nlohmann::json& document_member(const nlohmann::json& document, const char* key) {
    const auto it = document.find(key);
    if (it == document.end()) {
        throw std::runtime_error(std::string("map file: member \"") + key + "\" is missing");
    }
    return *it;
}

// A map nests a few levels; the MessagePack reader recurses once a level, so a file of deeply
// nested arrays would overflow the stack. Only the nesting is looked at here.
constexpr int max_document_depth = 64;

// Event handler that builds no values: it counts open arrays and objects, and a false return from
// a callback stops the parse.
class depth_check : public nlohmann::json_sax<nlohmann::json> {
public:
    bool too_deep = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // A malformed file is refused by the reader that follows, with its own message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;

    bool enter() {
        // The 64th open level passes and the 65th sets the flag. The parse stops there, so no
        // later call resets it.
        too_deep = ++depth_ > max_document_depth;
        return !too_deep;
    }
    bool leave() {
        --depth_;
        return true;
    }
};

nlohmann::json read_document(const std::vector<uint8_t>& bytes) {
    depth_check check;
    // The result is not tested because false also stands for a malformed file; the flag alone
    // tells excessive nesting apart.
    nlohmann::json::sax_parse(bytes, &check, nlohmann::json::input_format_t::msgpack, true);
    if (check.too_deep) {
        throw std::runtime_error("map file: nested deeper than " + std::to_string(max_document_depth) + " levels");
    }
    // Strict and with exceptions: malformed input or bytes left after the document throw.
    return nlohmann::json::from_msgpack(bytes, true, true);
}

uint64_t stored_counter(const nlohmann::json& document, const char* key) {
    const auto& value = document_member(document, key);
    // Accepts a nonnegative value held as a signed integer too: 5 passes in either form, while -1
    // and 5.0 throw.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        throw std::runtime_error(std::string("map file: member \"") + key + "\" is not an unsigned integer");
    }
    return value.get<uint64_t>();
}

// The file's cameras and ORB settings are read into scratch registries, so that the map can be
// checked against them before anything is registered.
void validate_document(const nlohmann::json& document, const data::camera_database* cam_db,
                       const data::orb_params_database* orb_params_db, const data::map_database* map_db) {
    if (!document.is_object()) {
        throw std::runtime_error("map file: the document is not a map");
    }
    for (const char* key : {"cameras", "orb_params"}) {
        if (!document_member(document, key).is_object()) {
            throw std::runtime_error(std::string("map file: member \"") + key + "\" is not a map");
        }
    }
    data::camera_database file_cameras;
    file_cameras.from_json(document_member(document, "cameras"));
    data::orb_params_database file_orb_params;
    file_orb_params.from_json(document_member(document, "orb_params"));
    for (const auto& item : document_member(document, "orb_params").items()) {
        // Settings under one name must agree, since the map refers to them by name. A name known
        // on one side only passes, and scale factors may differ by less than 1e-6 to allow for
        // float rounding.
        const auto* stored = orb_params_db->get_orb_params(item.key());
        const auto* read = file_orb_params.get_orb_params(item.key());
        if (stored && read &&
            (std::abs(static_cast<double>(stored->scale_factor_ - read->scale_factor_)) >= 1e-6 ||
             stored->num_levels_ != read->num_levels_ || stored->ini_fast_threshold_ != read->ini_fast_threshold_ ||
             stored->min_fast_threshold_ != read->min_fast_threshold_)) {
            throw std::runtime_error(
                "The different feature extraction settings exist with the same name. Please give them different "
                "names.");
        }
    }
    const auto& keyfrms = document_member(document, "keyframes");
    const auto& lms = document_member(document, "landmarks");
    data::validate_map_json(
        keyfrms, lms,
        [&](const std::string& name) -> const camera::base* {
            // A camera already registered takes precedence over the file's camera of that name;
            // the ORB settings below follow the same order.
            const auto* cam = cam_db->get_camera(name);
            return cam ? cam : file_cameras.get_camera(name);
        },
        [&](const std::string& name) -> const feature::orb_params* {
            const auto* params = orb_params_db->get_orb_params(name);
            return params ? params : file_orb_params.get_orb_params(name);
        });
    // Takes the file's counters together with the live ones, because load adds the two.
    data::validate_map_ids(data::map_record_ids(keyfrms), data::map_record_ids(lms),
                           stored_counter(document, "keyframe_next_id"), stored_counter(document, "landmark_next_id"),
                           map_db->keyframe_next_id_, map_db->landmark_next_id_);
}

} // namespace

void map_database_io_msgpack::save(const std::string& path, const data::camera_database* cam_db,
                                   const data::orb_params_database* orb_params_db,
                                   const data::map_database* map_db) {
    // Held through the file writing as well, so the records and the two counters belong to one
    // state for other users of this mutex.
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    nlohmann::json keyfrms;
    nlohmann::json lms;
    map_db->to_json(keyfrms, lms);
    nlohmann::json document;
    document["cameras"] = cam_db->to_json();
    document["orb_params"] = orb_params_db->to_json();
    document["keyframes"] = std::move(keyfrms);
    document["landmarks"] = std::move(lms);
    // Both counters are required by validate_document, so a file without them cannot be loaded.
    document["keyframe_next_id"] = static_cast<unsigned int>(map_db->keyframe_next_id_);
    document["landmark_next_id"] = static_cast<unsigned int>(map_db->landmark_next_id_);

    const std::string temporary = temporary_path_beside(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        spdlog::critical("cannot create a file at {}", path);
        return;
    }
    spdlog::info("save the MessagePack file of database to {}", path);
    const std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(document);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs even after a short write. It also flushes buffered data,
    // so a full disk may show only here.
    if (std::fclose(file) != 0 || !written) {
        spdlog::critical("cannot write the file at {}", path);
        std::remove(temporary.c_str());
        return;
    }
    // Until this call the old file at path is untouched; a failed write above removes only the
    // temporary file.
    replace_with_temporary(temporary, path);
}

void map_database_io_msgpack::load(const std::string& path, data::camera_database* cam_db,
                                   data::orb_params_database* orb_params_db, data::map_database* map_db,
                                   data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab) {
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        spdlog::critical("cannot load the file at {}", path);
        throw std::runtime_error("cannot load the file at " + path);
    }
    spdlog::info("load the MessagePack file of database from {}", path);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    const auto document = read_document(bytes);
    // Must precede the from_json calls below: a document refused here throws while the databases
    // are still as they were.
    validate_document(document, cam_db, orb_params_db, map_db);

    // Taken before the map is read, as add_loaded_keyframes finds the new keyframes by their
    // absence from this list.
    const auto held_before = map_db->get_all_keyframes();
    // Cameras and ORB settings come first because the map is read with both databases at hand.
    cam_db->from_json(document["cameras"]);
    orb_params_db->from_json(document["orb_params"]);
    map_db->from_json(cam_db, orb_params_db, bow_vocab, document["keyframes"], document["landmarks"]);
    // The counters are advanced after the map is read, so from_json still sees the old values. A
    // live counter of 10 and a stored one of 25 give 35.
    map_db->keyframe_next_id_ += document["keyframe_next_id"].get<unsigned int>();
    map_db->landmark_next_id_ += document["landmark_next_id"].get<unsigned int>();
    add_loaded_keyframes(map_db, held_before, bow_db);
}

} // namespace io
} // namespace vslam
