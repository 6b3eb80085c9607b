#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "bow_vector.h"
#include "data/id_less.h"

namespace bowvoc {
class Vocabulary;
}

namespace vslam {
namespace data {

class keyframe;

// Inverted index of the map: for each visual word, the keyframes whose BoW vector holds it.
class bow_database {
public:
    explicit bow_database(bowvoc::Vocabulary* vocab);
    ~bow_database();
    bow_database(const bow_database&) = delete;
    bow_database& operator=(const bow_database&) = delete;

    void clear();
    void add_keyframe(const std::shared_ptr<keyframe>& keyfrm);
    void erase_keyframe(const std::shared_ptr<keyframe>& keyfrm);

    // Keyframes sharing more than 80 % of the best count of words with the query and scoring at
    // least the minimum, in keyframe-id order.
    std::vector<std::shared_ptr<keyframe>> acquire_keyframes(
        const bowvoc::BoWVector& bow_vec, float min_score, const keyframes_by_id& keyfrms_to_reject);

    keyframe_map<unsigned int> compute_num_common_words(
        const bowvoc::BoWVector& bow_vec, const keyframes_by_id& keyfrms_to_reject) const;

private:
    mutable std::mutex registry_mutex_;
    std::unordered_map<unsigned int, std::list<std::shared_ptr<keyframe>>> keyframes_by_word_;
    bowvoc::Vocabulary* vocabulary_ = nullptr;
};

} // namespace data
} // namespace vslam
