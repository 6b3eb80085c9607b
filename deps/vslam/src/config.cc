#include "config.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "marker_model/aruco.h"

namespace vslam {

namespace {

// A marker-model size truncated toward zero; a value outside the int range is refused.
int truncated_size(const YAML::Node& section, const char* key) {
    const auto value = std::trunc(section[key].as<double>());
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) {
        throw std::runtime_error(std::string("Invalid marker model ") + key + " :" + section[key].as<std::string>());
    }
    return static_cast<int>(value);
}

} // namespace

config::config(const std::string& config_file_path) : config(YAML::LoadFile(config_file_path), config_file_path) {}

config::config(const YAML::Node& yaml_node, const std::string& config_file_path)
    : config_file_path_(config_file_path), yaml_node_(yaml_node) {
    spdlog::debug("CONSTRUCT: config");
    spdlog::info("config file loaded: {}", config_file_path_);

    if (!yaml_node_["MarkerModel"]) {
        return;
    }
    spdlog::debug("load marker model parameters");
    const auto marker_model_yaml_node = yaml_node_["MarkerModel"];
    const auto marker_model_type = marker_model_yaml_node["type"].as<std::string>();
    if (marker_model_type != "aruco") {
        throw std::runtime_error("Invalid marker model type :" + marker_model_type);
    }
    const auto width = marker_model_yaml_node["width"].as<double>();
    const auto marker_size = truncated_size(marker_model_yaml_node, "marker_size");
    const auto max_markers = truncated_size(marker_model_yaml_node, "max_markers");
    marker_model_ = std::make_shared<marker_model::aruco>(width, marker_size, max_markers);
}

config::~config() {
    spdlog::debug("DESTRUCT: config");
}

std::ostream& operator<<(std::ostream& os, const config& cfg) {
    os << cfg.yaml_node_;
    return os;
}

} // namespace vslam
