// The about model: build text, legal links by language and host, the log
// folder and the notice file, the update command. URLs are caught by
// handlers in place of the desktop's.
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <vector>

#include "https_server.h"
#include "model/global_settings.h"
#include "module/sparkle/sparkle_helper.h"
#include "test_home.h"
#include "view_model/about_repair.h"

namespace repair {
namespace {

// Stands in for the desktop: Qt calls the slot named "open" for each URL of the three schemes, and
// `opened` keeps them in call order. The name is looked up at run time, so the slot must keep this
// name and take a single QUrl, and the class needs Q_OBJECT and the moc include at the end.
class Catcher : public QObject {
  Q_OBJECT

 public:
  Catcher() {
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  // The handlers are registered for the whole process, so they are given back here and do not
  // outlast the test that made them.
  ~Catcher() override {
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

// Filled by position, so the order must follow the fields of Info. The folder, time and build
// number come back in the texts checked below.
Info BuildFacts() {
  return Info{"Commit: " + QString(40, 'a'), "1.0.0", "(c)", "Zorva Repair", "/opt/zr/bin", "Dec 08 2023 19:50:57",
              "49"};
}

TEST(AboutRepair, BuildTextAndConstants) {
  AboutRepair about(BuildFacts(), nullptr);
  EXPECT_EQ(about.BuildInfo(), "Build at: Dec 08 2023 19:50:57 (Build 49)");
  EXPECT_EQ(about.UserAgreement(), "toptoolbar.about.user_services");
  EXPECT_EQ(about.PrivacyPolicy(), "toptoolbar.about.user_privacy");
  // The notice path is the program folder plus a relative step, compared as plain text: the ".."
  // stays unresolved.
  EXPECT_EQ(about.GetOpenSourceLicense(), "/opt/zr/bin/../Resources/open_source_notice.txt");
}

TEST(AboutRepair, LegalLinksByLanguageAndHost) {
  GlobalSettings* settings = GlobalSettings::Singleton();
  AboutRepair about(BuildFacts(), nullptr);
  Catcher catcher;
  // The settings object is shared by the whole process, so the host is emptied first for the
  // no-host check and again at the end for later tests.
  settings->SetSupportHost("");
  about.userAgreementClicked();
  EXPECT_TRUE(catcher.opened.empty()) << "a page opened without a host";

  settings->SetSupportHost("support.example.test");
  // The language picks the path and the button picks the post: zh_CN adds "/cn" before "/support",
  // while zh_TW and en do not; the agreement is post 20743, the privacy policy 20742.
  struct Case {
    const char* language;
    bool agreement;
    const char* url;
  } cases[] = {
      {"zh_CN", true, "https://support.example.test/cn/support/supportcourse?post_id=20743"},
      {"zh_CN", false, "https://support.example.test/cn/support/supportcourse?post_id=20742"},
      {"zh_TW", true, "https://support.example.test/support/supportcourse?post_id=20743"},
      {"en", false, "https://support.example.test/support/supportcourse?post_id=20742"},
  };
  for (const Case& c : cases) {
    settings->SetLanguage(c.language);
    // Without this the size check below would also count the URLs of earlier cases.
    catcher.opened.clear();
    if (c.agreement) {
      about.userAgreementClicked();
    } else {
      about.privacyPolicyClicked();
    }
    ASSERT_EQ(catcher.opened.size(), 1u) << c.language;
    EXPECT_EQ(catcher.opened[0].toString(), c.url);
  }
  settings->SetSupportHost("");
}

// The left bar's help and contact buttons and the popups' help link.
TEST(AboutRepair, HelpAndContactPagesOnTheSupportHost) {
  GlobalSettings* settings = GlobalSettings::Singleton();
  AboutRepair about(BuildFacts(), nullptr);
  Catcher catcher;
  const struct {
    void (AboutRepair::*click)();
    const char* url;
  } cases[] = {
      {&AboutRepair::helpClicked, "https://support.example.test/support/supportcourse?post_id=20753"},
      {&AboutRepair::contactClicked, "https://support.example.test/contact"},
  };
  // The model is built before any host is set, yet the second click finds it: the host is read at
  // the click, so a changed setting needs no new model.
  for (const auto& c : cases) {
    settings->SetSupportHost("");
    catcher.opened.clear();
    (about.*c.click)();
    EXPECT_TRUE(catcher.opened.empty()) << c.url << " opened without a host";

    settings->SetSupportHost("support.example.test");
    (about.*c.click)();
    ASSERT_EQ(catcher.opened.size(), 1u) << c.url;
    EXPECT_EQ(catcher.opened[0].toString(), c.url);
  }
  settings->SetSupportHost("");
}

TEST(AboutRepair, LogFolderAndNotice) {
  AboutRepair about(BuildFacts(), nullptr);
  Catcher catcher;
  about.openLog();
  EXPECT_TRUE(catcher.opened.empty()) << "opened without a log path";

  const QString folder = test::NewFolder("log");
  test::WriteBytes(folder + "/2026_01_01.log", 10);
  about.SetLogPath(folder);
  about.openLog();
  // A log path may name a folder or a file in it; for the file its folder is opened, so both calls
  // give the same URL.
  about.SetLogPath(folder + "/2026_01_01.log");
  about.openLog();
  about.openSourceLicenseClicked();
  ASSERT_EQ(catcher.opened.size(), 3u);
  EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(folder));
  EXPECT_EQ(catcher.opened[1], QUrl::fromLocalFile(folder));
  EXPECT_EQ(catcher.opened[2], QUrl::fromLocalFile("/opt/zr/bin/../Resources/open_source_notice.txt"));
}

TEST(AboutRepair, CheckUpdateAsksOnDemand) {
  test::LogCapture log;
  // A model without an updater logs the request and returns.
  AboutRepair none(BuildFacts(), nullptr);
  none.checkUpdate();
  EXPECT_EQ(log.count("sparkle not setup"), 1u);

  SparkleHelper::Setting setting;
  setting.user_id = "u";
  setting.version = "1.0.0";
  auto sparkle = std::make_shared<SparkleHelper>(setting, GlobalSettings::Singleton());
  sparkle->InitSparkle();
  std::vector<UpdateNotice> notices;
  sparkle->Updater()->SetPresenter([&](const UpdateNotice& notice) { notices.push_back(notice); });
  AboutRepair about(BuildFacts(), sparkle);
  // No events are run between this call and the check, so the notice must reach the presenter
  // before checkUpdate returns.
  about.checkUpdate();
  // No host: the on-demand check says so (a background one would stay silent).
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].text.contains("configured"));
}

}  // namespace
}  // namespace repair

#include "about_repair_test.moc"
