// The walk of two BoW feature vectors through the vocabulary nodes they share.
#pragma once

#include "bow_vector.h"

namespace vslam {
namespace match {

// Calls fn(indices_1, indices_2) for every node id present in both, in ascending id order,
// jumping over runs of unshared nodes by lower-bound searches.
template <typename F>
void for_each_shared_node(const bowvoc::BoWFeatVector& feat_vec_1, const bowvoc::BoWFeatVector& feat_vec_2, F&& fn) {
    auto itr_1 = feat_vec_1.begin();
    auto itr_2 = feat_vec_2.begin();
    while (itr_1 != feat_vec_1.end() && itr_2 != feat_vec_2.end()) {
        if (itr_1->first == itr_2->first) {
            fn(itr_1->second, itr_2->second);
            ++itr_1;
            ++itr_2;
        }
        else if (itr_1->first < itr_2->first) {
            itr_1 = feat_vec_1.lower_bound(itr_2->first);
        }
        else {
            itr_2 = feat_vec_2.lower_bound(itr_1->first);
        }
    }
}

} // namespace match
} // namespace vslam
