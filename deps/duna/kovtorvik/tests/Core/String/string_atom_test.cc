/*
 * Tests string interning: equal texts share one header, so atoms can be compared by address. The
 * cases cover the hash and its bucket, alignment and stability of headers, the longest text that
 * fits, and several threads interning the same texts at once.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/String/StringAtom.h"
#include "Core/String/stringAtomTable.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

TEST(StringAtom, Hash) {
  EXPECT_EQ(stringAtomTable::HashForString(""), 0u);
  EXPECT_EQ(stringAtomTable::HashForString("abc"), 0xED131F5Bu);
  // 859 is 0x35B, the low ten bits of the hash.
  EXPECT_EQ(stringAtomTable::BucketForHash(0xED131F5Bu), 859);
  // Bytes above 0x7F count as signed values.
  EXPECT_NE(stringAtomTable::HashForString("\xE9"), stringAtomTable::HashForString("\x69"));
}

TEST(StringAtom, InterningSharesOneHeader) {
  StringAtom a("atom-test-a");
  // The std::string puts the text at another address, so a match has to come from its characters.
  StringAtom a2(std::string("atom-test-a").c_str());
  StringAtom b("atom-test-b");
  EXPECT_EQ(a.Header(), a2.Header());
  EXPECT_TRUE(a == a2);
  EXPECT_NE(a.Header(), b.Header());
  EXPECT_FALSE(a == b);
  EXPECT_STREQ(a.AsCStr(), "atom-test-a");
  EXPECT_EQ(a.Length(), 11);
  EXPECT_EQ(a.Header()->table, stringAtomTable::singletonPtr());
  EXPECT_TRUE(StringAtom("") == StringAtom(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(StringAtom().Empty());
  EXPECT_STREQ(StringAtom().AsCStr(), "");
  // Ordered by header address.
  EXPECT_EQ(a < b, a.Header() < b.Header());
}

TEST(StringAtom, HeadersAreAlignedAndDoNotMove) {
  std::vector<StringAtom> atoms;
  std::vector<const void*> headers;
  for (int i = 0; i < 3000; i++) {
    // The run of up to 36 x's varies the text length, so headers stay on 16-byte boundaries only
    // if the space between them is padded.
    atoms.emplace_back(("align-" + std::string(i % 37, 'x') + std::to_string(i)).c_str());
    headers.push_back(atoms.back().Header());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(atoms.back().Header()) % 16, 0u);
  }
  for (int i = 0; i < 3000; i++) {
    // Interning again after 3000 additions must find the first header, so growth may not move
    // existing ones.
    StringAtom again(("align-" + std::string(i % 37, 'x') + std::to_string(i)).c_str());
    ASSERT_EQ(again.Header(), headers[i]);
  }
}

TEST(StringAtom, LongestText) {
  std::string fits(16358, 'k');
  StringAtom a(fits.c_str());
  EXPECT_EQ(a.Length(), 16358);
  EXPECT_EQ(std::string(a.AsCStr()), fits);
  // One character more than the longest text that fits has to assert.
  std::string tooLong(16359, 'q');
  EXPECT_TORVIK_DEATH(StringAtom(tooLong.c_str()), "TORVIK ASSERT: requiredSize < this->chunkSize");
}

TEST(StringAtom, ThreadsInterningTheSameTextsGetOneHeaderEach) {
  const int kTexts = 300;
  std::vector<std::vector<const void*>> seen(8, std::vector<const void*>(kTexts));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < kTexts; i++) {
        // 7 and 300 share no factor, so each thread visits each text once, starting 13 places
        // after the thread before it.
        int k = (i * 7 + t * 13) % kTexts;
        // Each thread writes its own row, which is read after the join, so no lock is needed.
        seen[t][k] = StringAtom(("race-" + std::to_string(k)).c_str()).Header();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < kTexts; i++) {
    for (int t = 1; t < 8; t++) ASSERT_EQ(seen[t][i], seen[0][i]) << "text " << i;
  }
  // Rules out the opposite error, different texts sharing one header.
  std::set<const void*> distinct(seen[0].begin(), seen[0].end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kTexts));
}

}  // namespace
}  // namespace Torvik
