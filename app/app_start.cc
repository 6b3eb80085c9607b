/*
 * Prepares the process before and after the application object exists, claims its temporary
 * folder, and undoes that work once the event loop has ended. Two pieces of state are shared: a
 * pipe that carries termination signals into the event loop, and the run folder behind
 * OwnRunFolder(), which TakeTempFolder takes and FinishRun releases. The helpers that get a view
 * tie their connections to it, so these end with the view. The order of calls is the caller's
 * duty, since some settings are read only while the application object is being built.
 */
#include "app_start.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSocketNotifier>
#include <QUrl>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

#include "build_info.h"
#include "llog.h"
#include "model/global_settings.h"
#include "model_manager.h"
#include "module/data_report/event.h"
#include "module/data_report/event_tracker.h"
#include "module/sparkle/sparkle_helper.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "module/translation/translation_file_manager.h"
#include "run_folder.h"
#include "util/path_util.h"
#include "view_model/qml_helper.h"
#include "view_model/qml_resource.h"

namespace repair {

void KeepRunningWithoutOutputReader() { signal(SIGPIPE, SIG_IGN); }

void SetUpApp() {
  QCoreApplication::setOrganizationName(kOrganisationName);
  QCoreApplication::setOrganizationDomain(kOrganisationDomain);
  QCoreApplication::setApplicationName(kAppName);
  QCoreApplication::setApplicationVersion(kAppVersion);
  // Qt reads the high-DPI scaling attribute and the rounding policy while it builds the
  // application object, so setting them afterwards has no effect.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
  // Round keeps the scale factor whole: 1.25 becomes 1 and 1.5 becomes 2.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  qputenv("QT_ENABLE_GLYPH_CACHE_WORKAROUND", "1");
}

void KeepCNumbers() { setlocale(LC_NUMERIC, "C"); }

void UseXcbUnlessChosen(int argc, char** argv) {
  // An unset variable and one set to empty text count alike, so both still lead to xcb.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  for (int i = 1; i < argc; ++i) {
    if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0) return;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
}

void QtMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Debug and info messages log at 1, warnings at 2, critical and fatal ones at 3. After a fatal
  // message Qt ends the process once this handler returns.
  int level = 1;
  switch (type) {
    case QtDebugMsg:
    case QtInfoMsg: level = 1; break;
    case QtWarningMsg: level = 2; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = 3; break;
  }
  // Qt leaves file and function null when a message carries no context, as is usual in release
  // builds. Both become empty text here, because a null pointer must not be streamed.
  const QString file = context.file ? QFileInfo(QString::fromLocal8Bit(context.file)).fileName() : QString();
  zor::LLogMessage(__FILE__, __func__, __LINE__, level).self()
      << "[Qt] : " << file.toLocal8Bit().constData() << ":" << context.line << ":"
      << (context.function ? context.function : "") << ": " << message.toLocal8Bit().constData();
}

QString InitLog() {
  const QString folder = PathUtil::GetLogDirPath();
  // ASCII digits in the name whatever the user's locale.
  const QString path = folder + "/" + QLocale::c().toString(QDate::currentDate(), "yyyy_MM_dd") + ".log";
  zor::LLog::Instance().DupLogToFile(path.toLocal8Bit().toStdString(), true);
  return path;
}

void InitTranslation() {
  TranslationFileManager::Instance().LoadLanguageFile();
  qmlRegisterSingletonType<TranslationFileManager>("Zorva.ts", 1, 0, "TS", &TranslationFileManager::QmlSingleton);
}

void ReportAppLaunch() {
  // The switch is read at each event: a user who turns it off during the run leaves an open event
  // without a close event.
  if (!GlobalSettings::Singleton()->EnableCollectUserData()) return;
  EventTracker::getInstance().reportEvent(std::make_shared<EventProperties>(), TrackEventName::tool_open);
}

void ReportAppClose() {
  if (!GlobalSettings::Singleton()->EnableCollectUserData()) return;
  EventTracker::getInstance().reportEvent(std::make_shared<EventProperties>(), TrackEventName::tool_close);
}

bool IsRestartCommand(int argc, char** argv) {
  // The program name counts in argc, so 2 means a single argument; "Restart" followed by anything
  // else is an ordinary start.
  return argc == 2 && QString::fromLocal8Bit(argv[1]) == kRestart;
}

QString ResourceFile(const QString& url) {
  const QUrl parsed(url);
  // File classes such as QFile and QIcon take ":/x", not a qrc URL. For "qrc:/img/app.png" the
  // path is "/img/app.png", which gives ":/img/app.png". Text that is neither a qrc nor a file URL
  // comes back unchanged.
  if (parsed.scheme() == "qrc") return ":" + parsed.path();
  if (parsed.isLocalFile()) return parsed.toLocalFile();
  return url;
}

void ConnectBackgroundUpdateCheck(QQuickView* view) {
  // The flag is shared because the lambda cannot change a plain captured copy. It stays true after
  // the first Ready, so loading another source later starts no second check.
  auto checked = std::make_shared<bool>(false);
  QObject::connect(
      view, &QQuickView::statusChanged, view,
      [checked](QQuickView::Status status) {
        if (status != QQuickView::Ready || *checked) return;
        *checked = true;
        if (auto sparkle = ModelManager::GetInstance().GetSparkleHelper()) sparkle->CheckUpdate(true);
      },
      Qt::QueuedConnection);
}

namespace {

// Read end first, write end second, both -1 until CloseOnTermination opens them. They are global
// because a signal handler gets no context of its own.
int g_termination_pipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed: no Qt, no
// logging, no allocation. The pipe does not block, so a full one makes the write fail at once, and
// the bytes already in it still wake the event loop.
void OnTermination(int) {
  const char byte = 1;
  (void)!write(g_termination_pipe[1], &byte, 1);
}

// A signal the starter ignores (nohup, a background job of a script) stays ignored.
void CatchUnlessIgnored(int signal, const struct sigaction& action) {
  struct sigaction current {};
  // With a null new action, sigaction only reports the current one.
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void CloseOnTermination(QQuickView* view) {
  // Without a pipe no handler is installed, and the signals keep the effect they had.
  if (pipe2(g_termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_termination_pipe[0], QSocketNotifier::Read, view);
  QObject::connect(notifier, &QSocketNotifier::activated, view, [view] {
    char bytes[16];
    // Drains the pipe so that the notifier does not fire again for the same bytes; several signals
    // in a row become one close. The read end does not block, so read returns -1 once the pipe is
    // empty and the loop ends.
    while (read(g_termination_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
    LOG(1) << "terminated by signal, closing the window";
    // No leave-anyway question: the system ends the session.
    if (QObject* root = view->rootObject()) root->setProperty("leaveConfirmed", true);
    view->close();
    // A modal dialog over the window holds its close back: the loop ends anyway.
    if (view->isVisible()) QCoreApplication::quit();
  });
  // The handlers go in after the pipe and the notifier, so OnTermination never runs with a write
  // end of -1.
  struct sigaction action {};
  action.sa_handler = &OnTermination;
  sigemptyset(&action.sa_mask);
  // System calls interrupted by these signals resume where the system allows it, instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  CatchUnlessIgnored(SIGHUP, action);
  // Ctrl+C in the starting terminal: else the run folder and the settings' last changes stay behind.
  CatchUnlessIgnored(SIGINT, action);
}

void QuitWhenClosed(QQuickView* view) {
  QObject::connect(view, &QWindow::visibleChanged, view, [](bool visible) {
    // This follows visibility, not the close event, so hiding the window by any route ends the
    // loop too.
    if (!visible) QCoreApplication::quit();
  });
}

bool MakePrivateFolder(const QString& path) {
  if (!QDir().mkpath(path)) {
    LOG(3) << "cannot create " << path.toStdString();
    return false;
  }
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at this path is refused even when it leads to
  // a folder of this user.
  if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    LOG(3) << "not a folder of this user: " << path.toStdString();
    return false;
  }
  // The mask covers the set-user, set-group and sticky bits as well: a folder with mode 02700 is
  // not accepted as it is but set to 0700.
  if ((st.st_mode & 07777) == 0700) return true;
  // Checked again after the change: the name must still give this user's folder.
  if (chmod(native.constData(), 0700) != 0 || lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
    LOG(3) << "cannot make " << path.toStdString() << " private";
    return false;
  }
  return true;
}

QString TakeTempFolder(const QString& root) {
  if (!MakePrivateFolder(root) || !OwnRunFolder().Take(root)) return QString();
  // The own folder is taken first, so that its path can be given to the clean-up of the others.
  ClearTempFolder(root, OwnRunFolder().path(), false);
  return OwnRunFolder().path();
}

int RefuseStart(const QString& reason) {
  const QByteArray text = QString("%1 cannot start: %2").arg(QString::fromUtf8(kAppName), reason).toLocal8Bit();
  fprintf(stderr, "%s\n", text.constData());
  fflush(stderr);
  LOG(3) << text.constData();
  return kRefusedStartExitCode;
}

// Expects the event loop to be over. Work that does not stop in time is only logged by
// StopRunningWork, and shut-down goes on regardless.
int FinishRun(int exit_code, const QString& program, const QString& tmp_root) {
  AsyncThumbnailService::GetInstance()->Stop();
  ModelManager& manager = ModelManager::GetInstance();
  manager.StopRunningWork(kStopWorkTimeoutMs);
  GlobalSettings* settings = GlobalSettings::Singleton();
  settings->SetCurrentVersion(kAppVersion);
  settings->SetEnableThumbnail(manager.GetEnableThumbnail());
  // Comes after both setters above, so that their values are part of what is synchronised.
  settings->DoSynchronization();
  EventTracker::ShutdownIfStarted();
  // Deleted before a successor starts, so it never loses files it placed
  // there; what another live instance owns stays.
  OwnRunFolder().Release();
  ClearTempFolder(tmp_root, QString(), true);
  if (exit_code == kRestartExitCode) {
    LOG(2) << "restarting app....";
    // The new process is detached and outlives this one. A failed start is only logged; the exit
    // code stays the restart code.
    const bool started = QProcess::startDetached(program, {kRestart});
    LOG(1) << "Restart return value: " << (started ? 1 : 0);
  }
  return exit_code;
}

}  // namespace repair
