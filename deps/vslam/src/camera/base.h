/*
 * Declares the abstract camera that each projection model derives from, together with the enums,
 * name tables and bounds its records and grids use. A pixel goes through undistort_point first and
 * then convert_point_to_bearing, which expects undistorted input; convert_bearing_to_point leads
 * back to undistorted pixels. A model supplies the pure virtual operations, which the first macro
 * declares for it, and inherits vector versions that call them point by point. A model able to
 * undistort many points in one call replaces those loops through the second macro.
 */
#pragma once

#include <array>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <nlohmann/json_fwd.hpp>
#include <opencv2/core/types.hpp>

namespace YAML {
class Node;
}

namespace vslam {
namespace camera {

// The numbers double as indexes into the name tables below. A new value needs a name at the same
// position and a larger array size.
enum class setup_type_t : unsigned int { Monocular = 0, Stereo = 1, RGBD = 2 };
enum class model_type_t : unsigned int { Perspective = 0, Fisheye = 1, Equirectangular = 2, RadialDivision = 3 };
enum class color_order_t : unsigned int { Gray = 0, RGB = 1, BGR = 2 };

// Spellings used in stored records and printouts; the YAML configuration uses others.
extern const std::array<std::string, 3> setup_type_names;
extern const std::array<std::string, 4> model_type_names;
extern const std::array<std::string, 3> color_order_names;

// The order is both x limits, then both y limits, which matters when the struct is filled by
// position: {0, 640, 0, 480} spans 640 by 480. The limits are floats because undistorted borders
// need not fall on whole pixels.
struct image_bounds {
    float min_x = 0.0f;
    float max_x = 0.0f;
    float min_y = 0.0f;
    float max_y = 0.0f;
};

using bearing_t = Eigen::Vector3d;
using bearings_t = std::vector<bearing_t, Eigen::aligned_allocator<bearing_t>>;

// Fields are public and not const, but the bounds and scales are computed once from the others.
// Changing a parameter later leaves them as they were.
class base {
public:
    // Stores its arguments without checking them, including whether focal_x_baseline and baseline
    // agree.
    base(const std::string& name, setup_type_t setup_type, model_type_t model_type, color_order_t color_order,
         unsigned int cols, unsigned int rows, double fps, double focal_x_baseline, double baseline,
         double depth_threshold, unsigned int num_grid_cols, unsigned int num_grid_rows);
    // Virtual so that a model can be deleted through a pointer to base.
    virtual ~base();

    // The argument type picks the spelling: a YAML node holds configuration names, a string holds
    // stored names. All six throw std::runtime_error on an unknown name.
    static setup_type_t load_setup_type(const YAML::Node& yaml_node);
    static model_type_t load_model_type(const YAML::Node& yaml_node);
    static color_order_t load_color_order(const YAML::Node& yaml_node);
    static setup_type_t load_setup_type(const std::string& setup_type_str);
    static model_type_t load_model_type(const std::string& model_type_str);
    static color_order_t load_color_order(const std::string& color_order_str);

    void show_common_parameters() const;

    virtual void show_parameters() const = 0;
    virtual image_bounds compute_image_bounds() const = 0;
    // Takes a position in the image as captured; the conversions below work on its result.
    virtual cv::Point2f undistort_point(const cv::Point2f& dist_pt) const = 0;
    virtual bearing_t convert_point_to_bearing(const cv::Point2f& undist_pt) const = 0;
    virtual cv::Point2f convert_bearing_to_point(const bearing_t& bearing) const = 0;
    // The world position comes with the camera pose as rotation and translation. Results go to the
    // reference arguments, so the return value should be looked at before using them.
    virtual bool reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                    const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj, float& x_right) const = 0;
    virtual bool reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                      const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const = 0;
    virtual nlohmann::json to_json() const = 0;

    // These defaults call the single-point operations, so a model works without overriding any of
    // them. An override has to keep output i matched to input i.
    virtual cv::KeyPoint undistort_keypoint(const cv::KeyPoint& dist_keypt) const;
    virtual void undistort_points(const std::vector<cv::Point2f>& dist_pts, std::vector<cv::Point2f>& undist_pts) const;
    virtual void undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                                     std::vector<cv::KeyPoint>& undist_keypts) const;
    // The three conversions append to their output, while the two batch undistortions above
    // replace it.
    virtual void convert_points_to_bearings(const std::vector<cv::Point2f>& undist_pts, bearings_t& bearings) const;
    virtual void convert_keypoints_to_bearings(const std::vector<cv::KeyPoint>& undist_keypts,
                                               bearings_t& bearings) const;
    virtual void convert_bearings_to_points(const bearings_t& bearings, std::vector<cv::Point2f>& undist_pts) const;

    std::string name_;
    setup_type_t setup_type_;
    model_type_t model_type_;
    color_order_t color_order_;
    unsigned int cols_;
    unsigned int rows_;
    double fps_;
    // Written to the record by common_json, unlike baseline_ and depth_threshold_.
    double focal_x_baseline_;
    double baseline_;
    double depth_threshold_;
    // Number of cells across and down the grid laid over the image bounds, not over cols_ and
    // rows_.
    unsigned int num_grid_cols_;
    unsigned int num_grid_rows_;
    // All zero until set_bounds_and_scales has run.
    image_bounds image_bounds_;
    // Cells per pixel along x, to be multiplied by an offset from min_x. It starts as NaN, which
    // carries through arithmetic, so a result computed too early is NaN as well and not a
    // plausible cell.
    double cell_scale_x_;
    double cell_scale_y_;

protected:
    // Fills the image bounds and grid scales; every model constructor ends with it.
    void set_bounds_and_scales();
    // The record's common keys.
    nlohmann::json common_json() const;
};

// The operations every camera model declares in place of the abstract ones of base.
#define VSLAM_CAMERA_MODEL_OPERATIONS                                                                             \
    void show_parameters() const override;                                                                        \
    image_bounds compute_image_bounds() const override;                                                           \
    cv::Point2f undistort_point(const cv::Point2f& dist_pt) const override;                                       \
    bearing_t convert_point_to_bearing(const cv::Point2f& undist_pt) const override;                              \
    cv::Point2f convert_bearing_to_point(const bearing_t& bearing) const override;                                \
    bool reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,                       \
                            const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj, float& x_right) const override; \
    bool reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,                     \
                              const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const override;              \
    nlohmann::json to_json() const override;

// The batch undistortion of models that undistort all positions in one call.
#define VSLAM_CAMERA_BATCH_UNDISTORTION                                                                           \
    void undistort_points(const std::vector<cv::Point2f>& dist_pts, std::vector<cv::Point2f>& undist_pts)         \
        const override;                                                                                           \
    void undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,                                        \
                             std::vector<cv::KeyPoint>& undist_keypts) const override;

} // namespace camera
} // namespace vslam
