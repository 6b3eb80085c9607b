/*
 * Writes the orientation of each frame as a text line, in time order: summed frame-to-frame
 * rotations before the first SLAM frame, keyframe-based poses for tracked frames, and the
 * rotations again for gaps and the tail. The number of lines written so far doubles as the index
 * into the fed lists, so each stage goes on where the previous one stopped. A write error does not
 * stop the loops; it is remembered until finish() closes the file and throws. The map mutex is
 * held throughout.
 */
#include "io/trajectory_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <spdlog/spdlog.h>

#include "data/frame_statistics.h"
#include "data/keyframe.h"
#include "data/map_database.h"
#include "data/map_json_converters.h"
#include "util/converter.h"

namespace vslam {
namespace io {

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The lines of one write: the line counter indexes the fed frames' lists.
class trajectory_lines {
public:
    // The shorter list sets the size: 10 timestamps and 9 rotations give 9. Both lists are kept by
    // reference and must outlive the object.
    trajectory_lines(std::FILE* file, const std::vector<double>& timestamps,
                     const trajectory_io::rotations_t& rotations)
        : file_(file), timestamps_(timestamps), rotations_(rotations),
          size_(std::min(timestamps.size(), rotations.size())) {}

    size_t size() const { return size_; }
    size_t count() const { return count_; }
    double timestamp(size_t n) const { return timestamps_[n]; }

    // O · (rotations[n])ᵀ; a rotation that is not finite counts as the identity.
    Eigen::Matrix3d advance(const Eigen::Matrix3d& orientation, size_t n) {
        // The index is not checked; callers keep n below size().
        const Eigen::Matrix3d& rot = rotations_[n];
        if (!rot.allFinite()) {
            if (!warned_) {
                spdlog::warn("frame {}: the frame-to-frame rotation is not finite, the identity is used", n);
                warned_ = true;
            }
            return orientation;
        }
        return orientation * rot.transpose();
    }

    void write(double timestamp, const Eigen::Matrix3d& rot_wc) {
        const Eigen::Vector4d q = data::rotation_to_quaternion(rot_wc);
        // Flushing after each line brings out a disk error at that line, while errno still belongs
        // to it.
        if (std::fprintf(file_, "%.15g %.15g %.15g %.15g %.15g\n", timestamp, q(0), q(1), q(2), q(3)) < 0 ||
            std::fflush(file_) != 0) {
            if (!error_) {
                error_ = errno;
            }
        }
        // A failed line counts too. The loops that run until count() reaches size() would
        // otherwise never end on a full disk.
        ++count_;
    }

    // The error of the first line that could not be written; 0 when every line was.
    int error() const { return error_; }

    // Advances the orientation by the entry of the next line and writes that line.
    void carry(Eigen::Matrix3d& orientation) {
        // Needs count() < size(), which the callers test before each call.
        orientation = advance(orientation, count_);
        write(timestamps_[count_], orientation);
    }

private:
    std::FILE* file_;
    const std::vector<double>& timestamps_;
    const trajectory_io::rotations_t& rotations_;
    const size_t size_;
    size_t count_ = 0;
    bool warned_ = false;
    int error_ = 0;
};

// Closes the file; a line or the close that failed (a full disk) raises the system error, and the
// cut file is removed (a file only: never a device or what a link names).
void finish(std::unique_ptr<std::FILE, file_closer>& file, const trajectory_lines& lines, const std::string& path) {
    int error = lines.error();
    // release() gives up the pointer so that the unique_ptr does not close the file a second time.
    // An error of the close is taken only when no line failed before it, so the first cause is the
    // one reported.
    if (std::fclose(file.release()) != 0 && !error) {
        error = errno;
    }
    if (!error) {
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::remove(path, ec);
    }
    spdlog::critical("cannot write the trajectory to {}", path);
    throw std::system_error(error, std::generic_category(), "cannot write the trajectory to " + path);
}

} // namespace

trajectory_io::trajectory_io(data::map_database* map_db) : map_db_(map_db) {}

unsigned int trajectory_io::save_frame_trajectory_with_f2f(const std::string& path, const std::string& format,
                                                           const std::vector<double>& timestamps,
                                                           const rotations_t& rotations) const {
    std::lock_guard<std::mutex> lock_database(data::map_database::mtx_database_);
    data::frame_statistics stats;
    {
        // The statistics are copied under the container mutex, which is then free again during the
        // slow file output.
        std::lock_guard<std::mutex> lock(map_db_->mtx_containers_);
        stats = map_db_->frame_statistics_;
    }

    // Mode "w" empties an existing file at once, so its earlier content is gone whatever happens
    // later.
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "w"));
    if (!file) {
        spdlog::critical("cannot create a file at {}", path);
        throw std::runtime_error("cannot create a file at " + path);
    }
    trajectory_lines lines(file.get(), timestamps, rotations);

    const unsigned int num_valid = stats.get_num_valid_frames();
    if (num_valid == 0) {
        spdlog::warn("there are no valid frames, cannot dump frame trajectory");
        // The identity is the orientation before the first entry, so the first line already holds
        // the transpose of rotations[0].
        Eigen::Matrix3d orientation = Eigen::Matrix3d::Identity();
        while (lines.count() < lines.size()) {
            lines.carry(orientation);
        }
        finish(file, lines, path);
        return 0;
    }

    const auto ref_keyfrms = stats.get_reference_keyframes();
    const auto rel_poses = stats.get_relative_cam_poses();
    const auto recorded_timestamps = stats.get_timestamps();
    const auto lost_frames = stats.get_lost_frames();
    spdlog::info("dump frame trajectory in \"{}\" format from frame {} to frame {} ({} frames)", format,
                 ref_keyfrms.begin()->first, ref_keyfrms.rbegin()->first, num_valid);

    // Before SLAM: the entry within 0.005 s of the first SLAM frame advances without a line.
    const double t0 = recorded_timestamps.at(ref_keyfrms.begin()->first);
    Eigen::Matrix3d before = Eigen::Matrix3d::Identity();
    unsigned int num_before = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        // Example with t0 = 1.0: entries at 0.90 and 0.95 get lines, the one at 1.00 only advances
        // the orientation because SLAM writes that frame itself, and one at 1.01 ends the loop.
        // The early break relies on ascending timestamps.
        if (t0 <= 0.005 || timestamps[n] >= t0 + 0.005) {
            break;
        }
        before = lines.advance(before, n);
        if (timestamps[n] < t0 - 0.005) {
            lines.write(timestamps[n], before);
            ++num_before;
        }
    }

    Eigen::Matrix3d last = Eigen::Matrix3d::Identity();
    bool written = false;
    unsigned int last_id = 0;
    auto ref_it = ref_keyfrms.begin();
    auto pose_it = rel_poses.begin();
    // Both maps are walked in step and only the key of the first is read, so they must hold the
    // same frames in the same order.
    for (unsigned int i = 0; i < num_valid && ref_it != ref_keyfrms.end() && pose_it != rel_poses.end();
         ++i, ++ref_it, ++pose_it) {
        const unsigned int id = ref_it->first;
        if (lost_frames.at(id)) {
            continue;
        }
        // Lost frames are filled in once the next tracked one is reached: after frame 4 with 5 and
        // 6 lost, frame 7 finds last_id 4 and first carries two lines on from the orientation of
        // frame 4.
        if (written && id > last_id + 1) {
            spdlog::warn("frame(s) from {} to {} was/were skipped", last_id + 1, id - 1);
            for (unsigned int gap = last_id + 1; gap < id && lines.count() < lines.size(); ++gap) {
                lines.carry(last);
            }
        }
        // The frame is stored relative to its reference keyframe, so multiplying by that
        // keyframe's present pose lets later corrections of the keyframe reach the trajectory.
        const Eigen::Matrix4d pose_cw = pose_it->second * ref_it->second->get_pose_cw();
        Eigen::Matrix3d rot_wc = util::converter::inverse_pose(pose_cw).block<3, 3>(0, 0);
        // SLAM orientations start in their own world frame; this turns them into the frame of the
        // lines written before. Without such lines they stay as they are, even if the matching
        // entry advanced the orientation.
        if (num_before > 0) {
            rot_wc = before * rot_wc;
        }
        lines.write(recorded_timestamps.at(id), rot_wc);
        last = rot_wc;
        last_id = id;
        written = true;
    }
    // A mismatch is only logged; the remaining lines are still written.
    if (ref_it != ref_keyfrms.end() || pose_it != rel_poses.end()) {
        spdlog::error("the sizes of frame statistics are not matched");
    }
    // Frames fed after the last tracked one are carried on from its orientation, or from the
    // identity when no tracked frame was written.
    while (lines.count() < lines.size()) {
        lines.carry(last);
    }
    finish(file, lines, path);
    return num_valid;
}

} // namespace io
} // namespace vslam
