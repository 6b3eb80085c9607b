#include "brenkbase/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "TempDir.h"

namespace brenk {
namespace {

// What another local user may have left under the wanted name. The squat
// case needs a folder owned by someone else: as root it is chowned to
// nobody; an ordinary user cannot make one and skips that case.
TEST(PrivateFolderTest, PassesOverLinksFilesAndOtherUsersFolders) {
  enum Plant { kNothing, kLink, kFile, kOthers, kOwnOpen, kAllTaken };
  struct Case {
    const char* what;
    Plant plant;
    const char* expected;  // suffix of the folder made; nullptr: a fresh -XXXXXX one
  } cases[] = {
      {"free", kNothing, ""},
      {"link to the user's own folder", kLink, "-1"},
      {"file", kFile, "-1"},
      {"another user's folder", kOthers, "-1"},
      {"own folder left open", kOwnOpen, ""},
      {"every named try taken", kAllTaken, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string wanted = tmp / "runtime-1000";
    ASSERT_TRUE(CreateDirectory2(tmp / "victim"));
    ASSERT_TRUE(WriteFile(tmp / "victim/list", "precious", 8));
    switch (c.plant) {
      case kNothing: break;
      case kLink: ASSERT_EQ(symlink((tmp / "victim").c_str(), wanted.c_str()), 0); break;
      case kFile: ASSERT_TRUE(WriteFile(wanted, "x", 1)); break;
      case kOthers:
        if (geteuid() != 0) {
          std::printf("skipped: only root can make a folder owned by another user\n");
          continue;
        }
        ASSERT_EQ(mkdir(wanted.c_str(), 0777), 0);
        ASSERT_EQ(chown(wanted.c_str(), 65534, 65534), 0);
        break;
      case kOwnOpen: ASSERT_EQ(mkdir(wanted.c_str(), 0777), 0); ASSERT_EQ(chmod(wanted.c_str(), 0777), 0); break;
      case kAllTaken:
        for (int i = 0; i < 10; ++i)
          ASSERT_EQ(symlink((tmp / "victim").c_str(), (i ? wanted + "-" + std::to_string(i) : wanted).c_str()), 0);
        break;
    }
    const std::string made = MakePrivateFolder(wanted);
    ASSERT_FALSE(made.empty());
    if (c.expected) {
      EXPECT_EQ(made, wanted + c.expected);
    } else {
      EXPECT_EQ(made.rfind(wanted + "-", 0), 0u);
      EXPECT_EQ(made.size(), wanted.size() + 7);
    }
    struct stat st;
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::string victim;
    EXPECT_TRUE(ReadFileToString(tmp / "victim/list", &victim));
    EXPECT_EQ(victim, "precious");
    if (c.expected) EXPECT_EQ(MakePrivateFolder(wanted), made) << "a second process finds the same folder";
    // The named search alone: the same folder, or none when every name is taken.
    EXPECT_EQ(MakeNamedPrivateFolder(wanted), c.expected ? made : std::string());
  }
}

// A trailing "/" makes lstat resolve a link: the link must still not pass, nor its target be chmodded.
TEST(PrivateFolderTest, LinkWithTrailingSlashIsNoPrivateFolder) {
  TempDir tmp;
  ASSERT_TRUE(CreateDirectory2(tmp / "victim"));
  ASSERT_EQ(chmod((tmp / "victim").c_str(), 0755), 0);
  ASSERT_EQ(symlink((tmp / "victim").c_str(), (tmp / "link").c_str()), 0);
  for (const std::string& path : {tmp / "link", tmp / "link/", tmp / "link//"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(IsOwnPrivateFolder(path));
    struct stat st;
    ASSERT_EQ(stat((tmp / "victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  ASSERT_TRUE(CreateDirectory2(tmp / "own"));
  EXPECT_TRUE(IsOwnPrivateFolder(tmp / "own/"));
}

}  // namespace
}  // namespace brenk
