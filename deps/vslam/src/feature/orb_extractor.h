// ORB keypoints and 32-byte descriptors of a grey image: scale pyramid, FAST on overlapping cells,
// quadtree thinning, orientation and description on a blurred copy of each level.
#pragma once

#include <list>
#include <opencv2/core.hpp>
#include <vector>

#include "feature/orb_extractor_node.h"
#include "feature/orb_impl.h"
#include "feature/orb_params.h"

namespace vslam {
namespace feature {

class orb_extractor {
public:
    orb_extractor(const orb_params* params, unsigned int min_size,
                  const std::vector<std::vector<float>>& mask_rectangles = {});
    virtual ~orb_extractor() = default;

    // Keypoints in level-0 coordinates, level by level, one descriptor row each. An empty image leaves
    // the outputs untouched. mask: 8-bit, the image's size, 0 where no feature may lie. An image that is
    // not 8-bit single channel, or a mask that is not as above, throws std::invalid_argument.
    void extract(const cv::_InputArray& in_image, const cv::_InputArray& in_image_mask,
                 std::vector<cv::KeyPoint>& keypts, const cv::_OutputArray& out_descriptors);

    void compute_image_pyramid(const cv::Mat& image);
    void create_rectangle_mask(unsigned int cols, unsigned int rows);
    void compute_fast_keypoints(std::vector<std::vector<cv::KeyPoint>>& all_keypts, const cv::Mat& mask) const;
    std::vector<cv::KeyPoint> distribute_keypoints_via_tree(const std::vector<cv::KeyPoint>& keypts_to_distribute,
                                                            int min_x, int max_x, int min_y, int max_y,
                                                            float scale_factor) const;
    std::list<orb_extractor_node> initialize_nodes(const std::vector<cv::KeyPoint>& keypts_to_distribute, int min_x,
                                                   int max_x, int min_y, int max_y) const;
    static void assign_child_nodes(const std::array<orb_extractor_node, 4>& child_nodes,
                                   std::list<orb_extractor_node>& nodes);
    static std::vector<cv::KeyPoint> find_keypoints_with_max_response(std::list<orb_extractor_node>& nodes);
    void compute_orb_descriptors(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypts,
                                 cv::Mat& descriptors) const;

    const orb_params* orb_params_;
    std::vector<std::vector<float>> mask_rectangles_;
    std::vector<cv::Mat> level_images_;
    unsigned int min_size_;
    bool rectangle_mask_ready_ = false;
    cv::Mat rectangle_mask_;
    orb_impl orb_impl_;
};

}  // namespace feature
}  // namespace vslam
