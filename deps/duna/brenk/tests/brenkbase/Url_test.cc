/*
 * Table tests for two address parsers with different rules. Url takes http and https, turns down
 * what it cannot parse, and fills in a default port and path to give a request target. Uri has no
 * validity flag, takes local paths as well, and gives a BaseUrl that serves as cache key. Both
 * must end the authority at the first "/", "?" or "#", so that an "@" further on cannot change the
 * host.
 */
#include <gtest/gtest.h>

#include "brenkbase/Uri.h"
#include "brenkbase/Url.h"

namespace brenk {
namespace {

TEST(UrlTest, ParseTable) {
  struct Case {
    const char* text;
    bool valid;
    const char* scheme;
    const char* user;
    const char* host;
    int port;
    const char* path;
    const char* query;
    const char* fragment;
    const char* target;
  } cases[] = {
      {"HTTP://Host", true, "HTTP", "", "Host", 80, "/", "", "", "/"},
      {"https://u@h:8443/a/b?k=1#top", true, "https", "u", "h", 8443, "/a/b", "k=1", "top", "/a/b?k=1#top"},
      {"https://h/a#f?g", true, "https", "", "h", 443, "/a", "", "f?g", "/a#f?g"},
      {"http://h/a?x=1&y=2", true, "http", "", "h", 80, "/a", "x=1&y=2", "", "/a?x=1&y=2"},
      {"http://h:8080x/", true, "http", "", "h", 8080, "/", "", "", "/"},
      {"http://h:70000/", true, "http", "", "h", 70000 & 0xffff, "/", "", "", "/"},
      {"http://h: 81/p", true, "http", "", "h", 81, "/p", "", "", "/p"},
      {"ftp://h/", false},
      {"http:/h/", false},
      {"http://:80/", false},
      {"no scheme", false},
      {"http://h:port/", false},
      {"http://h:99999999999/", false},
      {"http://u@/", false},
      // A bracketed IPv6 host gives its address without brackets; its colons start no port.
      {"http://[::1]:8080/p.json", true, "http", "", "::1", 8080, "/p.json", "", "", "/p.json"},
      {"https://u@[2001:db8::1]/a", true, "https", "u", "2001:db8::1", 443, "/a", "", "", "/a"},
      {"http://[1:2]/", true, "http", "", "1:2", 80, "/", "", "", "/"},
      {"http://[::1]", true, "http", "", "::1", 80, "/", "", "", "/"},
      {"http://[::1/", false},
      {"http://[::1]x/", false},
      {"http://[]:80/", false},
      // The authority ends at a query or fragment too: an "@" there names no host.
      {"http://good.example?u=a@evil.example/p", true, "http", "", "good.example", 80, "/", "u=a@evil.example/p", "",
       "/?u=a@evil.example/p"},
      {"http://h:81#top", true, "http", "", "h", 81, "/", "", "top", "/#top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A port is read up to the first character that is no digit, after leading blanks: "8080x"
    // gives 8080 and " 81" gives 81. 70000 keeps its low 16 bits, 70000 - 65536 = 4464. No digits
    // at all, or a number as long as 99999999999, makes the address invalid.
    Url url(c.text);
    EXPECT_EQ(url.IsValid(), c.valid);
    EXPECT_EQ(url.Text(), c.text);
    // Rows for invalid text leave the remaining fields null, and comparing a string with a null
    // pointer is undefined.
    if (!c.valid) continue;
    // The scheme keeps the case it was written in, while Uri below lowers it.
    EXPECT_EQ(url.Scheme(), c.scheme);
    EXPECT_EQ(url.UserInfo(), c.user);
    EXPECT_EQ(url.Host(), c.host);
    EXPECT_EQ(url.Port(), c.port);
    EXPECT_EQ(url.Path(), c.path);
    EXPECT_EQ(url.Query(), c.query);
    EXPECT_EQ(url.Fragment(), c.fragment);
    // The target carries the fragment too. In "/a#f?g" the "?" comes after the "#", so it belongs
    // to the fragment and the query is empty.
    EXPECT_EQ(url.RequestTarget(), c.target);
  }
}

TEST(UriTest, ParseTable) {
  struct Case {
    const char* text;
    const char* base;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
    char separator;
  } cases[] = {
      {"https://h:8080/v/a.mp4?k=1", "https://h:8080/v/a.mp4", "https", "h", 8080, "/v/a.mp4", "k=1", '/'},
      {"https://h/v/a.mp4", "https://h/v/a.mp4", "https", "h", -1, "/v/a.mp4", "", '/'},
      {"HTTP://h/a?token=1?x", "http://h/a", "http", "h", -1, "/a", "token=1?x", '/'},
      {"http://h", "http://h", "http", "h", -1, "", "", '/'},
      {"http://h:99999/a", "http://h:99999/a", "http", "h", 99999, "/a", "", '/'},
      // Ports above 32767 are real (ephemeral) ports: two of them must not share a cache key.
      {"http://127.0.0.1:44163/x?t=1", "http://127.0.0.1:44163/x", "http", "127.0.0.1", 44163, "/x", "t=1", '/'},
      {"http://h:50000/a", "http://h:50000/a", "http", "h", 50000, "/a", "", '/'},
      {"http://h:abc/a", "http://h:0/a", "http", "h", 0, "/a", "", '/'},
      {"http://h:/a", "http://h/a", "http", "h", -1, "/a", "", '/'},
      // Two servers, or two ports of one, never share a cache key.
      {"https://[2001:db8::1]/v.mp4?k", "https://[2001:db8::1]/v.mp4", "https", "[2001:db8::1]", -1, "/v.mp4", "k",
       '/'},
      {"https://[2001:db8::2]:8443/v.mp4", "https://[2001:db8::2]:8443/v.mp4", "https", "[2001:db8::2]", 8443, "/v.mp4",
       "", '/'},
      {"https://[::1/v.mp4", "https://[::1/v.mp4", "https", "[::1", -1, "/v.mp4", "", '/'},
      {"https://u:pw@h1:81/v.mp4?k", "https://h1:81/v.mp4", "https", "h1", 81, "/v.mp4", "k", '/'},
      {"https://u@h2/v.mp4", "https://h2/v.mp4", "https", "h2", -1, "/v.mp4", "", '/'},
      // The authority ends at a query or fragment: an "@" there names no host, so the cache key
      // stays the first server's.
      {"https://h1?u@h2/v.mp4", "https://h1", "https", "h1", -1, "", "u@h2/v.mp4", '/'},
      {"https://h1#@h2/v.mp4", "https://h1#@h2/v.mp4", "https", "h1", -1, "#@h2/v.mp4", "", '/'},
      {"file:///data/a.mp4?x", "file:///data/a.mp4?x", "file", "", -1, "/data/a.mp4", "x", '/'},
      {"http://", "http://", "http", "", -1, "", "", '/'},
      {"/data/a.mp4", "/data/a.mp4", "", "", -1, "/data/a.mp4", "", '/'},
      {"C:\\data\\a.mp4", "C:\\data\\a.mp4", "", "", -1, "C:\\data\\a.mp4", "", '\\'},
      {"\\\\server\\share\\a.mp4", "\\\\server\\share\\a.mp4", "", "", -1, "\\\\server\\share\\a.mp4", "", '\\'},
      {"a\\\\b", "a\\\\b", "", "", -1, "a\\\\b", "", '/'},
      {"x", "x", "", "", -1, "x", "", '/'},
      {"", "", "", "", -1, "", "", '/'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Uri uri(c.text);
    EXPECT_EQ(uri.BaseUrl(), c.base);
    EXPECT_EQ(uri.Scheme(), c.scheme);
    // An IPv6 host keeps its brackets here, unlike in Url, so the base can put a port behind it
    // without mixing up the colons.
    EXPECT_EQ(uri.Host(), c.host);
    // -1 stands for no port, and the base then shows none. Text that is no number gives 0, which
    // does appear in the base, and 99999 is not cut to 16 bits.
    EXPECT_EQ(uri.Port(), c.port);
    // An address without a path gives an empty one, where Url gives "/". A "#" starts no part of
    // its own and stays in the path.
    EXPECT_EQ(uri.Path(), c.path);
    // The query starts after the first "?", so a second one is part of it, as in "token=1?x".
    EXPECT_EQ(uri.Query(), c.query);
    // A drive letter or a leading double backslash selects the backslash; a double backslash
    // further in, as in the row starting with "a", does not.
    EXPECT_EQ(uri.Separator(), c.separator);
  }
}

}  // namespace
}  // namespace brenk
