// The fixture cache's hold (scripts/test-fixtures.sh): a folder past its size cap is emptied
// before a run holds it, unless another run holds it already.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string Script() {
  const char* top = getenv("ZOR_TEST_SOURCE_DIR");
  return std::string(top ? top : ".") + "/scripts/test-fixtures.sh";
}

// A shell command that holds `folder` with a size cap of `cap_mb`, then runs `then`.
std::string Hold(const fs::path& folder, int cap_mb, const std::string& then) {
  return "bash -c 'source \"" + Script() + "\" && ZOR_FIXTURE_CACHE_MB=" + std::to_string(cap_mb) +
         " hold_test_fixtures \"" + folder.string() + "\" && " + then + "'";
}

void WriteFile(const fs::path& path, size_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::string chunk(bytes, 'x');
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

class FixtureCacheHold : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fixture-cache-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    folder_ = dir_ / "gnu-relwithdebinfo";
    Fill();
  }
  // Two megabytes: a recipe's folder and a file beside it.
  void Fill() {
    WriteFile(folder_ / "clip-0123456789abcdef" / "clip.mp4", 1536 * 1024);
    WriteFile(folder_ / "lumo-pan_320x240.raw", 512 * 1024);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  size_t Entries() const {
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder_); it != fs::directory_iterator(); ++it) n++;
    return n;
  }

  fs::path dir_, folder_;
};

TEST_F(FixtureCacheHold, AFolderPastItsCapIsEmptiedOnlyWhenNoOtherRunHoldsIt) {
  const struct {
    const char* name;
    int cap_mb;
    size_t entries_after;
  } cases[] = {
      {"within its cap", 8, 2},
      {"past its cap", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    EXPECT_EQ(std::system(Hold(folder_, c.cap_mb, "true").c_str()), 0);
    ASSERT_TRUE(fs::is_directory(folder_));
    EXPECT_EQ(Entries(), c.entries_after);
  }
}

TEST_F(FixtureCacheHold, AHeldFolderIsNotEmptiedUnderItsHolder) {
  const fs::path held = dir_ / "held";
  // The holder keeps the folder until its standard input ends.
  FILE* holder = popen(Hold(folder_, 8, "touch \"" + held.string() + "\" && cat >/dev/null").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(held) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(held));

  EXPECT_EQ(std::system(Hold(folder_, 1, "true").c_str()), 0);
  EXPECT_EQ(Entries(), 2u);

  EXPECT_EQ(pclose(holder), 0);
  EXPECT_EQ(std::system(Hold(folder_, 1, "true").c_str()), 0);
  EXPECT_EQ(Entries(), 0u);
}

}  // namespace
