#include "data/bow_vocabulary_util.h"

#include <memory>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace vslam {
namespace data {
namespace bow_vocabulary_util {

bowvoc::Vocabulary* load(std::string path) {
    auto vocab = std::make_unique<bowvoc::Vocabulary>();
    vocab->readFromFile(path);
    if (vocab->empty()) {
        spdlog::critical("wrong path to vocabulary");
        throw std::runtime_error("wrong path to vocabulary");
    }
    return vocab.release();
}

void compute_bow(bowvoc::Vocabulary* vocab, const cv::Mat& descriptors, bowvoc::BoWVector& bow_vec,
                 bowvoc::BoWFeatVector& bow_feat_vec) {
    vocab->transform(descriptors, 4, bow_vec, bow_feat_vec);
}

float score(bowvoc::Vocabulary*, const bowvoc::BoWVector& bow_vec1, const bowvoc::BoWVector& bow_vec2) {
    return static_cast<float>(bowvoc::BoWVector::score(bow_vec1, bow_vec2));
}

} // namespace bow_vocabulary_util
} // namespace data
} // namespace vslam
