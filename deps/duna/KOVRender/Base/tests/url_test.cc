/*
 * Checks how Url splits a text into parts and derives the file name and extension, with one table
 * row per text. Each row is parsed once and compared field by field, so it pins down a whole
 * result.
 */
#include <gtest/gtest.h>

#include "url.h"

namespace kovrender {
namespace {

TEST(UrlTest, ParseTable) {
  const struct {
    const char* text;
    const char* scheme;
    const char* host;
    // A number outside 1..65535 or a text that doesn't start with a number gives 0, so 65536 and
    // "x1" both yield 0; leading space and trailing text are skipped, so " 81x" yields 81.
    int port;
    const char* path;
    // The first "?" ends the path; a later one stays in the query, as in "a?b".
    const char* query;
    // A drive letter or a leading double backslash selects the backslash; backslashes further
    // inside a path that starts with "/" leave it at '/'.
    char separator;
    // A trailing separator adds no empty component, so "dir/" yields "dir".
    const char* fileName;
    const char* extension;
  } table[] = {
      {"abc://Host:8080/dir/b.mp4?q=1", "abc", "Host", 8080, "/dir/b.mp4", "q=1", '/', "b.mp4", "mp4"},
      {"ABC://host", "abc", "host", 0, "", "", '/', "", ""},
      {"/Users/me/clip.mp4", "", "", 0, "/Users/me/clip.mp4", "", '/', "clip.mp4", "mp4"},
      {"C:\\data\\x\\a.mp4", "", "", 0, "C:\\data\\x\\a.mp4", "", '\\', "a.mp4", "mp4"},
      {"\\\\server\\share\\a.mp4", "", "", 0, "\\\\server\\share\\a.mp4", "", '\\', "a.mp4", "mp4"},
      {"/x\\\\y/f.zorv", "", "", 0, "/x\\\\y/f.zorv", "", '/', "f.zorv", "zorv"},
      {"dir/a.b.c", "", "", 0, "dir/a.b.c", "", '/', "a.b.c", "c"},
      {"dir/.hidden", "", "", 0, "dir/.hidden", "", '/', ".hidden", "hidden"},
      {"dir/", "", "", 0, "dir/", "", '/', "dir", ""},
      {"a", "", "", 0, "a", "", '/', "a", ""},
      {"http://h:99999/p", "http", "h", 0, "/p", "", '/', "p", ""},
      {"http://h:-99999/p", "http", "h", 0, "/p", "", '/', "p", ""},
      {"http://h:-80/p", "http", "h", 0, "/p", "", '/', "p", ""},
      {"http://h:32768/p", "http", "h", 32768, "/p", "", '/', "p", ""},
      {"https://h:65535/p", "https", "h", 65535, "/p", "", '/', "p", ""},
      {"https://h:65536/p", "https", "h", 0, "/p", "", '/', "p", ""},
      {"http://h:x1/p", "http", "h", 0, "/p", "", '/', "p", ""},
      {"http://h: 81x/p?a?b", "http", "h", 81, "/p", "a?b", '/', "p", ""},
      {"http://h:/p", "http", "h", 0, "/p", "", '/', "p", ""},
      {"://h/p", "", "h", 0, "/p", "", '/', "p", ""},
      {"s://", "s", "", 0, "", "", '/', "", ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    Url url(row.text);
    // The text is kept as given, even where scheme_ is lower-cased from "ABC" to "abc".
    EXPECT_EQ(url.url_, row.text);
    EXPECT_EQ(url.scheme_, row.scheme);
    EXPECT_EQ(url.host_, row.host);
    EXPECT_EQ(url.port_, row.port);
    EXPECT_EQ(url.path_, row.path);
    EXPECT_EQ(url.query_, row.query);
    EXPECT_EQ(url.separator_, row.separator);
    EXPECT_EQ(url.FileName(), row.fileName);
    EXPECT_EQ(url.Extension(), row.extension);
  }
}

}  // namespace
}  // namespace kovrender
