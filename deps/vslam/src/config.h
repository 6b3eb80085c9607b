// The loaded SLAM configuration: the YAML document, the path it came from and the marker
// model when the document describes one.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace marker_model {
class base;
}

class config {
public:
    // Parses the file; the YAML library's errors leave the constructor.
    explicit config(const std::string& config_file_path);
    // Throws std::runtime_error for a "MarkerModel" section whose type is not "aruco" or
    // whose sizes do not fit an int; a missing or unconvertible key gives the YAML library's error.
    config(const YAML::Node& yaml_node, const std::string& config_file_path);
    ~config();

    friend std::ostream& operator<<(std::ostream& os, const config& cfg);

    std::string config_file_path_;
    YAML::Node yaml_node_;
    // Null when the document has no "MarkerModel" section.
    std::shared_ptr<marker_model::base> marker_model_ = nullptr;
};

} // namespace vslam
