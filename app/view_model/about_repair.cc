/*
 * Opens support pages, the licence notice and the log folder with the desktop's own handlers, and
 * passes update checks to a helper that may be null. Page commands build their address through
 * OnSupportHost and open it through OpenPage, so an empty host ends there with a log line. The log
 * command does nothing until SetLogPath has been given a path.
 */
#include "view_model/about_repair.h"

#include <QDesktopServices>
#include <QFileInfo>

#include "llog.h"
#include "model/global_settings.h"
#include "module/sparkle/sparkle_helper.h"

namespace repair {

AboutRepair::AboutRepair(const Info& info, std::shared_ptr<SparkleHelper> sparkle, QObject* parent)
    : QObject(parent), info_(info), sparkle_(std::move(sparkle)) {
  buildInfo_ = QString("Build at: %1 (Build %2)").arg(info_.build_time).arg(info_.build_number);
}

namespace {

QUrl OnSupportHost(const QString& path) {
  const QString host = GlobalSettings::Singleton()->SupportHost();
  if (host.isEmpty()) return QUrl();
  // path must bring its own leading slash, as nothing is put between it and the host.
  return QUrl("https://" + host + path);
}

void OpenPage(const QUrl& page) {
  if (page.isEmpty()) {
    LOG(2) << "no support host set, page not opened";
    return;
  }
  QDesktopServices::openUrl(page);
}

}  // namespace

// Only the exact language "zh_CN" takes the /cn path; "zh_TW" or an empty language gets the plain
// one. post_id is put into the query as it stands.
QUrl AboutRepair::SupportPage(const QString& language, const QString& post_id) {
  const QString path = language == QLatin1String("zh_CN") ? "/cn/support/supportcourse" : "/support/supportcourse";
  return OnSupportHost(path + "?post_id=" + post_id);
}

QUrl AboutRepair::HelpPage() { return OnSupportHost("/support/supportcourse?post_id=20753"); }

QUrl AboutRepair::ContactPage() { return OnSupportHost("/contact"); }

void AboutRepair::userAgreementClicked() { OpenPage(SupportPage(GlobalSettings::Singleton()->Language(), "20743")); }

void AboutRepair::privacyPolicyClicked() { OpenPage(SupportPage(GlobalSettings::Singleton()->Language(), "20742")); }

void AboutRepair::helpClicked() { OpenPage(HelpPage()); }

void AboutRepair::contactClicked() { OpenPage(ContactPage()); }

QString AboutRepair::GetOpenSourceLicense() const { return info_.app_dir + "/../Resources/open_source_notice.txt"; }

void AboutRepair::openSourceLicenseClicked() { QDesktopServices::openUrl(QUrl::fromLocalFile(GetOpenSourceLicense())); }

void AboutRepair::checkUpdate() {
  if (!sparkle_) {
    LOG(3) << "sparkle not setup";
    return;
  }
  sparkle_->CheckUpdate(false);
}

void AboutRepair::ShowUpdateNotice(const UpdateNotice& notice) {
  emit updateNotice(notice.title, notice.text, notice.value, notice.link);
}

void AboutRepair::openLog() {
  if (logPath_.isEmpty()) return;
  const QFileInfo info(logPath_);
  // A path that is not an existing folder, even a log file not written yet, opens the folder above
  // it.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace repair
