#include "data/bow_database.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "data/bow_vocabulary_util.h"
#include "data/keyframe.h"

namespace vslam {
namespace data {

bow_database::bow_database(bowvoc::Vocabulary* vocab) : vocabulary_(vocab) {
    spdlog::debug("CONSTRUCT: data::bow_database");
}

bow_database::~bow_database() {
    clear();
    spdlog::debug("DESTRUCT: data::bow_database");
}

void bow_database::clear() {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    spdlog::info("clear BoW database");
    keyframes_by_word_.clear();
}

void bow_database::add_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    for (const auto& word_weight : keyfrm->bow_vector_) {
        keyframes_by_word_[word_weight.first].push_back(keyfrm);
    }
}

void bow_database::erase_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    for (const auto& word_weight : keyfrm->bow_vector_) {
        const auto it = keyframes_by_word_.find(word_weight.first);
        if (it == keyframes_by_word_.end()) {
            continue;
        }
        auto& keyfrms = it->second;
        const auto listed = std::find_if(keyfrms.begin(), keyfrms.end(), [&keyfrm](const std::shared_ptr<keyframe>& k) {
            return k->id_ == keyfrm->id_;
        });
        if (listed != keyfrms.end()) {
            keyfrms.erase(listed);
        }
    }
}

keyframe_map<unsigned int> bow_database::compute_num_common_words(
    const bowvoc::BoWVector& bow_vec, const keyframes_by_id& keyfrms_to_reject) const {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    keyframe_map<unsigned int> num_common_words;
    for (const auto& word_weight : bow_vec) {
        const auto it = keyframes_by_word_.find(word_weight.first);
        if (it == keyframes_by_word_.end()) {
            continue;
        }
        for (const auto& keyfrm : it->second) {
            if (keyfrms_to_reject.count(keyfrm) == 0) {
                ++num_common_words[keyfrm];
            }
        }
    }
    return num_common_words;
}

std::vector<std::shared_ptr<keyframe>> bow_database::acquire_keyframes(
    const bowvoc::BoWVector& bow_vec, float min_score, const keyframes_by_id& keyfrms_to_reject) {
    const auto num_common_words = compute_num_common_words(bow_vec, keyfrms_to_reject);
    if (num_common_words.empty()) {
        return {};
    }
    unsigned int max_num_common_words = 0;
    for (const auto& keyfrm_count : num_common_words) {
        max_num_common_words = std::max(max_num_common_words, keyfrm_count.second);
    }
    const auto min_num_common_words = static_cast<unsigned int>(static_cast<float>(max_num_common_words) * 0.8f);

    std::vector<std::shared_ptr<keyframe>> candidates;
    for (const auto& keyfrm_count : num_common_words) {
        if (keyfrm_count.second <= min_num_common_words) {
            continue;
        }
        const float score = bow_vocabulary_util::score(vocabulary_, bow_vec, keyfrm_count.first->bow_vector_);
        if (min_score > score) {
            continue;
        }
        candidates.push_back(keyfrm_count.first);
    }
    // Keyframe-id order, so that runs repeat.
    std::sort(candidates.begin(), candidates.end(),
              [](const std::shared_ptr<keyframe>& lhs, const std::shared_ptr<keyframe>& rhs) {
                  return lhs->id_ < rhs->id_;
              });
    return candidates;
}

} // namespace data
} // namespace vslam
