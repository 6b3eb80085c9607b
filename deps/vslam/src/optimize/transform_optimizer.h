#pragma once

#include <memory>
#include <vector>

#include "graph/sim3.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
}

namespace optimize {

// Refines the similarity S12 (keyframe 2's camera into keyframe 1's) of a loop candidate
// from the landmark matches of the two keyframes, and clears the matches that do not fit.
class transform_optimizer {
public:
    transform_optimizer(bool fix_scale, unsigned int num_iter);
    virtual ~transform_optimizer();

    // matched_lms_in_shot2 is indexed by keypoint of shot1. Returns the inliers after the
    // second stage, or 0 (S12 unchanged) when fewer than 10 matches survive the first.
    unsigned int optimize(const std::shared_ptr<data::keyframe>& shot1, const std::shared_ptr<data::keyframe>& shot2,
                          std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_shot2, graph::Sim3& sim3_12,
                          float chi_sq) const;

private:
    const bool fix_scale_;
    const unsigned int num_iter_;
};

} // namespace optimize
} // namespace vslam
