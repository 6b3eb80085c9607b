#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "bow_vector.h"
#include "vocabulary.h"

namespace vslam {
namespace data {
namespace bow_vocabulary_util {

// A new vocabulary read from the file; the caller owns it. Throws std::runtime_error when the file
// cannot be read or holds no node data.
bowvoc::Vocabulary* load(std::string path);

// Word histogram and feature vector of the descriptors, grouped four levels below the root.
void compute_bow(bowvoc::Vocabulary* vocab, const cv::Mat& descriptors, bowvoc::BoWVector& bow_vec,
                 bowvoc::BoWFeatVector& bow_feat_vec);

float score(bowvoc::Vocabulary* vocab, const bowvoc::BoWVector& bow_vec1, const bowvoc::BoWVector& bow_vec2);

} // namespace bow_vocabulary_util
} // namespace data
} // namespace vslam
