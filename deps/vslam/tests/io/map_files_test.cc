/*
 * Saves a small known SLAM map as MessagePack and as SQLite, loads it back, and checks that good
 * files restore the map while damaged ones leave the target databases untouched. The fixture
 * builds the source map anew for each test; saved() writes it, the tests damage copies of the
 * bytes, and expect_refused() loads a damaged copy into fresh databases. Accepted loads are
 * compared as text through signature(), refused ones through empty() and a bag-of-words query. The
 * parameterized tests run on both formats, while the mutations of single members or columns are
 * written per format.
 */
#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "../data/map_fixture.h"
#include "data/bow_database.h"
#include "data/bow_vocabulary_util.h"
#include "data/camera_database.h"
#include "data/map_database.h"
#include "data/orb_params_database.h"
#include "io/map_database_io_msgpack.h"
#include "io/map_database_io_sqlite3.h"
#include "tiny_vocabulary.h"

namespace vslam_test {
namespace {

// The process id keeps test processes running at the same time apart. Within one process the same
// tag gives the same path again, so tests that need two files at once must use two tags.
std::string temp_path(const std::string& tag) {
    return ::testing::TempDir() + "vslam_mapfile_" + tag + "_" + std::to_string(::getpid());
}

// A file that cannot be opened reads as an empty vector, not as an error, so callers that depend
// on real content have to check the size. The buffer iterators take raw bytes and skip no
// whitespace.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when the function returns. Old content is dropped, and an empty vector leaves a file
// of length 0.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The databases of one SLAM system.
struct slam_databases {
    // In the initializer list vocab means the parameter, which hides the member of that name. This
    // matters because the member is declared after bow_db and is still unset when bow_db is built.
    explicit slam_databases(bowvoc::Vocabulary* vocab) : bow_db(vocab), vocab(vocab) {
        // The SQLite file needs the ORB settings from the configuration.
        orb_params.add_orb_params(new feature::orb_params("orb", 1.2f, 8, 20, 7));
    }
    // Members are destroyed in reverse order, so map_db and its keyframes go before cameras and
    // orb_params. Keep that order: keyframes are made with raw pointers to a camera and to ORB
    // settings.
    data::camera_database cameras;
    data::orb_params_database orb_params;
    data::map_database map_db{15};
    data::bow_database bow_db;
    bowvoc::Vocabulary* vocab;

    void load(io::map_database_io_base& format, const std::string& path) {
        format.load(path, &cameras, &orb_params, &map_db, &bow_db, vocab);
    }

    // Ids, counters, graph and associations as text, for comparison.
    std::string signature(unsigned int keyfrm_shift = 0, unsigned int lm_shift = 0) const {
        // The shifts select and renumber a later copy of the map. With shifts 3 and 5, keyframe 3
        // is written as 0 and landmark 5 as 0, so a second load can be compared with the source
        // text.
        std::ostringstream out;
        out << "counters " << map_db.keyframe_next_id_ - keyfrm_shift << " " << map_db.landmark_next_id_ - lm_shift
            << "\n";
        // Sorted by id, so the text does not depend on the order in which the database returns its
        // keyframes. Ids below the shift belong to an earlier copy and are left out.
        std::map<unsigned int, std::shared_ptr<data::keyframe>> keyfrms;
        for (const auto& keyfrm : map_db.get_all_keyframes()) {
            if (keyfrm->id_ >= keyfrm_shift) {
                keyfrms[keyfrm->id_] = keyfrm;
            }
        }
        for (const auto& id_keyfrm : keyfrms) {
            const auto& kf = id_keyfrm.second;
            // A link from the second copy back into the first shows up in the text: parent 0 with
            // shift 3 wraps around and prints as -3 after the cast, where the source has 0 or
            // more, or -1 for no parent.
            const auto parent = kf->graph_node_->get_spanning_parent();
            out << "keyframe " << kf->id_ - keyfrm_shift << " ts " << kf->timestamp_ << " parent "
                << (parent ? static_cast<int>(parent->id_ - keyfrm_shift) : -1) << " children";
            for (const auto& child : kf->graph_node_->get_spanning_children()) {
                out << " " << child->id_ - keyfrm_shift;
            }
            out << " loops";
            for (const auto& loop : kf->graph_node_->get_loop_edges()) {
                out << " " << loop->id_ - keyfrm_shift;
            }
            out << " lms";
            // One entry per keypoint, with -1 where a keypoint has no landmark. The position in
            // the list therefore shows which keypoint a landmark belongs to, not just that the
            // keyframe sees it.
            for (const auto& lm : kf->get_landmarks()) {
                out << " " << (lm ? static_cast<int>(lm->id_ - lm_shift) : -1);
                if (lm) {
                    out << "@" << lm->get_pos_in_world().transpose() << "/" << lm->get_ref_keyframe()->id_ - keyfrm_shift;
                }
            }
            out << " pose";
            // The loop writes the upper three rows column by column: i = 3 is row 0, column 1, and
            // i = 9 to 11 are the translation. Five decimals hide the small differences a change
            // of rotation representation may bring.
            const Eigen::Matrix4d pose = kf->get_pose_cw();
            for (int i = 0; i < 12; ++i) {
                // Rounded, and -0 written as 0.
                out << " " << std::round(pose(i % 3, i / 3) * 1e5) / 1e5 + 0.0;
            }
            out << "\n";
        }
        return out.str();
    }

    // The ORB settings are not looked at, as the constructor has already added one. The
    // bag-of-words database is not covered either; expect_refused() queries it separately.
    bool empty() const {
        return map_db.get_num_keyframes() == 0 && map_db.get_num_landmarks() == 0 && map_db.keyframe_next_id_ == 0 &&
               map_db.landmark_next_id_ == 0 && cameras.get_camera("mono") == nullptr;
    }
};

// vocab is declared before source and so outlives it, which the raw vocabulary pointer inside the
// source databases needs.
struct map_files : ::testing::Test, map_fixture {
    std::string vocab_path = temp_path("vocabulary");
    std::unique_ptr<bowvoc::Vocabulary> vocab;
    std::unique_ptr<slam_databases> source;
    std::vector<std::string> paths;

    void SetUp() override {
        using namespace bowvoc_test;
        // The temporary stream closes at the end of this statement, so the vocabulary is fully on
        // disk before the load that follows.
        std::ofstream(vocab_path, std::ios::binary)
            << Write(Record{}, {{{Descriptor(0x00), Leaf(1), 1.f}, {Descriptor(0xFF), Leaf(2), 1.f}}});
        vocab.reset(data::bow_vocabulary_util::load(vocab_path));
        source = std::make_unique<slam_databases>(vocab.get());
        source->cameras.add_camera(new camera::perspective("mono", camera::setup_type_t::Monocular,
                                                           camera::color_order_t::Gray, 640, 480, 30, 500, 500, 320,
                                                           240, 0, 0, 0, 0, 0, 0, 40));
        auto* cam = source->cameras.get_camera("mono");
        auto* orb_params = source->orb_params.get_orb_params("orb");
        // Keyframes 0 - 1 - 2 in a spanning chain with a loop edge 0 - 2, and landmarks seen by several.
        std::vector<std::shared_ptr<data::keyframe>> keyfrms;
        // Id 0 gets the identity rotation at the origin; ids 1 and 2 turn by 0.1 and 0.2 rad and
        // move by 0.2 and 0.4 along x. The poses differ, so a mix-up of keyframes changes the
        // signature.
        for (unsigned int id = 0; id < 3; ++id) {
            const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.1 * id, Eigen::Vector3d::UnitY()).toRotationMatrix();
            keyfrms.push_back(data::keyframe::make_keyframe(id, 0.5 * id, pose_cw_at(Eigen::Vector3d(0.2 * id, 0, 0), rot),
                                                            cam, orb_params, observation(8, cam), {}, {}));
            source->map_db.add_keyframe(keyfrms.back());
        }
        keyfrms[0]->graph_node_->set_spanning_root(keyfrms[0]);
        for (unsigned int id = 1; id < 3; ++id) {
            // Parent and child links are set separately and both are needed: the formats store
            // both directions, and signature() prints both.
            keyfrms[id]->graph_node_->set_spanning_parent(keyfrms[id - 1]);
            keyfrms[id - 1]->graph_node_->add_spanning_child(keyfrms[id]);
        }
        keyfrms[0]->graph_node_->add_loop_edge(keyfrms[2]);
        for (unsigned int lm_id = 0; lm_id < 5; ++lm_id) {
            // The second number of a view is lm_id + k, which gives the landmarks of one keyframe
            // different keypoints. The largest is 5 (landmark 3 in keyframe 2, landmark 4 in
            // keyframe 1), within the 8 keypoints of an observation. Landmark 4 is seen by
            // keyframe 1 alone.
            std::vector<std::pair<std::shared_ptr<data::keyframe>, unsigned int>> views;
            for (unsigned int k = 0; k < 3; ++k) {
                if (lm_id != 4 || k == 1) {
                    views.emplace_back(keyfrms[k], lm_id + k);
                }
            }
            source->map_db.add_landmark(seen_by(lm_id, Eigen::Vector3d(0.3 * lm_id, -0.1, 4.0 + lm_id), views));
        }
        // The objects above were made with explicit ids, so the counters are set by hand. A
        // counter must lie above the stored ids, here 2 and 4, or the saved file would be refused
        // on loading.
        source->map_db.keyframe_next_id_ = 3;
        source->map_db.landmark_next_id_ = 5;
    }

    void TearDown() override {
        std::remove(vocab_path.c_str());
        for (const auto& path : paths) {
            std::remove(path.c_str());
        }
    }

    std::string saved(io::map_database_io_base& format, const std::string& tag) {
        // Listed before the save, so TearDown deletes the file even if saving throws.
        paths.push_back(temp_path(tag));
        // A leftover file would not be harmless: the SQLite save keeps foreign tables of an
        // existing file, so old content could survive in the new one.
        std::remove(paths.back().c_str());
        format.save(paths.back(), &source->cameras, &source->orb_params, &source->map_db);
        return paths.back();
    }

    // Loads a damaged file into fresh databases: it must fail (throw, or log for a SQLite step)
    // and change nothing.
    void expect_refused(io::map_database_io_base& format, const std::string& path, const std::string& what) {
        // New databases for each call, so one damaged file that is wrongly accepted cannot
        // influence the next check. A load that neither throws nor changes the target passes too,
        // since the formats report errors in different ways.
        slam_databases target(vocab.get());
        try {
            target.load(format, path);
        }
        catch (const std::exception&) {
        }
        EXPECT_TRUE(target.empty()) << what;
        // Queried with the words of a source keyframe, so a keyframe that was indexed before the
        // load failed would be found here although the map itself is empty.
        EXPECT_EQ(target.bow_db.acquire_keyframes(source->map_db.get_keyframe(0)->bow_vector_, 0.0f, {}).size(), 0u)
            << what;
    }
};

struct format_param {
    const char* name;
    bool sqlite;
};

class MapFileFormats : public map_files, public ::testing::WithParamInterface<format_param> {
protected:
    std::unique_ptr<io::map_database_io_base> format() const {
        if (GetParam().sqlite) {
            return std::make_unique<io::map_database_io_sqlite3>();
        }
        return std::make_unique<io::map_database_io_msgpack>();
    }
};

TEST_P(MapFileFormats, RoundTripKeepsIdsCountersGraphAndAssociationsAndASecondLoadShiftsTheIds) {
    auto fmt = format();
    const std::string path = saved(*fmt, "round");
    slam_databases target(vocab.get());
    target.load(*fmt, path);
    EXPECT_EQ(target.signature(), source->signature());
    EXPECT_NE(target.cameras.get_camera("mono"), nullptr);
    EXPECT_EQ(target.map_db.get_num_landmarks(), 5u);
    // Loaded keyframes are in the bag-of-words database.
    EXPECT_EQ(target.bow_db.acquire_keyframes(target.map_db.get_keyframe(0)->bow_vector_, 0.0f, {}).size(), 3u);

    // The target is no longer empty, so the stored ids are moved up by its counters: keyframes 0
    // to 2 become 3 to 5, and landmarks 0 to 4 become 5 to 9.
    target.load(*fmt, path);
    EXPECT_EQ(target.map_db.keyframe_next_id_, 6u);
    EXPECT_EQ(target.map_db.landmark_next_id_, 10u);
    EXPECT_EQ(target.map_db.get_num_keyframes(), 6u);
    EXPECT_EQ(target.map_db.get_num_landmarks(), 10u);
    // The second copy is the first, shifted by the counters; the counters end at twice the stored ones.
    const std::string second = target.signature(3, 5);
    // Both texts are compared from the first line break on, which drops the line of counters;
    // those are checked above.
    EXPECT_EQ(second.substr(second.find('\n')), source->signature().substr(source->signature().find('\n')));
}

TEST_P(MapFileFormats, ASecondLoadListsEachKeyframeOnceInTheBagOfWordsDatabase) {
    auto fmt = format();
    const std::string path = saved(*fmt, "twice");
    slam_databases target(vocab.get());
    target.load(*fmt, path);
    target.load(*fmt, path);
    const auto first = target.map_db.get_keyframe(0);
    // The expected vectors are ordered and complete, so a keyframe listed twice fails the test as
    // much as a missing one. The lambda captures by reference, so its second call sees the
    // database after the erase.
    const auto ids = [&] {
        std::vector<unsigned int> found;
        for (const auto& keyfrm : target.bow_db.acquire_keyframes(first->bow_vector_, 0.0f, {})) {
            found.push_back(keyfrm->id_);
        }
        return found;
    };
    // All six share the same words, so all six are candidates.
    EXPECT_EQ(ids(), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
    // An erased keyframe is no candidate any more.
    target.bow_db.erase_keyframe(first);
    EXPECT_EQ(ids(), (std::vector<unsigned int>{1, 2, 3, 4, 5}));
}

TEST_P(MapFileFormats, AFileCutAtAnyLengthIsRefusedAndChangesNothing) {
    auto fmt = format();
    const auto bytes = read_bytes(saved(*fmt, "whole"));
    // Guards the loop below, which would pass without trying anything if the saved file were
    // missing and read as empty.
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = temp_path("cut");
    paths.push_back(cut);
    // Every length of the MessagePack file; sampled lengths of the paged SQLite file.
    const size_t step = GetParam().sqlite ? 97 : 1;
    const auto level = spdlog::get_level();
    // Refused files may be logged, once per length. The checks inside the loop do not return
    // early, so the old level is restored even when some of them fail.
    spdlog::set_level(spdlog::level::off);
    for (size_t length = 0; length < bytes.size(); length += step) {
        write_bytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
        expect_refused(*fmt, cut, "cut at " + std::to_string(length));
    }
    spdlog::set_level(level);
}

TEST_P(MapFileFormats, AFailedSaveKeepsTheOldFile) {
    auto fmt = format();
    const std::string path = saved(*fmt, "kept");
    const auto before = read_bytes(path);
    // The temporary file cannot be created: a folder holds its name.
    const std::string blocker = io::temporary_path_beside(path);
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    // Makes the map differ from the saved one. Without it, a save that did go through could write
    // the same bytes and the comparison would not notice.
    source->map_db.keyframe_next_id_ = 7;
    // Called without a try block: a failed save must return normally, as an exception would end
    // the test here.
    fmt->save(path, &source->cameras, &source->orb_params, &source->map_db);
    ::rmdir(blocker.c_str());
    EXPECT_EQ(read_bytes(path), before);

    // A missing folder: nothing is written, a load of it fails.
    const std::string missing = temp_path("no_folder") + "/map";
    fmt->save(missing, &source->cameras, &source->orb_params, &source->map_db);
    EXPECT_NE(::access(missing.c_str(), F_OK), 0);
    expect_refused(*fmt, missing, "missing file");
    EXPECT_NE(::access(missing.c_str(), F_OK), 0);
}

// The last argument names the instances after the format, which gtest allows only for letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, MapFileFormats,
                         ::testing::Values(format_param{"msgpack", false}, format_param{"sqlite3", true}),
                         [](const ::testing::TestParamInfo<format_param>& info) { return std::string(info.param.name); });

// Every member of the document and of each record, set to a value of the wrong type or removed, and the
// mutations that keep the types but break the map.
TEST_F(map_files, MessagePackFilesWithAMutatedMemberAreRefusedAndChangeNothing) {
    io::map_database_io_msgpack fmt;
    // The mutations work on the decoded document and encode it again, so the result is well-formed
    // MessagePack and can be refused only for what it says.
    const auto document = nlohmann::json::from_msgpack(read_bytes(saved(fmt, "mutate")));
    const std::string mutated_path = temp_path("mutated");
    paths.push_back(mutated_path);
    const auto expect_refused_document = [&](const nlohmann::json& doc, const std::string& what) {
        write_bytes(mutated_path, nlohmann::json::to_msgpack(doc));
        expect_refused(fmt, mutated_path, what);
    };
    // A string becomes a number and anything else becomes a string, so the new value never has the
    // type of the old one.
    const auto wrong_type = [](const nlohmann::json& value) -> nlohmann::json {
        return value.is_string() ? nlohmann::json(7) : nlohmann::json("x");
    };
    for (const auto& item : document.items()) {
        auto doc = document;
        doc[item.key()] = wrong_type(item.value());
        expect_refused_document(doc, item.key() + " of the wrong type");
        // The same copy serves both checks, since erasing the member also removes the wrong value
        // set before.
        doc.erase(item.key());
        expect_refused_document(doc, item.key() + " removed");
    }
    // Record 1 is used because keyframe 1 has a parent, a child and landmarks. The document is
    // const, so the key must exist: the const operator[] does not insert a missing one.
    for (const char* records : {"keyframes", "landmarks"}) {
        for (const auto& member : document[records]["1"].items()) {
            auto doc = document;
            doc[records]["1"][member.key()] = wrong_type(member.value());
            expect_refused_document(doc, std::string(records) + " member " + member.key() + " of the wrong type");
            doc[records]["1"].erase(member.key());
            expect_refused_document(doc, std::string(records) + " member " + member.key() + " removed");
        }
    }
    // Each entry breaks one rule. With parents 1 -> 0 and 2 -> 1, giving keyframe 0 the parent 2
    // closes the loop 0 -> 2 -> 1 -> 0; child 0 under keyframe 2 does the same downwards. Settings
    // with 4 levels conflict with the 8 that the target already holds under "orb". Eight levels
    // allow octaves 0 to 7, so 8 is the first bad one. A keyframe_next_id of 2 would be given out
    // again although keyframe 2 is stored. Record "01" would read as a second landmark 1. The last
    // two values exceed the float maximum of about 3.4e38.
    const std::vector<std::pair<std::string, std::function<void(nlohmann::json&)>>> breaks{
        {"lm_ids shorter than n_keypts", [](nlohmann::json& d) { d["keyframes"]["1"]["lm_ids"].erase(0); }},
        {"n_keypts above the keypoints", [](nlohmann::json& d) { d["keyframes"]["1"]["n_keypts"] = 9; }},
        {"unknown spanning parent", [](nlohmann::json& d) { d["keyframes"]["1"]["span_parent"] = 99; }},
        {"unknown spanning child", [](nlohmann::json& d) { d["keyframes"]["1"]["span_children"] = {99}; }},
        {"unknown loop edge", [](nlohmann::json& d) { d["keyframes"]["0"]["loop_edges"] = {99}; }},
        {"spanning parents in a cycle", [](nlohmann::json& d) { d["keyframes"]["0"]["span_parent"] = 2; }},
        // A walk down the spanning tree would never end.
        {"keyframe its own spanning child", [](nlohmann::json& d) { d["keyframes"]["1"]["span_children"] = {1, 2}; }},
        {"spanning children in a cycle", [](nlohmann::json& d) { d["keyframes"]["2"]["span_children"] = {0}; }},
        {"unknown reference keyframe", [](nlohmann::json& d) { d["landmarks"]["1"]["ref_keyfrm"] = 99; }},
        {"unknown camera", [](nlohmann::json& d) { d["keyframes"]["2"]["cam"] = "other"; }},
        {"unknown ORB settings", [](nlohmann::json& d) { d["keyframes"]["2"]["orb_params"] = "other"; }},
        {"conflicting ORB settings", [](nlohmann::json& d) { d["orb_params"]["orb"]["num_levels"] = 4; }},
        {"ORB settings of 100000 levels",
         [](nlohmann::json& d) {
             // A copy under a new name, which no keyframe uses and which cannot conflict with the
             // target's own settings. Only the number of levels is left as a reason to refuse it.
             d["orb_params"]["many"] = d["orb_params"]["orb"];
             d["orb_params"]["many"]["num_levels"] = 100000;
         }},
        {"octave beyond the levels", [](nlohmann::json& d) { d["keyframes"]["2"]["undist_keypts"][3]["oct"] = 8; }},
        {"not a rotation", [](nlohmann::json& d) { d["keyframes"]["2"]["rot_cw"] = {0, 0, 0, 0}; }},
        {"descriptor row of 7 words", [](nlohmann::json& d) { d["keyframes"]["2"]["descs"][0].erase(0); }},
        {"descriptor word above 32 bits", [](nlohmann::json& d) { d["keyframes"]["2"]["descs"][0][0] = 1ull << 40; }},
        {"id not below its counter", [](nlohmann::json& d) { d["keyframe_next_id"] = 2; }},
        {"id with a leading zero", [](nlohmann::json& d) { d["landmarks"]["01"] = d["landmarks"]["1"]; }},
        {"negative counter", [](nlohmann::json& d) { d["landmark_next_id"] = -5; }},
        {"non-finite position", [](nlohmann::json& d) { d["landmarks"]["1"]["pos_w"][0] = std::nan(""); }},
        // Finite doubles that the keyframe stores as floats.
        {"keypoint beyond a float", [](nlohmann::json& d) { d["keyframes"]["1"]["undist_keypts"][0]["pt"][0] = 1e300; }},
        {"keypoint angle beyond a float", [](nlohmann::json& d) { d["keyframes"]["1"]["undist_keypts"][0]["ang"] = -1e39; }},
    };
    for (const auto& mutation : breaks) {
        auto doc = document;
        mutation.second(doc);
        expect_refused_document(doc, mutation.first);
    }
    // An extra byte after the document.
    auto bytes = nlohmann::json::to_msgpack(document);
    // 0xc0 is a complete MessagePack nil, so a reader that stops after the first value would miss
    // it.
    bytes.push_back(0xc0);
    write_bytes(mutated_path, bytes);
    expect_refused(fmt, mutated_path, "extra byte");
}

TEST_F(map_files, MessagePackFileOfAMillionNestedArraysIsRefused) {
    io::map_database_io_msgpack fmt;
    const std::string path = temp_path("deep");
    paths.push_back(path);
    // With the nil at the end this is well-formed MessagePack, so only its depth speaks against
    // it. A reader that recurses once per level could run out of stack here.
    std::vector<uint8_t> bytes(1000000, 0x91);  // arrays of one element
    bytes.push_back(0xc0);
    write_bytes(path, bytes);
    slam_databases target(vocab.get());
    // expect_refused() would accept any failure; here the message is compared, so the refusal has
    // to come from the depth limit.
    try {
        target.load(fmt, path);
        ADD_FAILURE() << "loaded";
    }
    catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "map file: nested deeper than 64 levels");
    }
    EXPECT_TRUE(target.empty());
}

TEST_F(map_files, SqliteFilesWithAMutatedColumnAreRefusedAndChangeNothing) {
    io::map_database_io_sqlite3 fmt;
    const std::string path = saved(fmt, "mutate.sqlite");
    const auto bytes = read_bytes(path);
    const std::string mutated_path = temp_path("mutated.sqlite");
    paths.push_back(mutated_path);
    // Id lists are blobs of 4-byte little-endian numbers: x'01000000' is 1 and x'63000000' is 99,
    // while blobs of 1 or 3 bytes hold no whole id. zeroblob(128) has the right size for 16
    // doubles but is no valid pose. 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits.
    // The long entry that gives keyframe 2 this id also clears the links to the old id, so that
    // the id is the only thing wrong. The computed column is evaluated on reading, so its
    // 100000000 bytes are not in the file.
    const std::vector<std::string> breaks{
        "UPDATE associations SET spanning_children = x'01' WHERE id = 0;",
        "UPDATE associations SET n_loop_edges = 5 WHERE id = 0;",
        "UPDATE associations SET span_parent = 99 WHERE id = 1;",
        "UPDATE associations SET span_parent = 2 WHERE id = 0;",
        "UPDATE associations SET spanning_children = x'01000000' WHERE id = 1;",
        "UPDATE associations SET spanning_children = x'00000000', n_spanning_children = 1 WHERE id = 2;",
        "UPDATE associations SET lm_ids = lm_ids || x'00000000' WHERE id = 1;",
        "UPDATE associations SET lm_ids = x'000000' WHERE id = 1;",
        "UPDATE associations SET spanning_children = x'63000000' WHERE id = 0;",
        "UPDATE associations SET id = 42 WHERE id = 2;",
        "UPDATE keyframes SET descs = substr(descs, 1, 10) WHERE id = 1;",
        "UPDATE keyframes SET pose_cw = zeroblob(128) WHERE id = 1;",
        "UPDATE keyframes SET cam = CAST('other' AS BLOB) WHERE id = 1;",
        "UPDATE keyframes SET orb_params = CAST('other' AS BLOB) WHERE id = 1;",
        "UPDATE keyframes SET n_keypts = 9 WHERE id = 1;",
        "UPDATE landmarks SET ref_keyfrm = 99 WHERE id = 1;",
        "UPDATE landmarks SET pos_w = x'00' WHERE id = 1;",
        // Ids past 32 bits, which would name landmark 0 and keyframe 1.
        "UPDATE landmarks SET id = 4294967296 WHERE id = 1;",
        "UPDATE landmarks SET ref_keyfrm = 4294967297 WHERE id = 1;",
        "UPDATE keyframes SET id = 4294967297 WHERE id = 2; UPDATE associations SET id = 4294967297 WHERE id = 2;"
        "UPDATE associations SET span_parent = 0 WHERE id = 4294967297;"
        "UPDATE associations SET spanning_children = NULL, n_spanning_children = 0 WHERE id = 1;"
        "UPDATE associations SET loop_edges = NULL, n_loop_edges = 0 WHERE id = 0;",
        "UPDATE stats SET keyframe_next_id = 1;",
        "UPDATE stats SET landmark_next_id = 1;",
        "DELETE FROM stats;",
        "DROP TABLE landmarks;",
        "DROP TABLE cameras;",
        "DROP TABLE associations;",
        // A file's views would run its own queries.
        "ALTER TABLE cameras RENAME TO stored_cameras; CREATE VIEW cameras AS SELECT * FROM stored_cameras;",
        "ALTER TABLE stats RENAME TO stored_stats; CREATE VIEW stats AS SELECT * FROM stored_stats;",
        // A computed column far longer than the file.
        "ALTER TABLE cameras ADD COLUMN big BLOB AS (zeroblob(100000000));",
    };
    for (const auto& statement : breaks) {
        // Starts again from the undamaged bytes, so the mutations do not add up.
        write_bytes(mutated_path, bytes);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(mutated_path.c_str(), &db), SQLITE_OK);
        // Has to succeed, since a statement that failed would leave the file undamaged and test
        // nothing. sqlite3_exec runs the statements of a string one after the other.
        ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << statement;
        // Closed before the load, so that no connection of the test holds the file while it is
        // read.
        sqlite3_close(db);
        expect_refused(fmt, mutated_path, statement);
    }
}

TEST_F(map_files, SqliteSaveKeepsOtherTablesAndLeavesFrameNextIdNull) {
    io::map_database_io_sqlite3 fmt;
    const std::string path = temp_path("other.sqlite");
    paths.push_back(path);
    // The path is not taken from saved(), which would delete the file and with it the table that
    // must survive. A leftover file has to go first, or CREATE TABLE would fail.
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('kept');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    fmt.save(path, &source->cameras, &source->orb_params, &source->map_db);
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::vector<std::string> found;
    // quote() turns an SQL NULL into the text NULL, which sets it apart from the empty string that
    // the callback stores for a null pointer. A failed query or a second row in stats changes the
    // number of values found, so the comparison below catches both.
    sqlite3_exec(
        db, "SELECT (SELECT text FROM notes), quote(frame_next_id), keyframe_next_id, landmark_next_id FROM stats;",
        [](void* out, int n, char** values, char**) {
            for (int i = 0; i < n; ++i) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[i] ? values[i] : "");
            }
            return 0;
        },
        &found, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(found, (std::vector<std::string>{"kept", "NULL", "3", "5"}));
}

} // namespace
} // namespace vslam_test
