/*
 * Loads the configuration file named by VSLAM_STABILIZER_CONFIG and checks that its sections give
 * the camera model, image size, colour order, feature levels, masks, map format and loop setting
 * expected here.
 */
#include <string>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "camera/equirectangular.h"
#include "config.h"
#include "feature/orb_params.h"
#include "util/mask_rectangles.h"
#include "util/yaml_read.h"
#include "zor_build_paths.h"

namespace vslam_test {
namespace {

TEST(StabilizerConfiguration, TheCommittedFileLoadsWithAnEquirectangularBgrCamera) {
    const vslam::config cfg(VSLAM_STABILIZER_CONFIG);
    const YAML::Node& root = cfg.yaml_node_;
    const vslam::camera::equirectangular cam(root["Camera"]);
    EXPECT_EQ(cam.model_type_, vslam::camera::model_type_t::Equirectangular);
    EXPECT_EQ(cam.setup_type_, vslam::camera::setup_type_t::Monocular);
    EXPECT_EQ(cam.color_order_, vslam::camera::color_order_t::BGR);
    EXPECT_EQ(cam.cols_, 640u);
    EXPECT_EQ(cam.rows_, 320u);
    const vslam::feature::orb_params orb(root["Feature"]);
    EXPECT_EQ(orb.num_levels_, 8u);
    EXPECT_TRUE(vslam::util::get_rectangles(root["Preprocessing"]["mask_rectangles"]).empty());
    EXPECT_EQ(vslam::util::yaml_read<std::string>(root["System"], "map_format", ""), "msgpack");
    // The fallback passed here is the opposite of the expected value, so a file without the key
    // can't satisfy the check by default.
    EXPECT_TRUE(vslam::util::yaml_read<bool>(root["LoopDetector"], "enabled", false));
}

} // namespace
} // namespace vslam_test
