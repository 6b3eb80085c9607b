// The process entry: identity, single instance, the day's log, the QML root,
// the frameless window with every module and view model, the crash reporter
// and the thumbnail service, the event loop, and shut-down.
#include <QIcon>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include "app_start.h"
#include "build_info.h"
#include "frameless_view.h"
#include "hot_reloader.h"
#include "llog.h"
#include "model/global_settings.h"
#include "model_manager.h"
#include "module/crash_manager/crash_manager.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "Core/private/qt/glPlatform.h"
#include "single_application/solo_application.h"
#include "single_application/solo_local_peer.h"
#include "util/path_util.h"
#include "util/useful_tool.h"
#include "view_model/qml_resource.h"

// The steps stand in order of need. Three returns come before the event loop, two refusals and one
// for an instance already running, and none of them passes through FinishRun.
int main(int argc, char** argv) {
  using namespace repair;
  KeepRunningWithoutOutputReader();
  Torvik::PlatformSetupStage0();
  SetUpApp();
  UseXcbUnlessChosen(argc, argv);

  corvel::SoloApplication app(kAppVersion, argc, argv);
  KeepCNumbers();
  Torvik::PlatformSetupStage1(&app);
  qInstallMessageHandler(QtMessageOutput);
  const QString log_path = InitLog();
  LOG(1) << kAppName << "-" << kAppVersion << "(" << kBuildRevision << ") Started";

  if (!app.isGuarded()) {
    return RefuseStart("no private runtime folder for the single-instance check (set XDG_RUNTIME_DIR to a folder of "
                       "this user with mode 0700, or free " +
                       corvel::SoloLocalPeer::FallbackRuntimeFolder() + ")");
  }
  // FinishRun starts the successor while the old process is still ending, so a start with
  // "Restart" goes on although another instance still counts as running.
  if (app.isRunning(-1) && !IsRestartCommand(argc, argv)) {
    LOG(3) << "app is running";
    return 0;
  }
  UsefulTool::DumpDiskInfo();

  GlobalSettings* settings = GlobalSettings::Singleton();
  const bool hot_reload = settings->DebugMode() && settings->GetEnableHotReload();
  // Changed before the first QRes call below, so that the icon and the main page come from the
  // source tree too. The closing slash is needed because names such as "img/app.png" start without
  // one.
  if (hot_reload) kQRes = QUrl::fromLocalFile(QString::fromUtf8(kSourceResFolder)).toString() + "/";

  app.setWindowIcon(QIcon(ResourceFile(QRes("img/app.png"))));
  InitTranslation();

  // Declared after the application object and so destroyed before it, as Qt requires of windows.
  FrameLessView view;
  view.engine()->setUiLanguage(settings->Language());  // the fonts follow the stored language
  // A signal that arrives during the steps below waits in the pipe until events are processed.
  CloseOnTermination(&view);
  QuitWhenClosed(&view);
  // Repaired results wait in the run folder until saved.
  const QString tmp_root = PathUtil::GetAppLocalDataDirPath() + "/tmp";
  const QString tmp_dir = TakeTempFolder(tmp_root);
  if (tmp_dir.isEmpty()) return RefuseStart("no private temporary folder of this user at " + tmp_root);
  const QString app_data_dir = PathUtil::GetAppDataDirPath();
  // Context properties and QML types must exist before the main page is loaded further down.
  ModelManager::GetInstance().Init(view.rootContext(), tmp_dir, app_data_dir, log_path);
  ReportAppLaunch();
  view.rootContext()->setContextProperty("FrameLessView", &view);

  QObject::connect(view.engine(), &QQmlEngine::quit, &app, &QCoreApplication::quit);
  // Drops the scene while the models behind it are still whole, before FinishRun stops their work.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &view, [&view] { view.setSource(QUrl()); });

  const QUrl main_url(QRes("qml/MainWindow.qml"));
  if (hot_reload) {
    auto* reloader = new HotReloader(&view);  // lives until the process ends
    view.rootContext()->setContextProperty("HotReloader", reloader);
    reloader->SetUrl(main_url);
    // The slot runs directly inside this emit, so the URL has to be set by now.
    emit reloader->reload();
  } else {
    ConnectBackgroundUpdateCheck(&view);
    view.setSource(main_url);
  }
  view.resize(1100, 700);
  view.setMinimumSize(QSize(1100, 700));
  // Comes after the size and the minimum, because it centres the current size and may lower the
  // minimum on a small screen.
  view.moveToScreenCenter();
  view.show();

  // Read once here: turning the switch on later installs no crash reporter in this run.
  if (settings->EnableCollectUserData()) {
    CrashManager::InstallCrashManager(std::string(kAppName) + " " + kAppVersion, kBuildNumber,
                                      settings->GetUserId().toUtf8().toStdString(),
                                      settings->Language().toUtf8().toStdString(), settings->GetTestDumpTmp());
  }
  AsyncThumbnailService::GetInstance()->start(QThread::InheritPriority);
  // aboutToQuit fires before exec returns, so the close event is reported before FinishRun shuts
  // the event sender down.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &ReportAppClose);

  const int exit_code = app.exec();
  return FinishRun(exit_code, QCoreApplication::applicationFilePath(), tmp_root);
}
