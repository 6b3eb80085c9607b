/*
 * Implements what camera models share whatever their projection: translating set-up, model and
 * colour order names to enum values and back, printing and serializing the common fields, and
 * applying a model's single-point conversions to whole vectors. Names are read in two spellings,
 * one from the YAML configuration and one from stored records, each with its own overload. The
 * geometry comes from virtual functions of the derived model, whose constructor must finish with
 * set_bounds_and_scales, because the bounds and grid scales are placeholders until then.
 */
#include "camera/base.h"

#include <iostream>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

namespace vslam {
namespace camera {

// Each position equals the enum value it names, since the code indexes these arrays by enum and
// casts a found index back. Reordering an entry, or changing its spelling, also changes how stored
// records are read.
const std::array<std::string, 3> setup_type_names = {{"Monocular", "Stereo", "RGBD"}};
const std::array<std::string, 4> model_type_names = {{"Perspective", "Fisheye", "Equirectangular", "RadialDivision"}};
const std::array<std::string, 3> color_order_names = {{"Gray", "RGB", "BGR"}};

// The bounds stay zero and the scales NaN here because compute_image_bounds is pure virtual and
// the derived part does not exist yet.
base::base(const std::string& name, setup_type_t setup_type, model_type_t model_type, color_order_t color_order,
           unsigned int cols, unsigned int rows, double fps, double focal_x_baseline, double baseline,
           double depth_threshold, unsigned int num_grid_cols, unsigned int num_grid_rows)
    : name_(name), setup_type_(setup_type), model_type_(model_type), color_order_(color_order), cols_(cols),
      rows_(rows), fps_(fps), focal_x_baseline_(focal_x_baseline), baseline_(baseline),
      depth_threshold_(depth_threshold), num_grid_cols_(num_grid_cols), num_grid_rows_(num_grid_rows),
      image_bounds_{0.0f, 0.0f, 0.0f, 0.0f}, cell_scale_x_(std::numeric_limits<double>::quiet_NaN()),
      cell_scale_y_(std::numeric_limits<double>::quiet_NaN()) {
    spdlog::debug("CONSTRUCT: camera::base");
}

base::~base() {
    spdlog::debug("DESTRUCT: camera::base");
}

// Accepts the configuration spelling, which is case-sensitive and differs from the stored one:
// "monocular" here, "Monocular" in records. A missing key throws from yaml-cpp.
setup_type_t base::load_setup_type(const YAML::Node& yaml_node) {
    const auto setup_type_str = yaml_node["setup"].as<std::string>();
    if (setup_type_str == "monocular") {
        return setup_type_t::Monocular;
    }
    if (setup_type_str == "stereo") {
        return setup_type_t::Stereo;
    }
    if (setup_type_str == "RGBD") {
        return setup_type_t::RGBD;
    }
    throw std::runtime_error("Invalid setup type: " + setup_type_str);
}

// Configuration spelling again, such as "radial_division" for what records call "RadialDivision".
model_type_t base::load_model_type(const YAML::Node& yaml_node) {
    const auto model_type_str = yaml_node["model"].as<std::string>();
    if (model_type_str == "perspective") {
        return model_type_t::Perspective;
    }
    if (model_type_str == "fisheye") {
        return model_type_t::Fisheye;
    }
    if (model_type_str == "equirectangular") {
        return model_type_t::Equirectangular;
    }
    if (model_type_str == "radial_division") {
        return model_type_t::RadialDivision;
    }
    throw std::runtime_error("Invalid camera model: " + model_type_str);
}

// The only optional one of the three keys: without it the images are taken as Gray. The
// four-channel names fold into their three-channel order, so "RGBA" gives RGB and the alpha
// channel is not remembered.
color_order_t base::load_color_order(const YAML::Node& yaml_node) {
    if (!yaml_node["color_order"]) {
        return color_order_t::Gray;
    }
    const auto color_order_str = yaml_node["color_order"].as<std::string>();
    if (color_order_str == "Gray") {
        return color_order_t::Gray;
    }
    if (color_order_str == "RGB" || color_order_str == "RGBA") {
        return color_order_t::RGB;
    }
    if (color_order_str == "BGR" || color_order_str == "BGRA") {
        return color_order_t::BGR;
    }
    throw std::runtime_error("Invalid color order: " + color_order_str);
}

namespace {

// Searches for an exact match and casts its index to the enum, which is why names and enum values
// must line up. "RGBD" is found at index 2 and becomes setup_type_t::RGBD; an unknown string
// throws with `what` as prefix.
template <typename E, std::size_t N>
E find_name(const std::array<std::string, N>& names, const std::string& str, const char* what) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == str) {
            return static_cast<E>(i);
        }
    }
    throw std::runtime_error(what + str);
}

} // namespace

// Takes the names that common_json writes, so a record reads back to the same value. The
// configuration's "monocular" is refused here.
setup_type_t base::load_setup_type(const std::string& setup_type_str) {
    return find_name<setup_type_t>(setup_type_names, setup_type_str, "Invalid setup type: ");
}

model_type_t base::load_model_type(const std::string& model_type_str) {
    return find_name<model_type_t>(model_type_names, model_type_str, "Invalid camera model: ");
}

color_order_t base::load_color_order(const std::string& color_order_str) {
    return find_name<color_order_t>(color_order_names, color_order_str, "Invalid color order: ");
}

// The enum lookups use at(), so a value outside its array throws std::out_of_range instead of
// reading past the end.
void base::show_common_parameters() const {
    std::cout << "- name: " << name_ << std::endl;
    std::cout << "- setup: " << setup_type_names.at(static_cast<unsigned int>(setup_type_)) << std::endl;
    std::cout << "- fps: " << fps_ << std::endl;
    std::cout << "- cols: " << cols_ << std::endl;
    std::cout << "- rows: " << rows_ << std::endl;
    std::cout << "- color: " << color_order_names.at(static_cast<unsigned int>(color_order_)) << std::endl;
    std::cout << "- model: " << model_type_names.at(static_cast<unsigned int>(model_type_)) << std::endl;
}

// Calls the model's own compute_image_bounds, so the parameters that function uses must be set
// first. The scales are grid cells per pixel: 64 columns over bounds 640 wide give 0.1, and a
// point 320 pixels right of min_x falls in column 32.
void base::set_bounds_and_scales() {
    image_bounds_ = compute_image_bounds();
    cell_scale_x_ = num_grid_cols_ / static_cast<double>(image_bounds_.max_x - image_bounds_.min_x);
    cell_scale_y_ = num_grid_rows_ / static_cast<double>(image_bounds_.max_y - image_bounds_.min_y);
}

// Enums are written by name, not number, for the string overloads to read. The camera's name,
// baseline_ and depth_threshold_ are not among these keys, nor are the bounds and scales, which
// are derived.
nlohmann::json base::common_json() const {
    return {{"model_type", model_type_names.at(static_cast<unsigned int>(model_type_))},
            {"setup_type", setup_type_names.at(static_cast<unsigned int>(setup_type_))},
            {"color_order", color_order_names.at(static_cast<unsigned int>(color_order_))},
            {"cols", cols_},
            {"rows", rows_},
            {"fps", fps_},
            {"focal_x_baseline", focal_x_baseline_},
            {"num_grid_cols", num_grid_cols_},
            {"num_grid_rows", num_grid_rows_}};
}

// Only the position changes. Response and class_id are not copied and keep the OpenCV defaults, 0
// and -1.
cv::KeyPoint base::undistort_keypoint(const cv::KeyPoint& dist_keypt) const {
    cv::KeyPoint undist_keypt;
    undist_keypt.pt = undistort_point(dist_keypt.pt);
    undist_keypt.size = dist_keypt.size;
    undist_keypt.angle = dist_keypt.angle;
    undist_keypt.octave = dist_keypt.octave;
    return undist_keypt;
}

// Output is resized and written by index, so earlier contents are replaced and point i still
// belongs to input i. Passing the same vector twice works, as each element is read before it is
// overwritten.
void base::undistort_points(const std::vector<cv::Point2f>& dist_pts, std::vector<cv::Point2f>& undist_pts) const {
    undist_pts.resize(dist_pts.size());
    for (std::size_t i = 0; i < dist_pts.size(); ++i) {
        undist_pts[i] = undistort_point(dist_pts[i]);
    }
}

void base::undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                               std::vector<cv::KeyPoint>& undist_keypts) const {
    undist_keypts.resize(dist_keypts.size());
    for (std::size_t i = 0; i < dist_keypts.size(); ++i) {
        undist_keypts[i] = undistort_keypoint(dist_keypts[i]);
        // Repeats what the base undistort_keypoint does, but also holds for a model that overrides
        // it: these three always come from the input.
        undist_keypts[i].angle = dist_keypts[i].angle;
        undist_keypts[i].size = dist_keypts[i].size;
        undist_keypts[i].octave = dist_keypts[i].octave;
    }
}

// Appends without clearing, unlike the undistortion loops. Bearing i matches point i only if the
// caller passes an empty vector.
void base::convert_points_to_bearings(const std::vector<cv::Point2f>& undist_pts, bearings_t& bearings) const {
    for (const auto& pt : undist_pts) {
        bearings.push_back(convert_point_to_bearing(pt));
    }
}

void base::convert_keypoints_to_bearings(const std::vector<cv::KeyPoint>& undist_keypts, bearings_t& bearings) const {
    for (const auto& keypt : undist_keypts) {
        bearings.push_back(convert_point_to_bearing(keypt.pt));
    }
}

// Appends as well, so reusing a filled vector puts the new points after the old ones.
void base::convert_bearings_to_points(const bearings_t& bearings, std::vector<cv::Point2f>& undist_pts) const {
    for (const auto& bearing : bearings) {
        undist_pts.push_back(convert_bearing_to_point(bearing));
    }
}

} // namespace camera
} // namespace vslam
