// The latest frame for viewers: input image, raw keypoints, landmarks, tracking state.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "tracking_module.h"

namespace vslam {
class config;
namespace data {
class landmark;
class map_database;
} // namespace data

namespace publish {

class frame_publisher {
public:
    frame_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db, unsigned int img_width = 1024);
    virtual ~frame_publisher();

    // Replaces the snapshot; the image is copied.
    void update(const std::vector<std::shared_ptr<data::landmark>>& curr_lms, bool mapping_is_enabled,
                tracker_state_t tracking_state, std::vector<cv::KeyPoint>& keypts, const cv::Mat& img,
                double elapsed_ms);

    const std::shared_ptr<config> cfg;
    data::map_database* const map_db;
    const std::uint32_t img_width;

    std::mutex snapshot_mutex;
    cv::Mat image;
    tracker_state_t tracking_state = tracker_state_t::Initializing;
    std::vector<cv::KeyPoint> keypoints;
    double elapsed_ms = 0.0;
    bool mapping_is_enabled = false;
    std::vector<std::shared_ptr<data::landmark>> landmarks;
};

} // namespace publish
} // namespace vslam
