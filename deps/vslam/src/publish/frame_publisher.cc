/*
 * Holds one snapshot of the latest frame. The constructor fills it with a black image 480 rows
 * high, and update then overwrites it field by field under snapshot_mutex.
 */
#include "publish/frame_publisher.h"

#include <spdlog/spdlog.h>

namespace vslam {
namespace publish {

frame_publisher::frame_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db,
                                 const unsigned int img_width)
    : cfg(cfg), map_db(map_db), img_width(img_width),
      image(480, static_cast<int>(img_width), CV_8UC3, cv::Scalar(0, 0, 0)) {
    spdlog::debug("CONSTRUCT: publish::frame_publisher");
}

frame_publisher::~frame_publisher() {
    spdlog::debug("DESTRUCT: publish::frame_publisher");
}

void frame_publisher::update(const std::vector<std::shared_ptr<data::landmark>>& curr_lms,
                             const bool mapping_is_enabled, const tracker_state_t tracking_state,
                             std::vector<cv::KeyPoint>& keypts, const cv::Mat& img, const double elapsed_ms) {
    std::lock_guard<std::mutex> lock(snapshot_mutex);
    // copyTo may write into the buffer image already has, so a reader needs to clone the pixels
    // while holding snapshot_mutex. Landmarks are copied as shared pointers only.
    img.copyTo(image);
    keypoints = keypts;
    this->elapsed_ms = elapsed_ms;
    this->mapping_is_enabled = mapping_is_enabled;
    this->tracking_state = tracking_state;
    landmarks = curr_lms;
}

} // namespace publish
} // namespace vslam
