/*
 * Checks IOTool's bookkeeping and the exact bytes it leaves behind, on memory sources and, for
 * copies between files, on real ones. ReadHeader finds the trailer at the end of the source and
 * sets the version, total size and start position that later reads and edits work from. Expected
 * bytes are mostly the media text plus a trailer built by the fixture, so a comparison covers the
 * layout as well as the payloads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "trailer/file_source.h"
#include "trailer/io_tool.h"
#include "trailer/memory_source.h"
#include "trailer_fixture.h"
#include "trailer_test_util.h"

using namespace extra_info;
using namespace trailer_test;

namespace {

const std::string kMedia = "ftyp....mdat-media-bytes";

std::unique_ptr<MemorySource> SourceOf(const std::string& bytes) {
  return std::make_unique<MemorySource>(bytes.data(), int(bytes.size()));
}

FrameInfo Frame(uint8_t type, uint8_t version) {
  FrameInfo f;
  f.type = type;
  f.version = version;
  return f;
}

// Keeps a file on disk for the length of a test: the destructor removes it even when an ASSERT
// leaves the test early.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes) : path_(TempPath(name)) { WriteWhole(path_, bytes); }
  ~TempFile() { remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

TEST(IOToolTest, NoTrailer) {
  for (const std::string& bytes : {std::string(), kMedia, std::string(200, '\0')}) {
    auto source = SourceOf(bytes);
    IOTool tool(source.get());
    EXPECT_EQ(-5000, tool.ReadHeader());
    EXPECT_EQ(0, tool.Version());
    EXPECT_EQ(0, tool.TotalSize());
    EXPECT_EQ(0, tool.ExtraInfoStartPos());
    FrameInfo info;
    EXPECT_EQ(-1, tool.ReadFrameInfo(FrameTypeMetadata, info));
    uint8_t* data = nullptr;
    int size = 0;
    EXPECT_EQ(-1, tool.ReadExtraInfo(&data, &size));
  }
  FileSource missing(TempPath("missing_file"));
  IOTool tool(&missing);
  EXPECT_EQ(-5000, tool.ReadHeader());
}

// Two complete trailers stand back to back. Only the one at the very end counts, and the total
// size covers it alone, so the older one is treated as bytes in front of it.
TEST(IOToolTest, LastFooterDecidesTheVersion) {
  auto source = SourceOf(kMedia + BuildV2("", "old") + BuildV3({{1, 1, "new"}}));
  IOTool tool(source.get());
  ASSERT_EQ(0, tool.ReadHeader());
  EXPECT_EQ(3, tool.Version());
  EXPECT_EQ(int32_t(BuildV3({{1, 1, "new"}}).size()), tool.TotalSize());
}

TEST(IOToolTest, FailedReadDropsTheStateNoTrailerKeepsIt) {
  std::string broken = kMedia + BuildV3({{1, 1, ""}});
  // Zeroes the four-byte field that starts 40 bytes before the end. The footer is still
  // recognised, so ReadHeader fails with -50000 rather than reporting -5000 for no trailer, and
  // that failure clears the version and size.
  broken.replace(broken.size() - 40, 4, Le32(0));
  auto source = SourceOf(kMedia + BuildV3({{1, 1, "meta"}}));
  IOTool tool(source.get());
  ASSERT_EQ(0, tool.ReadHeader());
  ASSERT_EQ(0, source->Truncate(int64_t(kMedia.size())));
  EXPECT_EQ(-5000, tool.ReadHeader());  // nothing found: the state stays
  EXPECT_EQ(3, tool.Version());
  ASSERT_EQ(0, source->Write(broken.data() + kMedia.size(), int(broken.size() - kMedia.size()), -1));
  EXPECT_EQ(-50000, tool.ReadHeader());
  EXPECT_EQ(0, tool.Version());
  EXPECT_EQ(0, tool.TotalSize());
}

TEST(IOToolTest, CopiesATrailerOntoAnotherFile) {
  const std::string trailer = BuildV3({{1, 1, ""}});
  ASSERT_EQ(78u, trailer.size());
  TempFile reference("reference.mp4", kMedia + trailer);
  TempFile output("output.mp4", "rebuilt-file");

  FileSource reference_source(reference.path());
  IOTool reader(&reference_source);
  ASSERT_EQ(0, reader.ReadHeader());
  uint8_t* data = nullptr;
  int size = 0;
  ASSERT_EQ(0, reader.ReadExtraInfo(&data, &size));
  ASSERT_EQ(78, size);
  EXPECT_EQ(trailer, std::string(reinterpret_cast<char*>(data), size_t(size)));

  FileSource output_source(output.path());
  IOTool writer(&output_source);
  // This tool has read no header, so the trailer goes to the end of the file, at 12, the length of
  // "rebuilt-file". Version and start are then known to the tool without a ReadHeader call in
  // between.
  ASSERT_EQ(0, writer.WriteExtraInfo(data, size));
  delete[] data;
  EXPECT_EQ("rebuilt-file" + trailer, ReadWhole(output.path()));
  EXPECT_EQ(3, writer.Version());
  EXPECT_EQ(12, writer.ExtraInfoStartPos());

  IOTool check(&output_source);
  ASSERT_EQ(0, check.ReadHeader());
  FrameInfo info;
  ASSERT_EQ(0, check.ReadFrameInfo(FrameTypeMetadata, info));
  EXPECT_EQ(0, info.offset);
  EXPECT_EQ(0, info.length);
  EXPECT_EQ(1, info.version);
}

TEST(IOToolTest, FailedTrailerCopyHandsOutNothing) {
  TempFile file("vanishing.mp4", kMedia + BuildV3({{1, 1, "meta"}}));
  FileSource source(file.path());
  IOTool tool(&source);
  ASSERT_EQ(0, tool.ReadHeader());
  // The cut comes after ReadHeader, so the tool still believes in a trailer that is past the end,
  // and the file's short read gives the 1. The outputs are reset, leaving the caller nothing to
  // delete.
  ASSERT_EQ(0, source.Truncate(int64_t(kMedia.size())));
  uint8_t* data = nullptr;
  int size = -1;
  EXPECT_EQ(1, tool.ReadExtraInfo(&data, &size));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0, size);
}

TEST(IOToolTest, WriteExtraInfoReplacesTheOldTrailer) {
  const std::string replacement = BuildV2("gyro", "metadata");
  for (const std::string& old : {BuildV3({{1, 1, "a"}, {2, 1, "thumb"}}), BuildV2("g", "m")}) {
    auto source = SourceOf(kMedia + old);
    IOTool tool(source.get());
    ASSERT_EQ(0, tool.ReadHeader());
    ASSERT_EQ(0, tool.WriteExtraInfo(replacement.data(), int(replacement.size())));
    EXPECT_EQ(kMedia + replacement, Bytes(*source));
    EXPECT_EQ(2, tool.Version());
    EXPECT_EQ(int64_t(kMedia.size()), tool.ExtraInfoStartPos());
  }
}

TEST(IOToolTest, EmptyTrailerCopiesAsNothing) {
  // A version-2 trailer just set up has a total size of 0.
  auto source = SourceOf(kMedia);
  IOTool tool(source.get());
  ASSERT_EQ(0, tool.SetupNewFrameInfo(2));
  // Deliberately not null, to prove that the call overwrites it; the pointer is never
  // dereferenced.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  int size = -1;
  ASSERT_EQ(0, tool.ReadExtraInfo(&data, &size));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0, size);
}

TEST(IOToolTest, WriteAndUpdateFrames) {
  auto source = SourceOf(kMedia + BuildV3({{1, 1, "meta"}, {4, 1, "exp1"}, {2, 1, "th"}, {4, 1, "exp2"}}));
  IOTool tool(source.get());
  ASSERT_EQ(0, tool.ReadHeader());

  FrameInfo zero = Frame(7, 1);
  // A WriteFrame of length 0 succeeds and adds nothing, unlike the UpdateFrame of length 0 below.
  EXPECT_EQ(0, tool.WriteFrame(zero, "x", 0));
  const std::string unchanged = Bytes(*source);
  EXPECT_EQ(kMedia + BuildV3({{1, 1, "meta"}, {4, 1, "exp1"}, {2, 1, "th"}, {4, 1, "exp2"}}), unchanged);

  FrameInfo exposure = Frame(4, 2);
  ASSERT_EQ(0, tool.UpdateFrame(exposure, "EXPOSURE", 8));
  EXPECT_EQ(kMedia + BuildV3({{1, 1, "meta"}, {2, 1, "th"}, {4, 2, "EXPOSURE"}}), Bytes(*source));
  // The update drops both type 4 records and appends one. In front of it remain "meta" and "th", 4
  // + 2 payload bytes and 12 bytes of framing, which gives offset 18; the caller's frame receives
  // it.
  EXPECT_EQ(18, exposure.offset);
  FrameInfo listed;
  ASSERT_EQ(0, tool.ReadFrameInfo(4, listed));
  EXPECT_EQ(18, listed.offset);
  EXPECT_EQ(2, listed.version);
  char buf[8];
  ASSERT_EQ(0, tool.ReadFrame(listed, buf, 8, 0));
  EXPECT_EQ("EXPOSURE", std::string(buf, 8));

  FrameInfo meta = Frame(1, 1);
  ASSERT_EQ(0, tool.UpdateFrame(meta, "", 0));  // erases and appends an empty record
  EXPECT_EQ(kMedia + BuildV3({{2, 1, "th"}, {4, 2, "EXPOSURE"}, {1, 1, ""}}), Bytes(*source));

  FrameInfo untouched = Frame(99, 99);
  untouched.offset = 5;
  EXPECT_EQ(-1, tool.ReadFrameInfo(9, untouched));
  EXPECT_EQ(99, untouched.type);
  EXPECT_EQ(5, untouched.offset);
}

TEST(IOToolTest, UpdateOnVersion2) {
  auto source = SourceOf(kMedia + BuildV2("gyro", "meta"));
  IOTool tool(source.get());
  ASSERT_EQ(0, tool.ReadHeader());
  FrameInfo meta = Frame(1, 2);
  ASSERT_EQ(0, tool.UpdateFrame(meta, "new-metadata", 12));
  EXPECT_EQ(kMedia + BuildV2("gyro", "new-metadata"), Bytes(*source));
  FrameInfo gyro = Frame(3, 1);
  ASSERT_EQ(0, tool.UpdateFrame(gyro, "GYRO2", 5));
  // The metadata moved down over the old gyro record, then went behind the new one.
  const std::string moved = kMedia + BuildV2("", "new-metadata");
  // The trailer's start has therefore moved behind the first metadata copy, and a fresh ReadHeader
  // reports moved.size() instead of the media's 24 bytes.
  EXPECT_EQ(moved + BuildV2("GYRO2", "new-metadata"), Bytes(*source));
  IOTool reread(source.get());
  ASSERT_EQ(0, reread.ReadHeader());
  EXPECT_EQ(int64_t(moved.size()), reread.ExtraInfoStartPos());
  // Length 0: erased, then refused.
  EXPECT_EQ(-1, tool.UpdateFrame(meta, "", 0));
  // A -1 here doesn't mean an untouched file: the metadata is gone, and only the gyro record with
  // its block is left after the old copy.
  EXPECT_EQ(moved + "GYRO2" + V2GyroBlock(5), Bytes(*source));
}

TEST(IOToolTest, WithoutATrailerWritesAreRefused) {
  auto source = SourceOf(kMedia);
  IOTool tool(source.get());
  FrameInfo frame = Frame(1, 1);
  EXPECT_EQ(-1, tool.WriteFrame(frame, "x", 1));
  EXPECT_EQ(-1, tool.UpdateFrame(frame, "x", 1));
  EXPECT_EQ(kMedia, Bytes(*source));
}

TEST(IOToolDeathTest, ReadWithoutTrailerAndBadVersionStop) {
  // The threadsafe style runs the test binary again for each death check instead of only forking.
  // The second argument is a pattern looked for in what the dying process writes to stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto source = SourceOf(kMedia);
  IOTool tool(source.get());
  char buf[1];
  EXPECT_DEATH(tool.ReadFrame(FrameTypeMetadata, buf, 1, 0), "reader_");
  EXPECT_DEATH(tool.SetupNewFrameInfo(4), "version");
}
