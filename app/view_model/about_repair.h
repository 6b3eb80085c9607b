// The QML context property "AboutModel": the build facts of the about box,
// the legal, help and contact links and the commands to check for updates
// and show the log.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

namespace repair {

class SparkleHelper;
struct UpdateNotice;

struct Info {
  QString commit;
  QString version;
  QString copyright;
  QString app_name;
  QString app_dir;
  QString build_time;
  QString build_number;
};

class AboutRepair : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString corvelIcon READ CorvelIcon CONSTANT)
  Q_PROPERTY(QString appName READ AppName CONSTANT)
  Q_PROPERTY(QString version READ Version CONSTANT)
  Q_PROPERTY(QString buildInfo READ BuildInfo CONSTANT)
  Q_PROPERTY(QString commitInfo READ CommitInfo CONSTANT)
  Q_PROPERTY(QString copyright READ Copyright CONSTANT)
  Q_PROPERTY(QString userAgreement READ UserAgreement CONSTANT)
  Q_PROPERTY(QString privacyPolicy READ PrivacyPolicy CONSTANT)

 public:
  AboutRepair(const Info& info, std::shared_ptr<SparkleHelper> sparkle, QObject* parent = nullptr);

  void SetLogPath(const QString& path) { logPath_ = path; }

  QString CorvelIcon() const { return "/app/rc_app_logo"; }
  QString AppName() const { return info_.app_name; }
  QString Version() const { return info_.version; }
  QString BuildInfo() const { return buildInfo_; }
  QString CommitInfo() const { return info_.commit; }
  QString Copyright() const { return info_.copyright; }
  QString UserAgreement() const { return "toptoolbar.about.user_services"; }
  QString PrivacyPolicy() const { return "toptoolbar.about.user_privacy"; }

  Q_INVOKABLE void userAgreementClicked();
  Q_INVOKABLE void privacyPolicyClicked();
  Q_INVOKABLE void helpClicked();
  Q_INVOKABLE void contactClicked();
  Q_INVOKABLE void openSourceLicenseClicked();
  Q_INVOKABLE void checkUpdate();
  Q_INVOKABLE void openLog();

  // Hands an update check's notice to the main window.
  void ShowUpdateNotice(const UpdateNotice& notice);

  QString GetOpenSourceLicense() const;
  // https://<support host>[/cn]/support/supportcourse?post_id=<id>; empty without a host.
  static QUrl SupportPage(const QString& language, const QString& post_id);
  // The help article and the contact page on the support host; empty without a host.
  static QUrl HelpPage();
  static QUrl ContactPage();

 signals:
  // String keys of the title and text, the text's "%1" and an https page or "".
  void updateNotice(const QString& title, const QString& text, const QString& value, const QString& link);

 private:
  Info info_;
  std::shared_ptr<SparkleHelper> sparkle_;
  QString buildInfo_;
  QString logPath_;
};

}  // namespace repair
