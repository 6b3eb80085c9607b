/*
 * Compares the library with independent expectations on random data from fixed seeds, so that a
 * failing round comes back on the next run. The first test builds trailers with the fixture and
 * has the library read and copy them. The other two keep a model of the trailer in plain
 * variables, apply each random edit to both file and model, and compare the whole file after every
 * step. A mistake in the model therefore shows like one in the library.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "trailer/file_source.h"
#include "trailer/io_tool.h"
#include "trailer/memory_source.h"
#include "trailer/v3_reader.h"
#include "trailer_fixture.h"
#include "trailer_test_util.h"

using namespace extra_info;
using namespace trailer_test;

namespace {

std::string RandomBytes(std::mt19937& rng, size_t size) {
  std::string s(size, '\0');
  for (char& c : s) c = char(rng() & 0xff);
  return s;
}

// Gives 0 to n - 1, and 0 for n = 0 without drawing a number. Modulo on mt19937 output gives the
// same values with every standard library, which the standard distributions don't promise.
size_t Below(std::mt19937& rng, size_t n) { return n ? rng() % n : 0; }

}  // namespace

// Trailers built by the test's own writer: the library and the test's own
// checker list the same records, and the trailer copies out and back byte for byte.
TEST(TrailerRoundTripTest, LibraryAgreesWithCheckerOnBuiltTrailers) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 150; ++round) {
    // From 0 to 6 records, with payloads of 0 to 299 bytes, so trailers without records, empty
    // payloads and repeated types can all occur.
    std::vector<Record> records(Below(rng, 7));
    for (Record& r : records) {
      r.type = uint8_t(Below(rng, 20));
      r.version = uint8_t(Below(rng, 4));
      r.payload = RandomBytes(rng, Below(rng, 300));
    }
    const std::string prefix = RandomBytes(rng, Below(rng, 100));
    const std::string trailer = BuildV3(records);
    const std::string file = prefix + trailer;

    int64_t checker_start = -1;
    std::vector<Listed> checker;
    ASSERT_TRUE(CheckV3(file, &checker_start, &checker));
    EXPECT_EQ(int64_t(prefix.size()), checker_start);

    MemorySource source(file.data(), int(file.size()));
    ExtraInfo info;
    V3Reader reader(&source, &info);
    ASSERT_EQ(0, reader.ReadHeader());
    EXPECT_EQ(checker, ListOf(info));

    IOTool tool(&source);
    ASSERT_EQ(0, tool.ReadHeader());
    EXPECT_EQ(checker_start, tool.ExtraInfoStartPos());
    EXPECT_EQ(int32_t(trailer.size()), tool.TotalSize());
    // Pairs frames[i] with records[i], which relies on the reader listing records in the order
    // they were built. Reading an empty payload has to succeed too.
    for (size_t i = 0; i < info.frames.size(); ++i) {
      std::string payload(records[i].payload.size(), '\0');
      ASSERT_EQ(0, tool.ReadFrame(info.frames[i], &payload[0], int(payload.size()), 0));
      EXPECT_EQ(records[i].payload, payload);
    }

    uint8_t* data = nullptr;
    int size = 0;
    ASSERT_EQ(0, tool.ReadExtraInfo(&data, &size));
    const std::string copied(reinterpret_cast<char*>(data), size_t(size));
    EXPECT_EQ(trailer, copied);
    const std::string other = RandomBytes(rng, Below(rng, 50));
    MemorySource target(other.data(), int(other.size()));
    IOTool writer(&target);
    // The target's tool has read no header, so the trailer is appended after the 0 to 49 bytes
    // already there.
    ASSERT_EQ(0, writer.WriteExtraInfo(data, size));
    delete[] data;
    EXPECT_EQ(other + trailer, Bytes(target));
  }
}

// Random record edits through the tool on a real file: after every step the
// file is exactly the media bytes plus the trailer the test builds itself.
TEST(TrailerRoundTripTest, Version3EditsMatchTheModel) {
  std::mt19937 rng(77);
  const std::string path = TempPath("v3_edits.mp4");
  const std::string media = RandomBytes(rng, 333);
  WriteWhole(path, media);
  FileSource source(path);
  IOTool tool(&source);
  ASSERT_EQ(0, tool.SetupNewFrameInfo(3));
  // A new version 3 trailer isn't empty: it holds one type 1 record without payload, and the model
  // starts from it.
  std::vector<Record> model = {{1, 1, ""}};

  for (int step = 0; step < 120; ++step) {
    Record r;
    r.type = uint8_t(1 + Below(rng, 5));
    r.version = uint8_t(Below(rng, 3));
    r.payload = RandomBytes(rng, Below(rng, 60));
    FrameInfo frame;
    frame.type = r.type;
    frame.version = r.version;
    if (rng() % 2) {
      ASSERT_EQ(0, tool.WriteFrame(frame, r.payload.data(), int(r.payload.size())));
      // An empty payload marks the difference between the two calls: WriteFrame adds no record for
      // it, while UpdateFrame below drops all records of the type and still appends an empty one.
      if (!r.payload.empty()) model.push_back(r);
    } else {
      ASSERT_EQ(0, tool.UpdateFrame(frame, r.payload.data(), int(r.payload.size())));
      std::vector<Record> kept;
      for (const Record& m : model) {
        if (m.type != r.type) kept.push_back(m);
      }
      kept.push_back(r);
      model = kept;
    }
    const std::string file = ReadWhole(path);
    ASSERT_EQ(media + BuildV3(model), file) << "step " << step;

    int64_t start = 0;
    std::vector<Listed> checker;
    ASSERT_TRUE(CheckV3(file, &start, &checker));
    if (step % 10 == 0) {
      // A fresh reading of the file lists what the editing tool knows.
      IOTool fresh(&source);
      ASSERT_EQ(0, fresh.ReadHeader());
      EXPECT_EQ(tool.TotalSize(), fresh.TotalSize());
      EXPECT_EQ(tool.ExtraInfoStartPos(), fresh.ExtraInfoStartPos());
    }
    for (const Listed& l : checker) {
      FrameInfo last;
      ASSERT_EQ(0, tool.ReadFrameInfo(uint8_t(l.type), last));
      // ReadFrameInfo gives the last record of the type.
      const Listed* expected = nullptr;
      // The scan goes on past the first match to keep the last one. It finds at least l itself, so
      // expected isn't null afterwards.
      for (const Listed& c : checker) {
        if (c.type == l.type) expected = &c;
      }
      EXPECT_EQ(*expected, Listed({last.type, last.version, last.offset, last.length}));
    }
  }
  remove(path.c_str());
}

// Version 2 edits; each step reads the file again, as the trailer's users do.
TEST(TrailerRoundTripTest, Version2EditsMatchTheModel) {
  std::mt19937 rng(5);
  // prefix is everything in front of the current trailer: at first the 120 media bytes, later also
  // the metadata copies that gyro edits leave behind.
  std::string prefix = RandomBytes(rng, 120);
  std::string gyro;
  std::string meta = "first-metadata";
  const std::string path = TempPath("v2_edits.mp4");
  WriteWhole(path, prefix + BuildV2(gyro, meta));
  FileSource source(path);

  for (int step = 0; step < 60; ++step) {
    IOTool tool(&source);
    ASSERT_EQ(0, tool.ReadHeader());
    ASSERT_EQ(2, tool.Version());
    ASSERT_EQ(int64_t(prefix.size()), tool.ExtraInfoStartPos());
    std::string read(meta.size(), '\0');
    ASSERT_EQ(0, tool.ReadFrame(FrameTypeMetadata, &read[0], int(read.size()), 0));
    ASSERT_EQ(meta, read);
    if (!gyro.empty()) {
      read.assign(gyro.size(), '\0');
      ASSERT_EQ(0, tool.ReadFrame(FrameTypeGyro, &read[0], int(read.size()), 0));
      ASSERT_EQ(gyro, read);
    }

    // At least one byte, since an update of length 0 on version 2 erases the record and then
    // fails.
    std::string payload = RandomBytes(rng, 1 + Below(rng, 50));
    FrameInfo frame;
    if (rng() % 2) {
      frame.type = FrameTypeMetadata;
      frame.version = 2;
      ASSERT_EQ(0, tool.UpdateFrame(frame, payload.data(), int(payload.size())));
      // The metadata is the last record, so it is replaced in place and the trailer's start
      // doesn't move.
      meta = payload;
    } else {
      frame.type = FrameTypeGyro;
      frame.version = 1;
      ASSERT_EQ(0, tool.UpdateFrame(frame, payload.data(), int(payload.size())));
      // The metadata that stood in front of the new gyro record stays behind the media.
      prefix += BuildV2("", meta);
      gyro = payload;
    }
    ASSERT_EQ(prefix + BuildV2(gyro, meta), ReadWhole(path)) << "step " << step;
  }
  remove(path.c_str());
}
