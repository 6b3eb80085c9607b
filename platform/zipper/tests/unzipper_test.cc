/*
 * Checks the in-memory unzipper against archives built on the spot by MakeZip: intact ones, ones
 * with bytes in front, unreadable ones, and ones with altered data or sizes. Tests damage the
 * archive string after it is built and then open it through a string stream. They look at the
 * extracted bytes as well as at the reported result, and several also check that an intact entry
 * beside a damaged one can still be read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "make_zip.h"
#include "zipper/unzipper.h"

namespace zipper {
namespace {

// The process id keeps test processes running side by side off each other's file. One name is
// enough within a process, because MakeZip removes the file before it returns.
std::string Scratch() { return "/tmp/zor-zipper-test-" + std::to_string(getpid()) + ".zip"; }

// Repeatable pseudo-random bytes: the same size and seed give the same text, so a test can call it
// again to find the content inside an archive. The unsigned arithmetic wraps at 32 bits and the
// top byte is used.
std::string Noise(size_t size, uint32_t seed) {
  std::string text(size, '\0');
  for (auto& c : text) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return text;
}

// Covers deflated and stored entries, an empty one, and a 70000-byte one that needs more than one
// pass through the reader's 64 KiB buffer.
const std::vector<test::Item>& Items() {
  static const std::vector<test::Item> items = {
      {"pkg-1/en-US.json", "{\"a\":\"b\"}", true},
      {"pkg-1/de-DE.json", std::string(5000, 'x') + "\xc3\xa4", true},
      {"pkg-1/noise.bin", Noise(70000, 7), false},
      {"pkg-1/empty.json", "", true},
  };
  return items;
}

std::string Extract(Unzipper& zip, const std::string& name, bool* ok) {
  std::ostringstream out;
  *ok = zip.extractEntryToStream(name, out);
  return out.str();
}

TEST(UnzipperTest, ListsAndExtractsEntriesWithOrWithoutBytesAhead) {
  const std::string archive = test::MakeZip(Items(), Scratch());
  ASSERT_FALSE(archive.empty());
  // The second prefix gives its length explicitly, as a plain literal would end at its first zero
  // byte.
  for (const std::string& prefix : {std::string(), std::string("\x00\x00\x01\x02", 4), std::string(300, 'z')}) {
    SCOPED_TRACE(prefix.size());
    std::istringstream in(prefix + archive);
    Unzipper zip(in, "");
    ASSERT_TRUE(zip.isOpen()) << zip.error();
    const auto entries = zip.entries();
    ASSERT_EQ(entries.size(), Items().size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].name, Items()[i].name);
      EXPECT_EQ(entries[i].uncompressedSize, Items()[i].content.size());
      bool ok = false;
      EXPECT_EQ(Extract(zip, entries[i].name, &ok), Items()[i].content);
      EXPECT_TRUE(ok);
    }
    // Starts as true so that the expected false must come from the extraction itself.
    bool ok = true;
    Extract(zip, "pkg-1/missing.json", &ok);
    EXPECT_FALSE(ok);
    Extract(zip, "PKG-1/EN-US.JSON", &ok);  // names are case-sensitive
    EXPECT_FALSE(ok);
    zip.close();
    EXPECT_FALSE(zip.isOpen());
    EXPECT_TRUE(zip.entries().empty());
  }
}

TEST(UnzipperTest, UnreadableArchivesStayClosed) {
  const std::string archive = test::MakeZip(Items(), Scratch());
  ASSERT_FALSE(archive.empty());
  // A zip's directory sits at its end, so the archive cut in half has lost it even though its
  // first entries are still there.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"text", "not a zip archive at all"},
      {"noise", Noise(4096, 3)},
      {"cut in half", archive.substr(0, archive.size() / 2)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    std::istringstream in(bytes);
    Unzipper zip(in, "");
    EXPECT_FALSE(zip.isOpen());
    EXPECT_FALSE(zip.error().empty());
    EXPECT_TRUE(zip.entries().empty());
    std::ostringstream out;
    EXPECT_FALSE(zip.extractEntryToStream("pkg-1/en-US.json", out));
  }
}

TEST(UnzipperTest, DamagedEntryDataFailsTheExtraction) {
  const std::string content = Noise(2000, 11);
  std::string archive = test::MakeZip({{"a.bin", content, false}, {"b.txt", "intact", true}}, Scratch());
  ASSERT_FALSE(archive.empty());
  // The content can be found in the archive only because the entry is stored, not deflated.
  const size_t at = archive.find(content.substr(0, 32));
  ASSERT_NE(at, std::string::npos);
  archive[at + 1000] = static_cast<char>(archive[at + 1000] ^ 0x5a);  // stored bytes: the CRC no longer matches
  std::istringstream in(archive);
  Unzipper zip(in, "");
  ASSERT_TRUE(zip.isOpen());
  bool ok = true;
  Extract(zip, "a.bin", &ok);
  EXPECT_FALSE(ok);
  // The failed entry must not leave the handle in a state that spoils the next one.
  EXPECT_EQ(Extract(zip, "b.txt", &ok), "intact");
  EXPECT_TRUE(ok);
}

// Reads the little-endian field at offset 18 of the local header, from its highest byte down. The
// archive must begin with that header, so no prefix is allowed and the answer is for the first
// entry.
uint32_t LocalCompressedSize(const std::string& archive) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(archive[18 + i]);
  return value;
}

// Sizes in the headers that do not match the entry's data: the entry comes
// out cut or unchecked, so it is damaged, never extracted as whole.
TEST(UnzipperTest, EntryWhoseSizesLieIsDamaged) {
  const std::string text = Noise(3000, 13);
  const std::string plain = test::MakeZip({{"a.bin", text, false}, {"b.txt", "intact", true}}, Scratch());
  const std::string packed = test::MakeZip({{"a.bin", text, true}, {"b.txt", "intact", true}}, Scratch());
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(packed.empty());
  const uint32_t packed_size = LocalCompressedSize(packed);  // the first entry's
  // A changed byte that only the CRC shows (noise deflates to stored blocks).
  const auto flip = [&](std::string archive) {
    // The archive is taken by value, so plain and packed stay intact for the other cases.
    archive[archive.find(text.substr(0, 32)) + 10] ^= 0x5a;
    return archive;
  };
  const struct {
    const char* what;
    std::string archive;
  } cases[] = {
      {"stored, declared larger, a byte changed", [&] {
         std::string a = flip(plain);
         // Only 3000 bytes exist, so minizip never reaches the 3500 at which it would check the
         // CRC. The comparison of written with declared bytes is what catches this one.
         test::SetSizes(a, "a.bin", 3000, 3500);
         return a;
       }()},
      {"deflated, declared larger, a byte changed", [&] {
         std::string a = flip(packed);
         // The compressed size stays true here, so inflating ends normally at 3000 bytes, again
         // short of the 3500 declared.
         test::SetSizes(a, "a.bin", packed_size, 3500);
         return a;
       }()},
      {"deflated, compressed size cut", [&] {
         std::string a = packed;
         // Here the data is unchanged, but the input runs out before 3000 bytes have been
         // inflated.
         test::SetSizes(a, "a.bin", packed_size / 2, 3000);
         return a;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.archive);
    Unzipper zip(in, "");
    ASSERT_TRUE(zip.isOpen()) << zip.error();
    bool ok = true;
    const std::string out = Extract(zip, "a.bin", &ok);
    EXPECT_FALSE(ok) << out.size() << " bytes extracted";
    EXPECT_EQ(Extract(zip, "b.txt", &ok), "intact");
    EXPECT_TRUE(ok);
    std::istringstream again(c.archive);
    // The same archive through the walk, which must stop at a.bin. What lands in the sink does not
    // matter, so one stream serves for whatever is opened.
    Unzipper walk(again, "");
    std::ostringstream sink;
    EXPECT_EQ(walk.extractEach([&](const ZipEntry&) -> std::ostream* { return &sink; }, {}), ExtractResult::kDamaged);
  }
}

// One walk with limits: where it ends and what each stream received. Sizes
// count inflated bytes, so an archive that declares small sizes cannot pass.
TEST(UnzipperTest, WalkEndsAtTheFirstRefusedDamagedOrOverLimitEntry) {
  // The sizes 100, 300 and 50 add up to 450, so the limits {3, 300, 450} are met exactly and must
  // pass, while 299 for an entry or 449 in total is one byte too few.
  const std::vector<test::Item> items = {
      {"a", std::string(100, 'a')}, {"b", std::string(300, 'b')}, {"c", std::string(50, 'c')}};
  // "b" is stored so that its noise can be found and one of its bytes changed; "c" must then never
  // be reached.
  std::string damaged = test::MakeZip({{"a", "intact"}, {"b", Noise(500, 5), false}, {"c", "late"}}, Scratch());
  damaged[damaged.find(Noise(500, 5).substr(0, 16)) + 100] ^= 0x5a;
  const struct {
    const char* what;
    std::string archive;
    ExtractLimits limits;
    const char* refuse;  // entry the callback refuses
    ExtractResult result;
    // Names the callback was asked about, including the one it refused or that failed. An entry
    // over the count limit is missing, since the walk ends before asking.
    std::vector<std::string> seen;
  } cases[] = {
      {"no limits", test::MakeZip(items, Scratch()), {}, "", ExtractResult::kDone, {"a", "b", "c"}},
      {"within every limit", test::MakeZip(items, Scratch()), {3, 300, 450}, "", ExtractResult::kDone, {"a", "b", "c"}},
      {"one entry too many", test::MakeZip(items, Scratch()), {2, 0, 0}, "", ExtractResult::kTooManyEntries, {"a", "b"}},
      {"an entry over its cap", test::MakeZip(items, Scratch()), {0, 299, 0}, "", ExtractResult::kTooLarge, {"a", "b"}},
      {"over the total", test::MakeZip(items, Scratch()), {0, 0, 449}, "", ExtractResult::kTooLarge, {"a", "b", "c"}},
      {"refused", test::MakeZip(items, Scratch()), {}, "b", ExtractResult::kRefused, {"a", "b"}},
      {"damaged", damaged, {}, "", ExtractResult::kDamaged, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.archive);
    Unzipper zip(in, "");
    ASSERT_TRUE(zip.isOpen());
    std::vector<std::string> seen;
    // Held by pointer so that a stream given to the walk keeps its address when the vector grows.
    std::vector<std::unique_ptr<std::ostringstream>> outs;
    const ExtractResult result = zip.extractEach(
        [&](const ZipEntry& entry) -> std::ostream* {
          seen.push_back(entry.name);
          if (entry.name == c.refuse) return nullptr;
          outs.push_back(std::make_unique<std::ostringstream>());
          return outs.back().get();
        },
        c.limits);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(seen, c.seen);
    uint64_t total = 0;
    for (const auto& out : outs) total += out->str().size();
    // Holds for the failing case too: the chunk that would pass the limit is not written.
    if (c.limits.maxTotalBytes) EXPECT_LE(total, c.limits.maxTotalBytes);
    if (c.result == ExtractResult::kDone) {
      ASSERT_EQ(outs.size(), items.size());
      for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(outs[i]->str(), items[i].content);
    }
  }
}

}  // namespace
}  // namespace zipper
