// The ORB settings sets known to one SLAM system, by name; the registry owns them.
#pragma once

#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>

#include "feature/orb_params.h"

namespace vslam {
namespace data {

class orb_params_database {
public:
    orb_params_database();
    ~orb_params_database();
    orb_params_database(const orb_params_database&) = delete;
    orb_params_database& operator=(const orb_params_database&) = delete;

    // Stored unless the name is taken; then the pointer stays the caller's.
    void add_orb_params(feature::orb_params* params);
    feature::orb_params* get_orb_params(const std::string& name) const;

    // Throws std::runtime_error when a set of a stored name differs from the stored one.
    void from_json(const nlohmann::json& json_orb_params);
    nlohmann::json to_json() const;

private:
    mutable std::mutex mtx_;
    std::unordered_map<std::string, feature::orb_params*> orb_params_;
};

}  // namespace data
}  // namespace vslam
