// A small vocabulary over random descriptors, for the fuzz targets that build keyframes.
#pragma once

#include <random>
#include <sstream>

#include <opencv2/core.hpp>

#include "vocabulary.h"
#include "vocabulary_trainer.h"

inline void load_random_vocabulary(bowvoc::Vocabulary& vocab) {
    std::mt19937 rng(1);
    cv::Mat descs(64, 32, CV_8U);
    for (int r = 0; r < descs.rows; ++r) {
        for (int c = 0; c < descs.cols; ++c) {
            descs.at<uint8_t>(r, c) = static_cast<uint8_t>(rng());
        }
    }
    bowvoc::VocabularyTrainer trainer(4, 2);
    trainer.train({descs});
    std::stringstream file;
    trainer.write(file);
    vocab.fromStream(file);
}
