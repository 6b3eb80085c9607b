// The map database's JSON form: one object of keyframe records and one of landmark records.
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "camera/base.h"
#include "data/bow_vocabulary_util.h"
#include "data/camera_database.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "data/map_json_converters.h"
#include "data/map_json_validation.h"
#include "data/orb_params_database.h"
#include "util/converter.h"

namespace vslam {
namespace data {

namespace {

// Rebuilds one keyframe from its record. Bearings, keypoint grid and bag-of-words vectors are not
// read but computed again from the stored keypoints and descriptors, so they follow the camera and
// vocabulary in use now. Graph edges and landmark links are left out, because they point to
// objects that may not exist yet; from_json adds them afterwards.
std::shared_ptr<keyframe> keyframe_from_json(camera_database* cam_db, orb_params_database* orb_params_db,
                                             bowvoc::Vocabulary* bow_vocab, unsigned int id,
                                             const nlohmann::json& record) {
    const double timestamp = record.at("ts").get<double>();
    camera::base* camera = cam_db->get_camera(record.at("cam").get<std::string>());
    const feature::orb_params* orb_params = orb_params_db->get_orb_params(record.at("orb_params").get<std::string>());
    const Eigen::Matrix4d pose_cw = util::converter::to_eigen_pose(convert_json_to_rotation(record.at("rot_cw")),
                                                                   convert_json_to_translation(record.at("trans_cw")));
    const auto num_keypts = record.at("n_keypts").get<unsigned int>();
    const auto undist_keypts = convert_json_to_keypoints(record.at("undist_keypts"));
    camera::bearings_t bearings;
    camera->convert_keypoints_to_bearings(undist_keypts, bearings);
    const auto x_rights = record.at("x_rights").get<std::vector<float>>();
    const auto depths = record.at("depths").get<std::vector<float>>();
    const cv::Mat descriptors = convert_json_to_descriptors(record.at("descs"));
    keypoint_grid_t grid;
    assign_keypoints_to_grid(camera, undist_keypts, grid);
    const frame_observation frm_obs{num_keypts, descriptors, undist_keypts, bearings, x_rights, depths, grid};
    bowvoc::BoWVector bow_vec;
    bowvoc::BoWFeatVector bow_feat_vec;
    bow_vocabulary_util::compute_bow(bow_vocab, descriptors, bow_vec, bow_feat_vec);
    return keyframe::make_keyframe(id, timestamp, pose_cw, camera, orb_params, frm_obs, bow_vec, bow_feat_vec);
}

// Two spellings mean "no parent": -1, and 4294967295, which is -1 held in an unsigned 32-bit
// integer. A real keyframe with that highest id could therefore not be named as a parent.
bool is_no_parent(int64_t parent) {
    return parent == -1 || parent == 4294967295LL;
}

} // namespace

// Writes each container as an object keyed by the id in decimal text, under one lock so that both
// objects describe the same state. Each object is built in a local and moved out when complete, so
// a throw leaves that output argument unchanged.
void map_database::to_json(nlohmann::json& json_keyfrms, nlohmann::json& json_landmarks) const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    spdlog::info("encoding {} keyframes to store", keyframes_.size());
    nlohmann::json keyfrms = nlohmann::json::object();
    for (const auto& id_keyfrm : keyframes_) {
        // The const of this method covers the container, not the nodes it points to: the
        // connections are updated during saving, ahead of the keyframe's own encoding.
        id_keyfrm.second->graph_node_->update_connections(min_num_shared_lms_);
        keyfrms[std::to_string(id_keyfrm.first)] = id_keyfrm.second->to_json();
    }
    json_keyfrms = std::move(keyfrms);
    spdlog::info("encoding {} landmarks to store", landmarks_.size());
    nlohmann::json lms = nlohmann::json::object();
    for (const auto& id_lm : landmarks_) {
        lms[std::to_string(id_lm.first)] = id_lm.second->to_json();
    }
    json_landmarks = std::move(lms);
}

// Adds a stored map to the current one. Stored ids are shifted by the next-id counters as they
// stand on entry: with keyframe_next_id_ at 100, record "7" becomes keyframe 107, and references
// to it get the same shift. The counters are read but not advanced here.
void map_database::from_json(camera_database* cam_db, orb_params_database* orb_params_db,
                             bowvoc::Vocabulary* bow_vocab, const nlohmann::json& json_keyfrms,
                             const nlohmann::json& json_landmarks) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    // Must come first: the code below casts numbers and follows references on the strength of
    // these checks. A null from either lookup makes the validator refuse the file.
    validate_map_json(
        json_keyfrms, json_landmarks, [cam_db](const std::string& name) { return cam_db->get_camera(name); },
        [orb_params_db](const std::string& name) { return orb_params_db->get_orb_params(name); });
    const unsigned int next_keyfrm_id = keyframe_next_id_;
    const unsigned int next_lm_id = landmark_next_id_;
    for (const auto& item : json_keyfrms.items()) {
        // insert() keeps the existing entry when an id is taken, so without this test the links
        // below would go to a keyframe that never entered the map.
        if (keyframes_.count(map_record_id(item.key()) + next_keyfrm_id)) {
            throw std::runtime_error("map file: keyframe " + item.key() + " would replace a keyframe of the map");
        }
    }
    for (const auto& item : json_landmarks.items()) {
        if (landmarks_.count(map_record_id(item.key()) + next_lm_id)) {
            throw std::runtime_error("map file: landmark " + item.key() + " would replace a landmark of the map");
        }
    }

    // Everything is built apart first, then joined to the map.
    keyframes_t keyfrms;
    // While decoding fills these locals, a throw leaves the map's own containers as they were.
    landmarks_t lms;
    spdlog::info("decoding {} keyframes to load", json_keyfrms.size());
    for (const auto& item : json_keyfrms.items()) {
        const unsigned int id = map_record_id(item.key()) + next_keyfrm_id;
        keyfrms[id] = keyframe_from_json(cam_db, orb_params_db, bow_vocab, id, item.value());
    }
    spdlog::info("decoding {} landmarks to load", json_landmarks.size());
    for (const auto& item : json_landmarks.items()) {
        const auto& record = item.value();
        const unsigned int id = map_record_id(item.key()) + next_lm_id;
        const auto pos = record.at("pos_w").get<std::vector<double>>();
        // The reference keyframe must be among those just decoded, or at() throws. The first
        // keyframe is passed on as a bare id, and validation does not require the file to hold it.
        lms[id] = std::make_shared<landmark>(
            id, static_cast<unsigned int>(record.at("1st_keyfrm").get<int64_t>()) + next_keyfrm_id,
            Eigen::Vector3d(pos.at(0), pos.at(1), pos.at(2)),
            keyfrms.at(record.at("ref_keyfrm").get<unsigned int>() + next_keyfrm_id),
            record.at("n_vis").get<unsigned int>(), record.at("n_fnd").get<unsigned int>());
    }

    // From here on the map itself changes. Entries already present stay, since clashing ids were
    // ruled out above.
    last_inserted_keyframe_ = nullptr;
    local_landmarks_.clear();
    keyframes_.insert(keyfrms.begin(), keyfrms.end());
    landmarks_.insert(lms.begin(), lms.end());

    spdlog::info("registering essential graph");
    // A second pass is needed because keys are visited in text order, "10" before "2", so a record
    // may name a keyframe that is decoded after it.
    for (const auto& item : json_keyfrms.items()) {
        const auto& record = item.value();
        const auto& node = keyfrms.at(map_record_id(item.key()) + next_keyfrm_id)->graph_node_;
        const int64_t parent = record.at("span_parent").get<int64_t>();
        // The "no parent" values must be recognised before the shift is added, since afterwards
        // they would look like ordinary ids.
        node->set_spanning_parent(is_no_parent(parent)
                                      ? nullptr
                                      : keyfrms.at(static_cast<unsigned int>(parent) + next_keyfrm_id));
        for (const auto& child : record.at("span_children")) {
            node->add_spanning_child(keyfrms.at(child.get<unsigned int>() + next_keyfrm_id));
        }
        for (const auto& loop : record.at("loop_edges")) {
            node->add_loop_edge(keyfrms.at(loop.get<unsigned int>() + next_keyfrm_id));
        }
    }
    spdlog::info("registering keyframe-landmark association");
    for (const auto& item : json_keyfrms.items()) {
        const auto& keyfrm = keyfrms.at(map_record_id(item.key()) + next_keyfrm_id);
        std::vector<int32_t> lm_ids;
        for (const auto& stored : item.value().at("lm_ids")) {
            // Narrowing through uint32_t folds both spellings of "no landmark" into one:
            // 4294967295 and -1 both end as -1. The empty entries are kept so that positions still
            // match the keypoints.
            lm_ids.push_back(static_cast<int32_t>(static_cast<uint32_t>(stored.get<int64_t>())));
        }
        connect_landmarks(keyfrm, lm_ids, lms, next_lm_id);
    }
    // Runs last because the roots depend on the parents, and covisibility on the landmark
    // associations made above.
    finish_loading(keyfrms, lms);
}

// The position in the stored list is the keypoint index, so empty slots are skipped without
// shifting the rest: in [-1, 5] landmark 5 belongs to keypoint 1. The search covers the loaded
// landmarks alone, and an id the file does not hold is logged and passed over, because validation
// checks its range but not its existence.
void map_database::connect_landmarks(const std::shared_ptr<keyframe>& keyfrm,
                                     const std::vector<int32_t>& stored_lm_ids, const landmarks_t& lms,
                                     unsigned int next_lm_id) {
    for (unsigned int idx = 0; idx < stored_lm_ids.size(); ++idx) {
        if (stored_lm_ids[idx] < 0) {
            continue;
        }
        const unsigned int lm_id = static_cast<unsigned int>(stored_lm_ids[idx]) + next_lm_id;
        const auto lm = lms.find(lm_id);
        if (lm == lms.end()) {
            spdlog::warn("landmark {}: not found in the database", lm_id);
            continue;
        }
        lm->second->connect_to_keyframe(keyfrm, idx);
    }
}

void map_database::finish_loading(const keyframes_t& keyfrms, const landmarks_t& lms) {
    // Seeded with the roots the map already has, so that none is listed twice.
    std::set<unsigned int> root_ids;
    for (const auto& root : spanning_roots_) {
        root_ids.insert(root->id_);
    }
    // In id order, so the roots follow the stored order of the records.
    const std::map<unsigned int, std::shared_ptr<keyframe>> ordered(keyfrms.begin(), keyfrms.end());
    for (const auto& id_keyfrm : ordered) {
        const auto root = id_keyfrm.second->graph_node_->get_spanning_root();
        // insert() reports true just the first time an id is seen, so five keyframes under one
        // root add a single entry.
        if (root && root_ids.insert(root->id_).second) {
            spdlog::debug("found root node {}", root->id_);
            spanning_roots_.push_back(root);
        }
    }
    spdlog::info("updating covisibility graph");
    // Goes over the loaded keyframes, not those the map held before.
    for (const auto& id_keyfrm : keyfrms) {
        id_keyfrm.second->graph_node_->update_connections(min_num_shared_lms_);
        id_keyfrm.second->graph_node_->update_covisibility_orders();
    }
    spdlog::info("updating landmark geometry");
    // Landmarks that already have valid values, for instance from an earlier step, are not
    // computed again.
    for (const auto& id_lm : lms) {
        if (!id_lm.second->has_valid_prediction_parameters()) {
            id_lm.second->update_mean_normal_and_obs_scale_variance();
        }
        if (!id_lm.second->has_representative_descriptor()) {
            id_lm.second->compute_descriptor();
        }
    }
}

} // namespace data
} // namespace vslam
