#include "data/orb_params_database.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vslam {
namespace data {

orb_params_database::orb_params_database() {
    spdlog::debug("CONSTRUCT: data::orb_params_database");
}

orb_params_database::~orb_params_database() {
    std::lock_guard<std::mutex> lock(mtx_);
    for (auto& entry : orb_params_)
        delete entry.second;
    orb_params_.clear();
    spdlog::debug("DESTRUCT: data::orb_params_database");
}

void orb_params_database::add_orb_params(feature::orb_params* params) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (params == nullptr || orb_params_.count(params->name_))
        return;
    orb_params_[params->name_] = params;
}

feature::orb_params* orb_params_database::get_orb_params(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mtx_);
    const auto it = orb_params_.find(name);
    return it == orb_params_.end() ? nullptr : it->second;
}

void orb_params_database::from_json(const nlohmann::json& json_orb_params) {
    std::lock_guard<std::mutex> lock(mtx_);
    spdlog::info("decoding {} orb_params to load", json_orb_params.size());
    if (!json_orb_params.is_object())
        return;
    for (const auto& item : json_orb_params.items()) {
        const std::string& name = item.key();
        const nlohmann::json& record = item.value();
        const auto stored = orb_params_.find(name);
        if (stored != orb_params_.end()) {
            spdlog::info("The feature extraction settings with the same name (\"{}\") already existed in database.",
                         name);
            const feature::orb_params& p = *stored->second;
            const bool same =
                std::abs(static_cast<double>(p.scale_factor_ - record.at("scale_factor").get<float>())) < 1e-6 &&
                record.at("num_levels").get<unsigned int>() == p.num_levels_ &&
                record.at("ini_fast_threshold").get<unsigned int>() == p.ini_fast_threshold_ &&
                record.at("min_fast_threshold").get<unsigned int>() == p.min_fast_threshold_;
            if (!same) {
                throw std::runtime_error(
                    "The different feature extraction settings exist with the same name. Please give them different "
                    "names.");
            }
            continue;
        }
        spdlog::info("load a orb_params \"{}\" from JSON", name);
        auto* params = new feature::orb_params(
            name, record.at("scale_factor").get<float>(), record.at("num_levels").get<unsigned int>(),
            record.at("ini_fast_threshold").get<unsigned int>(), record.at("min_fast_threshold").get<unsigned int>());
        orb_params_[name] = params;
    }
}

nlohmann::json orb_params_database::to_json() const {
    std::lock_guard<std::mutex> lock(mtx_);
    spdlog::info("encoding {} orb_params to store", orb_params_.size());
    nlohmann::json out = nlohmann::json::object();
    for (const auto& entry : orb_params_)
        out[entry.first] = entry.second->to_json();
    return out;
}

}  // namespace data
}  // namespace vslam
