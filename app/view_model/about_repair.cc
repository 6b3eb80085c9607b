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

QUrl AboutRepair::SupportPage(const QString& language, const QString& post_id) {
  const QString host = GlobalSettings::Singleton()->SupportHost();
  if (host.isEmpty()) return QUrl();
  const QString path = language == QLatin1String("zh_CN") ? "/cn/support/supportcourse" : "/support/supportcourse";
  return QUrl("https://" + host + path + "?post_id=" + post_id);
}

void AboutRepair::OpenSupportPage(const QString& post_id) {
  const QUrl page = SupportPage(GlobalSettings::Singleton()->Language(), post_id);
  if (page.isEmpty()) {
    LOG(2) << "no support host set, page not opened";
    return;
  }
  QDesktopServices::openUrl(page);
}

void AboutRepair::userAgreementClicked() { OpenSupportPage("20743"); }

void AboutRepair::privacyPolicyClicked() { OpenSupportPage("20742"); }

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
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace repair
