/*
 * Checks how a configuration is built, either from a YAML file or from a node already in memory,
 * and how it is printed and logged. The cases follow an optional marker model section through to
 * the object it creates, and they pin the errors for bad sections and unreadable files. Files are
 * written to a temporary folder by a small helper that deletes them again, so the helper must stay
 * alive while its path is in use.
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "config.h"
#include "marker_model/aruco.h"
#include "log_capture.h"

using namespace vslam;

namespace {

// A YAML file in the test's temporary folder, removed with the object; named by process, as the
// cases run in parallel processes.
class temp_yaml {
public:
    explicit temp_yaml(const std::string& text)
        : path_(::testing::TempDir() + "vslam_config_" + std::to_string(getpid()) + "_" + std::to_string(counter_++) +
                ".yaml") {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(path_) << text;
    }
    ~temp_yaml() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    // Counts the objects within one process, so that two files in the same test get different
    // names.
    static inline int counter_ = 0;
    std::string path_;
};

const char* camera_section = "Camera:\n  name: cam\n  cols: 640\n  rows: 320\n";

} // namespace

TEST(Config, WithoutMarkerModelLogsThePathAndPrintsOnlyTheDocument) {
    const temp_yaml file(std::string(camera_section) + "Feature:\n  num_levels: 8\n");
    // Captures from debug level up, because the construction and destruction messages are logged
    // at that level.
    vslam_test::log_capture log(spdlog::level::debug);
    {
        const config cfg(file.path());
        EXPECT_EQ(cfg.marker_model_, nullptr);
        EXPECT_EQ(cfg.config_file_path_, file.path());
        EXPECT_EQ(cfg.yaml_node_["Feature"]["num_levels"].as<int>(), 8);

        std::ostringstream printed;
        printed << cfg;
        EXPECT_EQ(printed.str(), YAML::Dump(YAML::LoadFile(file.path())));
        EXPECT_EQ(printed.str().find(file.path()), std::string::npos);
    }
    // The inner scope has ended by now, so the destructor's message is part of the log. The path
    // appears here but not in the printed text.
    EXPECT_EQ(log.text(), "debug CONSTRUCT: config\ninfo config file loaded: " + file.path()
                              + "\ndebug DESTRUCT: config\n");
}

TEST(Config, ArucoMarkerModelTruncatesItsSizes) {
    const YAML::Node root = YAML::Load(
        "MarkerModel:\n  type: aruco\n  width: 0.2\n  marker_size: 4.9\n  max_markers: 50.7\n");
    const config cfg(root, "in memory");
    const auto* model = dynamic_cast<const marker_model::aruco*>(cfg.marker_model_.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->width_, 0.2);
    // Sizes given as fractions are cut towards zero, not rounded: 4.9 becomes 4 and 50.7 becomes
    // 50. Printing still shows the document as it was given, fractions included.
    EXPECT_EQ(model->marker_size_, 4);
    EXPECT_EQ(model->max_markers_, 50);

    std::ostringstream printed;
    printed << cfg;
    EXPECT_EQ(printed.str(), YAML::Dump(root));
}

TEST(Config, BadMarkerModelSectionsBuildNothing) {
    struct bad_case {
        const char* yaml;
        const char* message;  // empty: the YAML library's own error
    };
    // Type names are case-sensitive, so ArUco is refused like an unknown type. The values 1e20 and
    // .nan are valid YAML numbers but have no integer equivalent, so they need a check before the
    // conversion; the message repeats the text as written, not the parsed number.
    const bad_case cases[] = {
        {"MarkerModel:\n  type: ArUco\n  width: 0.2\n  marker_size: 4\n  max_markers: 50\n",
         "Invalid marker model type :ArUco"},
        {"MarkerModel:\n  type: charuco\n  width: 0.2\n  marker_size: 4\n  max_markers: 50\n",
         "Invalid marker model type :charuco"},
        {"MarkerModel:\n  width: 0.2\n  marker_size: 4\n  max_markers: 50\n", ""},
        {"MarkerModel:\n  type: aruco\n  marker_size: 4\n  max_markers: 50\n", ""},
        {"MarkerModel:\n  type: aruco\n  width: 0.2\n  max_markers: 50\n", ""},
        {"MarkerModel:\n  type: aruco\n  width: 0.2\n  marker_size: 4\n", ""},
        {"MarkerModel:\n  type: aruco\n  width: wide\n  marker_size: 4\n  max_markers: 50\n", ""},
        {"MarkerModel:\n  type: aruco\n  width: 0.2\n  marker_size: 1e20\n  max_markers: 50\n",
         "Invalid marker model marker_size :1e20"},
        {"MarkerModel:\n  type: aruco\n  width: 0.2\n  marker_size: 4\n  max_markers: .nan\n",
         "Invalid marker model max_markers :.nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        const YAML::Node root = YAML::Load(c.yaml);
        // A non-empty message means the exact text is compared; otherwise the exception type is
        // enough.
        if (*c.message) {
            try {
                config cfg(root, "x");
                ADD_FAILURE() << "no error";
            }
            catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        else {
            EXPECT_THROW(config(root, "x"), YAML::Exception);
        }
    }
}

TEST(Config, UnreadableFilesGiveTheYamlLibraryErrors) {
    const temp_yaml malformed("Camera: [1, 2\nFeature: {\n");
    vslam_test::log_capture log(spdlog::level::debug);
    EXPECT_THROW(config{malformed.path()}, YAML::ParserException);
    EXPECT_THROW(config{malformed.path() + ".missing"}, YAML::BadFile);
    // Both failures come before the first log line, so not even the construction message appears.
    EXPECT_EQ(log.text(), "");
}
