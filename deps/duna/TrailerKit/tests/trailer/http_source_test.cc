/*
 * Runs HttpSource against a server on the loopback address and checks which calls succeed and
 * which code a failure gives: an HTTP status, a libcurl code or -1. The path in the URL picks how
 * the server answers. The last test puts an IOTool on top, which can read a trailer over HTTP but
 * not change it.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>

#include "local_http_server.h"
#include "trailer/http_source.h"
#include "trailer/io_tool.h"
#include "trailer_fixture.h"

using namespace extra_info;
using namespace trailer_test;

namespace {

// The servers are local: no proxy from the environment may stand in between.
class HttpSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
  }
};

// Each run of 26 letters is the previous one moved on by one letter, so bytes read from a slightly
// wrong offset don't match: index 0 gives 'a', 1 gives 'h' and 26 gives 'b'. The text repeats
// after 676 bytes.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char('a' + (i * 7 + i / 26) % 26);
  return s;
}

TEST_F(HttpSourceTest, SizeAndRangeReads) {
  const std::string body = Pattern(2000);
  LocalHttpServer server(body);
  HttpSource source(server.Url("/file"), 42);
  EXPECT_EQ(42, source.network_id());

  int64_t size = 0;
  ASSERT_EQ(0, source.GetSize(&size));
  EXPECT_EQ(2000, size);

  char buf[72] = {};
  ASSERT_EQ(0, source.Read(buf, 72, 1000));
  // Both ends of an HTTP range are inclusive: 1000 + 72 - 1 = 1071.
  EXPECT_EQ("bytes=1000-1071", server.last_range());
  EXPECT_EQ(body.substr(1000, 72), std::string(buf, 72));
  ASSERT_EQ(0, source.Read(buf, 1, 0));
  EXPECT_EQ(body[0], buf[0]);
  EXPECT_EQ(0, source.Read(buf, 0, 5));  // nothing to fetch

  EXPECT_EQ(-1, source.Write("x", 1, 0));
  EXPECT_EQ(-1, source.Write("x", 1, -1));
  EXPECT_EQ(-1, source.Truncate(0));
}

TEST_F(HttpSourceTest, FailedReadsAreReported) {
  const std::string body = Pattern(500);
  LocalHttpServer server(body);
  char buf[64] = {};
  int64_t size = 0;

  HttpSource missing(server.Url("/missing"), 0);
  EXPECT_EQ(404, missing.GetSize(&size));
  EXPECT_EQ(404, missing.Read(buf, 10, 0));

  // A whole file in answer to a range request is not the bytes asked for.
  HttpSource whole(server.Url("/norange"), 0);
  EXPECT_EQ(0, whole.GetSize(&size));
  EXPECT_EQ(CURLE_RANGE_ERROR, whole.Read(buf, 64, 100));
  // Refused even at position 0, where the first 64 bytes of the whole body would be the right
  // ones.
  EXPECT_EQ(CURLE_RANGE_ERROR, whole.Read(buf, 64, 0));

  HttpSource shorter(server.Url("/short"), 0);
  // The server sends 63 bytes with a matching Content-Length, so the transfer itself is complete
  // and the shortfall shows against the 64 asked for.
  EXPECT_EQ(CURLE_PARTIAL_FILE, shorter.Read(buf, 64, 100));

  HttpSource unsized(server.Url("/nolength"), 0);
  EXPECT_NE(0, unsized.GetSize(&size));

  HttpSource file_url("file:///etc/hostname", 0);
  EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, file_url.GetSize(&size));
  EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, file_url.Read(buf, 1, 0));

  EXPECT_EQ(-1, HttpSource(server.Url("/file"), 0).Read(buf, 1, -1));
}

TEST_F(HttpSourceTest, UnreachableServerFails) {
  int port = 0;
  {
    // The inner block destroys the server, so its port no longer listens when the source connects.
    LocalHttpServer gone("");
    port = gone.port();
  }
  HttpSource source("http://127.0.0.1:" + std::to_string(port) + "/file", 0);
  int64_t size = 0;
  char buf[4];
  EXPECT_EQ(CURLE_COULDNT_CONNECT, source.GetSize(&size));
  EXPECT_EQ(CURLE_COULDNT_CONNECT, source.Read(buf, 4, 0));
}

TEST_F(HttpSourceTest, TrailerReadButNeverChangedOverHttp) {
  const std::string media = Pattern(300);
  const std::string trailer = BuildV3({{1, 1, "metadata"}, {3, 0, Pattern(40)}});
  LocalHttpServer server(media + trailer);
  HttpSource source(server.Url("/file"), 0);
  IOTool tool(&source);
  ASSERT_EQ(0, tool.ReadHeader());
  EXPECT_EQ(3, tool.Version());
  EXPECT_EQ(300, tool.ExtraInfoStartPos());
  std::string gyro(40, '\0');
  ASSERT_EQ(0, tool.ReadFrame(FrameTypeGyro, &gyro[0], 40, 0));
  EXPECT_EQ(Pattern(40), gyro);
  uint8_t* data = nullptr;
  int size = 0;
  ASSERT_EQ(0, tool.ReadExtraInfo(&data, &size));
  EXPECT_EQ(trailer, std::string(reinterpret_cast<char*>(data), size_t(size)));
  delete[] data;

  FrameInfo frame;
  frame.type = FrameTypeMetadata;
  frame.version = 1;
  // A tool without a trailer also answers -1; here the header was read, so the refusal is due to
  // the read-only source.
  EXPECT_EQ(-1, tool.UpdateFrame(frame, "new", 3));
}

}  // namespace
