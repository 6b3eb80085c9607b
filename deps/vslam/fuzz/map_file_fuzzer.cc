// The two map file loaders on arbitrary files: the first byte picks MessagePack (even) or SQLite
// (odd), the rest is the file. A file that loads is saved again and loaded into a second system.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/camera_database.h"
#include "data/map_database.h"
#include "data/orb_params_database.h"
#include "feature/orb_params.h"
#include "io/map_database_io_msgpack.h"
#include "io/map_database_io_sqlite3.h"
#include "random_vocabulary.h"

namespace {

using namespace vslam;

// The vocabulary is trained once and then shared by every system_databases in the process, so a
// loader receives the same object for each input.
bowvoc::Vocabulary& shared_vocabulary() {
    static bowvoc::Vocabulary vocab;
    // The comma expression gives the void call a value, so a static initializer can run the
    // training exactly once, on the first call.
    static const bool loaded = (load_random_vocabulary(vocab), true);
    (void)loaded;
    return vocab;
}

// Each instance starts with empty cameras and map, so the second load sees nothing left over from
// the first.
struct system_databases {
    data::camera_database cameras;
    data::orb_params_database orb_params;
    data::map_database map_db{15};
    data::bow_database bow_db{&shared_vocabulary()};

    system_databases() { orb_params.add_orb_params(new feature::orb_params("orb", 1.2f, 8, 20, 7)); }

    // False covers both a refused file and one that loads without any keyframe; neither is saved
    // again.
    bool load(io::map_database_io_base& format, const std::string& path) {
        try {
            format.load(path, &cameras, &orb_params, &map_db, &bow_db, &shared_vocabulary());
        }
        catch (const std::exception&) {
            return false;
        }
        return map_db.get_num_keyframes() != 0;
    }
};

// The process id keeps fuzzers running in parallel apart. Within one process the name repeats for
// every input, hence the removal after use.
std::string temp_file(const char* tag) {
    return "/tmp/vslam_map_file_fuzzer_" + std::to_string(::getpid()) + tag;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    // Trains the vocabulary before the first input, so that no input is charged for it.
    shared_vocabulary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 16)) {
        return 0;
    }
    std::unique_ptr<io::map_database_io_base> format;
    // A first byte of 0x02 picks MessagePack and 0x53 picks SQLite. A one-byte input leaves an
    // empty file.
    if (data[0] % 2 == 0) {
        format = std::make_unique<io::map_database_io_msgpack>();
    }
    else {
        format = std::make_unique<io::map_database_io_sqlite3>();
    }
    const std::string path = temp_file(".in");
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before load opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    system_databases first;
    if (first.load(*format, path)) {
        const std::string again = temp_file(".again");
        // The save stands outside the try block in load, so an exception thrown here ends the run
        // instead of counting as refused input.
        format->save(again, &first.cameras, &first.orb_params, &first.map_db);
        system_databases second;
        second.load(*format, again);
        std::remove(again.c_str());
    }
    std::remove(path.c_str());
    return 0;
}
