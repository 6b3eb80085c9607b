// The metadata trailer a rebuilt camera file ends with: the damaged file's own where the camera
// finished it, else the reference's. Trailers are built here byte by byte, apart from the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using Bytes = std::vector<uint8_t>;
using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

const Recording kTrailerH264Aac{"trailer_h264_aac", "mov",
                                "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -b:a 32k",
                                "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1:alpha=%V "
                                "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=1"};

const char kSignature[] = "8db42d694ccc418790edff439fe026bf";
const char kGyroMark[] = "9c792b1ac55c40418d36ffb0d1d16b58";

void PutLe32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 13 + seed);
  return b;
}

struct Record {
  uint8_t type;
  Bytes payload;
};

// Records, each with its tail (version, type, length), then the footer with the total size.
Bytes V3Trailer(const std::vector<Record>& records) {
  Bytes out;
  for (const Record& r : records) {
    out.insert(out.end(), r.payload.begin(), r.payload.end());
    Bytes tail(6);
    tail[0] = 1;
    tail[1] = r.type;
    PutLe32(&tail, 2, static_cast<uint32_t>(r.payload.size()));
    out.insert(out.end(), tail.begin(), tail.end());
  }
  Bytes footer(72, 0);
  PutLe32(&footer, 32, static_cast<uint32_t>(out.size() + footer.size()));
  PutLe32(&footer, 36, 3);
  std::copy(kSignature, kSignature + 32, footer.begin() + 40);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

// The gyro with its block, then the metadata with its footer.
Bytes V2Trailer(const Bytes& metadata, const Bytes& gyro) {
  Bytes out = gyro;
  Bytes block(44, 0);
  PutLe32(&block, 0, static_cast<uint32_t>(gyro.size()));
  std::copy(kGyroMark, kGyroMark + 32, block.begin() + 12);
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), metadata.begin(), metadata.end());
  Bytes footer(40, 0);
  PutLe32(&footer, 0, static_cast<uint32_t>(metadata.size()));
  PutLe32(&footer, 4, 2);
  std::copy(kSignature, kSignature + 32, footer.begin() + 8);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool EndsWith(const Bytes& data, const Bytes& tail) {
  return data.size() >= tail.size() && std::equal(tail.begin(), tail.end(), data.end() - tail.size());
}

TEST(Mp4TrailerChoiceTest, TheDamagedFilesOwnWholeTrailerIsKept) {
  TempDir dir;
  const std::string original = CameraFile(kTrailerH264Aac, 2), finished = CameraFile(kTrailerH264Aac, 1);
  const Bytes data = ReadAll(original), finishedBytes = ReadAll(finished);
  const fftest::Box moov = TopBox(data, "moov");
  ASSERT_LT(TopBox(data, "mdat").offset, moov.offset);
  const Bytes media(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moov.offset));
  const Bytes withIndex(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size));
  const Bytes marker(data.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size),
                     data.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size + 52));
  ASSERT_EQ(std::string(marker.begin() + 4, marker.begin() + 8), "zort");
  const size_t finishedTrailer = static_cast<size_t>(TrailerSize(finished));
  ASSERT_GT(finishedTrailer, 0u);
  const Bytes referenceTrailer(finishedBytes.end() - static_cast<std::ptrdiff_t>(finishedTrailer), finishedBytes.end());

  // The damaged recording's own records: metadata, gyro, exposure.
  const Bytes own = V3Trailer({{1, Text("metadata of the damaged take")}, {3, Pattern(900, 5)}, {4, Pattern(120, 9)}});
  const Bytes ownV2 = V2Trailer(Text("metadata of the damaged take"), Pattern(700, 3));
  // A record's length written over: the walk from the footer stops short of the trailer's start.
  Bytes brokenRecord = own;
  PutLe32(&brokenRecord, Text("metadata of the damaged take").size() + 2, 0x00FFFFFFu);
  const Bytes gyroOnly = V3Trailer({{3, Pattern(600, 1)}});
  Bytes zeroedIndex = data;
  std::fill(zeroedIndex.begin() + static_cast<std::ptrdiff_t>(moov.offset),
            zeroedIndex.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size), 0);
  zeroedIndex.resize(moov.offset + moov.size + 52);
  zeroedIndex = Join({zeroedIndex, own});

  // References: the finished camera file, one whose footer claims more than the file, one without.
  const Bytes plainRecording(finishedBytes.begin(), finishedBytes.end() - static_cast<std::ptrdiff_t>(finishedTrailer));
  Bytes claimsTooMuch = V3Trailer({{1, Text("reference metadata")}});
  PutLe32(&claimsTooMuch, claimsTooMuch.size() - 40, 0x7FFFFFF0u);
  const std::string brokenReference = dir.Path("broken-reference.mov"), bareReference = dir.Path("bare-reference.mov");
  WriteAll(brokenReference, Join({plainRecording, claimsTooMuch}));
  WriteAll(bareReference, plainRecording);

  const struct Case {
    const char* name;
    Bytes damaged;
    std::string reference;
    int result;
    Bytes trailer;  // the output's last bytes; empty: the output has no trailer
  } cases[] = {
      {"cut at the index", media, finished, 0, referenceTrailer},
      {"cut just before the trailer", Join({withIndex, marker}), finished, 0, referenceTrailer},
      {"cut inside the trailer", Join({withIndex, marker, Bytes(own.begin(), own.begin() + 500)}), finished, 0,
       referenceTrailer},
      {"footer missing", Join({media, marker, Bytes(own.begin(), own.end() - 72)}), finished, 0, referenceTrailer},
      {"index lost, own trailer behind", Join({media, marker, own}), finished, 0, own},
      {"index zeroed, own trailer behind", zeroedIndex, finished, 0, own},
      {"own version-2 trailer", Join({media, marker, ownV2}), finished, 0, ownV2},
      {"own trailer with a damaged record", Join({media, marker, brokenRecord}), finished, 0, referenceTrailer},
      {"own trailer without metadata", Join({media, marker, gyroOnly}), finished, 0, referenceTrailer},
      {"own trailer, reference's broken", Join({media, marker, own}), brokenReference, 0, own},
      {"own trailer, reference without one", Join({media, marker, own}), bareReference, 0, own},
      {"no own trailer, reference without one", media, bareReference, 0, {}},
  };
  const StreamHashes want = FrameMd5(original, false);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = dir.Path("damaged" + std::to_string(n) + ".mov");
    const std::string output = dir.Path("out" + std::to_string(n++) + ".mov");
    WriteAll(damaged, c.damaged);
    const RepairOutcome o = RepairCapturingLog(damaged, c.reference, output);
    ASSERT_EQ(o.result, c.result) << o.log;
    EXPECT_EQ(ReadAll(damaged), c.damaged) << "the damaged input is never changed";
    const Bytes out = ReadAll(output);
    if (c.trailer.empty()) {
      EXPECT_EQ(TrailerSize(output), 0);
    } else {
      EXPECT_TRUE(EndsWith(out, c.trailer)) << "the output does not end with the expected trailer";
      EXPECT_EQ(static_cast<size_t>(TrailerSize(output)), c.trailer.size());
    }
    EXPECT_EQ(FrameMd5(output, false), want) << "every sample of the damaged file is kept";
  }
}

}  // namespace
}  // namespace mp4repair_test
