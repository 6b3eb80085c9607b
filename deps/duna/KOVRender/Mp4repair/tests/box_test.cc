// Box tree parsing and writing, and the read window over media data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "box_builder.h"
#include "buffered_atom.h"
#include "fixture.h"
#include "fragments.h"
#include "media_copy.h"
#include "track.h"

namespace mp4repair_test {
namespace {

using zor::mp4repair::Atom;
using zor::mp4repair::BufferedAtom;
using zor::mp4repair::CopyBytes;
using zor::mp4repair::CopyResult;
using zor::mp4repair::CopyRoad;
using zor::mp4repair::File;
using zor::mp4repair::MediaCopy;

std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 23);
  }
  return data;
}

std::shared_ptr<Atom> ParseBytes(const Bytes& bytes, std::string* error = nullptr) {
  fftest::TempDir dir;
  std::string path = dir.Path("boxes.bin");
  fftest::WriteAll(path, bytes.v);
  File file;
  EXPECT_TRUE(file.Open(path));
  auto atom = std::make_shared<Atom>();
  try {
    atom->Parse(file);
  } catch (const std::string& e) {
    if (error) *error = e;
    return nullptr;
  }
  return atom;
}

TEST(Mp4RepairBoxTest, HeaderForms) {
  // Size 0 runs to the end of the file.
  Bytes zero;
  zero.u32(0).str("free").zeros(20);
  auto a = ParseBytes(zero);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->length, 28u);
  EXPECT_EQ(a->content.size(), 20u);

  // Size 1: a 64-bit size follows and the content starts 16 bytes in.
  Bytes large;
  large.u32(1).str("free").u64(16 + 5).str("abcde");
  a = ParseBytes(large);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->largeSize);
  EXPECT_EQ(a->contentStart, 16);
  EXPECT_EQ(std::string(a->content.begin(), a->content.end()), "abcde");
}

TEST(Mp4RepairBoxTest, MalformedBoxesEndWithAnErrorText) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"smaller than its header", Bytes().u32(4).str("free").zeros(8), "Failed reading atom content: free"});
  cases.push_back({"64-bit size below 16", Bytes().u32(1).str("free").u64(12), "Failed reading atom content: free"});
  cases.push_back({"truncated leaf", Bytes().u32(100).str("ftyp").zeros(10), "Failed reading atom content: ftyp"});
  cases.push_back({"child past the file", BoxBytes("moov", Bytes().u32(64).str("mvhd").zeros(4)),
                   "Failed reading atom content: mvhd"});
  cases.push_back({"zero-size container child", Bytes().u32(16).str("moov").u32(3).str("trak"),
                   "Failed reading atom content: trak"});
  // Containers nested beyond any real file.
  Bytes deep;
  for (int i = 0; i < 100; i++) deep.u32(8 * (100 - i)).str("trak");
  cases.push_back({"nesting", deep, "Failed reading atom content: trak"});
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseBytes(c.bytes, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(Mp4RepairBoxTest, TreeSearchPruneAndLengths) {
  Bytes udta = BoxBytes("udta", BoxBytes("meta", Bytes().zeros(4)));
  Bytes trak = BoxBytes("trak", BoxBytes("mdia", BoxBytes("minf", BoxBytes("stbl", BoxBytes("ctts", Bytes().zeros(8))))));
  Bytes file = BoxBytes("moov", Bytes().add(udta).add(trak));
  auto moov = ParseBytes(file);
  ASSERT_TRUE(moov);
  ASSERT_EQ(moov->children.size(), 2u);
  // udta stays one leaf with its raw content.
  EXPECT_TRUE(moov->children[0]->children.empty());
  EXPECT_EQ(moov->children[0]->content.size(), 12u);
  EXPECT_TRUE(moov->AtomByName("ctts"));
  EXPECT_FALSE(moov->AtomByName("meta"));
  moov->Prune("ctts");
  EXPECT_FALSE(moov->AtomByName("ctts"));
  EXPECT_EQ(moov->length, 8u + 20 + 32);
  EXPECT_EQ(moov->AtomByName("stbl")->length, 8u);
}

TEST(Mp4RepairBoxTest, AccessorsOutsideTheContentThrow) {
  auto a = Leaf("stsz", Bytes().u32(1).u32(2));
  EXPECT_EQ(a->ReadInt(4), 2);
  EXPECT_THROW(a->ReadInt(5), std::string);
  EXPECT_THROW(a->ReadInt64(1), std::string);
  EXPECT_THROW(a->WriteInt(1, 8), std::string);
  EXPECT_THROW(a->ReadInt(-1), std::string);
}

// The window slides over a file many times its size, forwards, backwards and with views that
// outgrow it: every view holds the file's bytes, and the end of the content reads on as zeros.
TEST(Mp4RepairBoxTest, SlidingWindowViewsHoldTheFileBytes) {
  fftest::TempDir dir;
  std::vector<uint8_t> data = NoiseBytes(16 << 20, 99);
  fftest::WriteAll(dir.Path("media.bin"), data);
  // Read as the views ask, with the bytes ahead read on a thread of their own, and looked at in
  // the file's mapping whose pages that thread populates (as the scan has them; views whose
  // padding runs past the region's end are read).
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode == 0 ? "read" : mode == 1 ? "read ahead" : "mapped");
    BufferedAtom window(dir.Path("media.bin"));
    window.readAhead = mode > 0;
    window.mapped = mode == 2;
    window.begin = 10;
    window.end = static_cast<int64_t>(data.size()) - 10;
    const int64_t length = window.end - window.begin;
    std::vector<std::pair<int64_t, int64_t>> views = {{0, 100000}, {5, 4}, {5, 60}};
    for (int64_t at = 0; at + 100000 <= length; at += 299999) views.push_back({at, 100000});
    views.insert(views.end(), {{1000, 3 << 20}, {2000, 10}, {999, 5000000}, {length - 70, 70}, {length - 1, 1},
                               {length - 3000000, 3000000}, {7, 1 << 20}});
    // A scan's views: long, each a little further on, so that what was read ahead is used.
    for (int64_t at = 11; at + (2 << 20) <= length; at += 100003 + at % 7) views.push_back({at, 2 << 20});
    views.insert(views.end(), {{300, 1 << 20}, {length - (1 << 20), 1 << 20}, {length - 8, 8}});
    for (auto [offset, count] : views) {
      SCOPED_TRACE(std::to_string(offset) + " + " + std::to_string(count));
      const uint8_t* view = window.GetFragment(offset, count);
      ASSERT_TRUE(std::equal(view, view + count, data.begin() + window.begin + offset));
      if (offset + count == length)
        EXPECT_TRUE(std::all_of(view + count, view + count + 64, [](uint8_t b) { return b == 0; }));
      else if (count >= 64)
        EXPECT_TRUE(std::equal(view + count, view + count + 64, data.begin() + window.begin + offset + count));
    }
    const uint8_t* last = data.data() + window.end - 4;
    uint32_t word = (uint32_t(last[0]) << 24) | (uint32_t(last[1]) << 16) | (uint32_t(last[2]) << 8) | last[3];
    EXPECT_EQ(window.ReadInt(length - 4), static_cast<int32_t>(word));
  }
}

// A search behind damage walks back from a sample byte by byte, and looks ahead and back again:
// each view holds the file's bytes, and the window reads them about once, not once per view.
TEST(Mp4RepairBoxTest, ViewsThatGoBackAndForthReadTheBytesOnce) {
  fftest::TempDir dir;
  const std::vector<uint8_t> data = NoiseBytes(12 << 20, 3);
  const int64_t length = static_cast<int64_t>(data.size());
  fftest::WriteAll(dir.Path("media.bin"), data);
  BufferedAtom window(dir.Path("media.bin"));
  window.readAhead = true;
  const int64_t at = 3 << 20;
  std::vector<int64_t> offsets;
  for (int64_t o = 0; o < at; o += 100003) offsets.push_back(o);
  for (int64_t o = at; o > at - 300; o--) offsets.push_back(o);
  for (int64_t i = 0; i < 20; i++) offsets.insert(offsets.end(), {at + 1500000 + i, at - 300 + i});
  offsets.insert(offsets.end(), {at + 2500000, 100, 99, 5});
  for (int64_t o : offsets) {
    SCOPED_TRACE(o);
    const int64_t count = std::min<int64_t>(2 << 20, length - o);
    const uint8_t* view = window.GetFragment(o, count);
    ASSERT_TRUE(std::equal(view, view + count, data.begin() + o));
  }
  EXPECT_LE(window.BytesRead(), 2 * length);
}

// A file cut short under the window (a card pulled, a copy overwritten): views that need bytes
// it no longer has throw the read error, as does writing the region; bytes read before the cut
// stay as they were read.
TEST(Mp4RepairBoxTest, FileCutShortUnderTheWindowThrowsTheReadError) {
  fftest::TempDir dir;
  const std::vector<uint8_t> data = NoiseBytes(8 << 20, 5);
  const int64_t size = static_cast<int64_t>(data.size());
  for (bool readAhead : {false, true}) {
    for (int64_t cut : {int64_t(0), int64_t(3) << 20, size - 1}) {
      SCOPED_TRACE(std::string(readAhead ? "read ahead" : "read") + ", cut to " + std::to_string(cut));
      const std::string path = dir.Path("media.bin");
      fftest::WriteAll(path, data);
      BufferedAtom window(path);
      window.SetName("mdat");
      window.readAhead = readAhead;
      const uint8_t* held = window.GetFragment(0, 2 << 20);
      ASSERT_TRUE(std::equal(held, held + (2 << 20), data.begin()));
      ASSERT_EQ(truncate(path.c_str(), cut), 0);
      held = window.GetFragment(100, 1 << 20);
      EXPECT_TRUE(std::equal(held, held + (1 << 20), data.begin() + 100));
      // The error a read throws, empty when there is none.
      auto readError = [](const std::function<void()>& read) {
        try {
          read();
        } catch (const std::string& error) {
          return error;
        }
        return std::string();
      };
      // On behind the held bytes (where they were read ahead), and far from them at the end.
      for (auto [offset, count] : {std::pair<int64_t, int64_t>{(1 << 20) + 1, 2 << 20}, {size - (2 << 20), 2 << 20}}) {
        SCOPED_TRACE(std::to_string(offset) + " + " + std::to_string(count));
        std::string error = readError([&, offset = offset, count = count] {
          const uint8_t* view = window.GetFragment(offset, count);
          EXPECT_TRUE(std::equal(view, view + count, data.begin() + offset));
        });
        if (offset + count > cut)
          EXPECT_EQ(error, "Could not read chars");
        else if (offset + count + (2 << 20) <= cut)
          EXPECT_EQ(error, "");
      }
      window.UpdateLength();
      File out;
      ASSERT_TRUE(out.Create(dir.Path("out.bin")));
      EXPECT_EQ(readError([&] { window.Write(out); }), "Could not read chars");
    }
  }
}

// The reader ahead of a scan may have read the whole file before it is cut: a later view that
// needs bytes behind the cut still throws, one before it does not.
// A file cut short under the mapped window: the pages it lost read as zeros where a view is
// looked at, the process lives on, and the next view or the window's Flush throws the read error.
// A cut behind every byte the views held leaves them as they are.
TEST(Mp4RepairBoxTest, FileCutShortUnderTheMappedWindowThrowsTheReadError) {
  fftest::TempDir dir;
  const std::vector<uint8_t> data = NoiseBytes(8 << 20, 11);
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t page = sysconf(_SC_PAGESIZE);
  for (int64_t cut : {int64_t(0), int64_t(1) << 20, int64_t(3) << 20, size - 1, int64_t(6) << 20}) {
    SCOPED_TRACE("cut to " + std::to_string(cut));
    const std::string path = dir.Path("media.bin");
    fftest::WriteAll(path, data);
    std::string error;
    try {
      BufferedAtom window(path);
      window.readAhead = window.mapped = true;
      const uint8_t* view = window.GetFragment(0, 2 << 20);
      ASSERT_TRUE(std::equal(view, view + (2 << 20), data.begin()));
      ASSERT_EQ(truncate(path.c_str(), cut), 0);
      // The bytes in front of the cut's page stay; the pages behind it read as zeros.
      const int64_t kept = std::min<int64_t>(cut / page * page, 2 << 20);
      EXPECT_TRUE(std::equal(view, view + kept, data.begin()));
      const int64_t lost = std::min<int64_t>((cut + page - 1) / page * page, 2 << 20);
      EXPECT_TRUE(std::all_of(view + lost, view + (2 << 20), [](uint8_t b) { return b == 0; }));
      // On behind the first view, and at the end of the file.
      for (int64_t offset : {int64_t(3) << 20, size - (1 << 20)}) {
        if (cut == int64_t(6) << 20 && offset > cut) continue;
        view = window.GetFragment(offset, 1 << 20);
        const int64_t inFile = std::clamp<int64_t>(cut / page * page - offset, 0, 1 << 20);
        EXPECT_TRUE(std::equal(view, view + inFile, data.begin() + offset));
      }
      window.Flush();
    } catch (const std::string& thrown) {
      error = thrown;
    }
    EXPECT_EQ(error, cut == int64_t(6) << 20 ? "" : "Could not read chars");
  }
}

TEST(Mp4RepairBoxTest, BytesReadAheadBeforeACutAreNotGivenOutBehindIt) {
  fftest::TempDir dir;
  const std::vector<uint8_t> data = NoiseBytes(4 << 20, 7);
  const int64_t size = static_cast<int64_t>(data.size());
  const std::string path = dir.Path("media.bin");
  fftest::WriteAll(path, data);
  BufferedAtom window(path);
  window.readAhead = true;
  const uint8_t* first = window.GetFragment(0, 1 << 20);
  ASSERT_TRUE(std::equal(first, first + (1 << 20), data.begin()));
  // Time for the reader to read on to the end of the file, as far as the window lets it.
  usleep(200000);
  ASSERT_EQ(truncate(path.c_str(), size - 1), 0);
  const uint8_t* view = window.GetFragment((1 << 20) + 1, 1 << 20);
  EXPECT_TRUE(std::equal(view, view + (1 << 20), data.begin() + (1 << 20) + 1));
  try {
    window.GetFragment(size - (1 << 20), 1 << 20);
    ADD_FAILURE() << "the view behind the cut was given out";
  } catch (const std::string& error) {
    EXPECT_EQ(error, "Could not read chars");
  }
}

TEST(Mp4RepairBoxTest, ReadWindowBoundsAndWrite) {
  fftest::TempDir dir;
  Bytes data;
  for (int i = 0; i < 1000; i++) data.u8(i & 0xFF);
  fftest::WriteAll(dir.Path("media.bin"), data.v);
  BufferedAtom window(dir.Path("media.bin"));
  window.SetName("mdat");
  window.begin = 100;
  window.end = 900;
  EXPECT_EQ(window.GetFragment(0, 800)[0], 100);
  EXPECT_EQ(window.GetFragment(799, 1)[0], (899 & 0xFF));
  EXPECT_THROW(window.GetFragment(1, 800), std::string);
  EXPECT_THROW(window.GetFragment(-1, 1), std::string);
  EXPECT_THROW(window.ContentResize(801), std::string);
  EXPECT_THROW(BufferedAtom(dir.Path("missing.bin")), std::string);

  for (bool large : {false, true}) {
    window.largeSize = large;
    window.UpdateLength();
    EXPECT_EQ(window.length, large ? 816u : 808u);
    File out;
    ASSERT_TRUE(out.Create(dir.Path("out.bin")));
    ASSERT_TRUE(window.Write(out));
    out.Close();
    std::vector<uint8_t> written = fftest::ReadAll(dir.Path("out.bin"));
    ASSERT_EQ(written.size(), window.length);
    EXPECT_EQ(written[large ? 16 : 8], 100);
    EXPECT_EQ(written.back(), (899 & 0xFF));
  }
}

// The media data copied into the output beside the scan, then the rest written behind it, makes
// the file that one write of the whole box makes: whatever share was copied, and whatever the
// output held before.
TEST(Mp4RepairBoxTest, MediaDataCopiedAheadAndWrittenBehindMakeTheSameFile) {
  fftest::TempDir dir;
  std::vector<uint8_t> data = NoiseBytes(3 << 20, 7);
  fftest::WriteAll(dir.Path("media.bin"), data);
  const int64_t content = static_cast<int64_t>(data.size()) - 1001 - 999;
  // The media data moves by other than whole pages (copied through memory), or keeps its place
  // in the pages (copied by the file system).
  for (size_t headSize : {size_t(37), size_t(1001 - 8)}) {
    SCOPED_TRACE("head of " + std::to_string(headSize) + " bytes");
    const std::vector<uint8_t> head(headSize, 0xAB), tail = {'m', 'o', 'o', 'v'};
    BufferedAtom window(dir.Path("media.bin"));
    window.SetName("mdat");
    window.begin = 1001;
    window.end = window.begin + content;
    auto writeFile = [&](const std::string& path, bool keep) {
      File out;
      ASSERT_TRUE(out.Create(path, keep));
      ASSERT_EQ(out.Write(head), static_cast<int64_t>(head.size()));
      window.UpdateLength();
      ASSERT_TRUE(window.Write(out));
      ASSERT_EQ(out.Write(tail), static_cast<int64_t>(tail.size()));
      if (keep) ASSERT_TRUE(out.CutBehindWritten());
      ASSERT_TRUE(out.Flush());
    };
    writeFile(dir.Path("plain.bin"), false);
    const std::vector<uint8_t> want = fftest::ReadAll(dir.Path("plain.bin"));
    ASSERT_EQ(want.size(), head.size() + 8 + content + tail.size());

    struct Case {
      int64_t copied;
      size_t stale;  // bytes the output held before
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{4099, 0}, Case{content / 2, 0}, Case{content, 0},
                   Case{content, want.size() + 5000}, Case{content / 3, 100}}) {
      SCOPED_TRACE(std::to_string(c.copied) + " copied, " + std::to_string(c.stale) + " stale");
      std::string path = dir.Path("out.bin");
      fftest::WriteAll(path, std::vector<uint8_t>(c.stale, 0x5A));
      {
        // The first box's content lies behind the head and an 8-byte header.
        MediaCopy copy(dir.Path("media.bin"), window.begin, path, static_cast<int64_t>(head.size()) + 8);
        copy.Reach(c.copied / 2);
        copy.Reach(c.copied);
        copy.Reach(c.copied / 3);  // never backwards
        ASSERT_EQ(copy.Finish(), c.copied);
        EXPECT_EQ(copy.Finish(), c.copied);
      }
      window.contentWritten = c.copied;
      writeFile(path, true);
      window.contentWritten = 0;
      EXPECT_EQ(fftest::ReadAll(path), want);
    }
  }

  // Given up, or without a target: nothing is waited for.
  {
    MediaCopy copy(dir.Path("media.bin"), 0, dir.Path("no/such/folder/out.bin"), 0);
    copy.Reach(content);
    EXPECT_EQ(copy.Finish(), 0);
  }
  {
    MediaCopy copy(dir.Path("media.bin"), 0, dir.Path("out.bin"), 0);
    copy.Reach(content);
  }
}

// A copy of many steps, whose first ones take the two roads in turn and the rest the one kept,
// puts every byte in its place, whether the bytes keep their place in the pages or move by a few;
// the target is no longer than what the copy was let copy, also where that is short of the source.
TEST(Mp4RepairBoxTest, MediaCopyOfManyStepsPutsEachByteInPlace) {
  fftest::TempDir dir;
  const std::vector<uint8_t> data = NoiseBytes((45 << 20) + 4321, 5);
  fftest::WriteAll(dir.Path("media.bin"), data);
  struct Case {
    int64_t sourceStart, targetStart, count;
  } cases[] = {{44, 36, static_cast<int64_t>(data.size()) - 44},
               {4096 + 36, 36, static_cast<int64_t>(data.size()) - 4096 - 36},
               {8, 1001, (21 << 20) + 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceStart) + " to " + std::to_string(c.targetStart));
    const std::string target = dir.Path("out.bin");
    fftest::WriteAll(target, std::vector<uint8_t>());
    {
      MediaCopy copy(dir.Path("media.bin"), c.sourceStart, target, c.targetStart);
      copy.Reach(c.count);
      ASSERT_EQ(copy.Finish(), c.count);
    }
    const std::vector<uint8_t> written = fftest::ReadAll(target);
    ASSERT_EQ(written.size(), static_cast<size_t>(c.targetStart + c.count));
    EXPECT_TRUE(std::equal(written.begin() + c.targetStart, written.end(), data.begin() + c.sourceStart));
  }
}

// Writes of a copy through memory, counted: one that writes nothing leaves errno as an earlier
// call left it (here a signal's), which must not read as a reason to try again.
int g_writes = 0;
ssize_t WritesNothing(int, const void*, size_t, off_t) {
  errno = EINTR;
  return ++g_writes < 100 ? 0 : -1;
}
ssize_t WritesByHalves(int fd, const void* data, size_t count, off_t at) {
  ++g_writes;
  return pwrite(fd, data, std::max<size_t>(count / 2, 1), at);
}

// A copy ends with the bytes in place and why it ended: the source's end, or a write that failed
// or wrote nothing (tried once); short writes go on where they stopped.
TEST(Mp4RepairBoxTest, ByteCopiesEndWithTheBytesInPlaceAndWhy) {
  fftest::TempDir dir;
  const std::vector<uint8_t> data = NoiseBytes((3 << 20) + 123, 11);
  const int64_t size = static_cast<int64_t>(data.size());
  fftest::WriteAll(dir.Path("media.bin"), data);
  struct Case {
    const char* label;
    bool kernel;
    ssize_t (*write)(int, const void*, size_t, off_t);
    const char* target;  // a file of the folder, or a device
    int64_t from, count;
    CopyResult::End end;
    int64_t copied;
  } cases[] = {
      {"kernel, moved by a few bytes", true, pwrite, "out.bin", 8, size - 8, CopyResult::kDone, size - 8},
      {"kernel, source ends first", true, pwrite, "out.bin", 4096, size, CopyResult::kSourceShort, size - 4096},
      {"memory", false, pwrite, "out.bin", 37, size - 37, CopyResult::kDone, size - 37},
      {"memory, source ends first", false, pwrite, "out.bin", 0, size + 1, CopyResult::kSourceShort, size},
      {"memory, short writes", false, WritesByHalves, "out.bin", 5, size - 5, CopyResult::kDone, size - 5},
      {"memory, a write of nothing", false, WritesNothing, "out.bin", 0, size, CopyResult::kWriteFailed, 0},
      {"kernel, no space", true, pwrite, "/dev/full", 0, size, CopyResult::kWriteFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target = c.target[0] == '/' ? c.target : dir.Path(c.target);
    const int source = open(dir.Path("media.bin").c_str(), O_RDONLY);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(source, 0);
    ASSERT_GE(out, 0);
    g_writes = 0;
    CopyRoad road;
    road.kernel = c.kernel;
    road.write = c.write;
    const CopyResult copy = CopyBytes(source, c.from, out, 3, c.count, road);
    close(source);
    close(out);
    EXPECT_EQ(copy.end, c.end);
    EXPECT_EQ(copy.copied, c.copied);
    if (c.write == WritesNothing) EXPECT_EQ(g_writes, 1);
    if (c.target[0] != '/' && c.copied > 0) {
      const std::vector<uint8_t> written = fftest::ReadAll(target);
      ASSERT_EQ(written.size(), static_cast<size_t>(3 + c.copied));
      EXPECT_TRUE(std::equal(written.begin() + 3, written.end(), data.begin() + c.from));
    }
  }
}

}  // namespace
}  // namespace mp4repair_test

namespace mp4repair_test {
namespace {

// A track run's count alone can name billions of samples: only samples that hold bytes and end
// inside the file are taken.
TEST(Mp4RepairBoxTest, FragmentRunsTakeOnlySamplesInsideTheFile) {
  const struct {
    uint32_t defaultSize;
    size_t samples;
  } cases[] = {{100, 100}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaultSize);
    // tfhd with a default sample size (flag 0x10) for track 1; a trun with no per-sample fields.
    auto moof = Node("moof", {Node("traf", {Leaf("tfhd", Bytes().u32(0x10).u32(1).u32(c.defaultSize)),
                                            Leaf("trun", Bytes().u32(0).u32(0xFFFFFFFFu))})});
    const auto times = zor::mp4repair::FragmentTimes(*moof, {}, 10000);
    const auto track = times.find(1);
    EXPECT_EQ(track == times.end() ? 0 : track->second.size(), c.samples);
  }
}

// Runs of one-byte samples claim a sample for every byte of the file behind them, and each
// fragment claims them again: a track holds no more than one sample past the bound on a track's
// samples, whatever the runs of a file of normal size claim.
TEST(Mp4RepairBoxTest, FragmentRunsOfATrackStopPastTheSampleBound) {
  constexpr int64_t kBound = zor::mp4repair::kMaxTrackSamples;
  auto fragment = [](uint32_t defaultSize) {
    return Node("moof", {Node("traf", {Leaf("tfhd", Bytes().u32(0x10).u32(1).u32(defaultSize)),
                                       Leaf("trun", Bytes().u32(0).u32(0xFFFFFFFFu))})});
  };
  const struct {
    uint32_t defaultSize;
    int fragments;
    int64_t fileSize, samples;
  } cases[] = {{100, 3, 10000, 300}, {1, 3, 6 << 20, kBound + 1}, {1, 1, 17 << 20, kBound + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.defaultSize << " bytes, " << c.fragments << " fragments");
    auto stbl = Node("stbl", {});
    auto moov = Node("moov", {Node("mvex", {Leaf("trex", Bytes().u32(0).u32(1).u32(1).u32(0).u32(0).u32(0))}),
                              Node("trak", {Leaf("tkhd", Bytes().u32(0).u32(0).u32(0).u32(1).u32(0).u32(0)),
                                            Node("mdia", {Node("minf", {stbl})})})});
    auto root = Node("root", {moov});
    for (int i = 0; i < c.fragments; i++) root->children.push_back(fragment(c.defaultSize));
    EXPECT_EQ(zor::mp4repair::TablesFromFragments(*root, c.fileSize), c.samples);
    auto stsz = stbl->AtomByName("stsz");
    ASSERT_TRUE(stsz);
    EXPECT_EQ(stsz->ReadUInt(8), c.samples);
    if (c.fragments != 1) continue;
    const auto times = zor::mp4repair::FragmentTimes(*fragment(c.defaultSize), {}, c.fileSize);
    ASSERT_EQ(times.count(1), 1u);
    EXPECT_EQ(static_cast<int64_t>(times.at(1).size()), c.samples);
  }
}

}  // namespace
}  // namespace mp4repair_test
