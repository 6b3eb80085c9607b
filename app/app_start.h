// The steps of start-up and shut-down that main runs, beside it.
#pragma once

#include <QString>
#include <QtGlobal>

class QQuickView;

namespace repair {

// A standard output or error without a reader (a restart started from a
// terminal since closed) makes writes there fail instead of ending the
// process at its first log line. First thing in main.
void KeepRunningWithoutOutputReader();
// Identity and Qt settings; before the application object exists.
void SetUpApp();
// Numbers in C library text calls (printf, strtod, FFmpeg's options and filter graphs) keep the
// dot whatever the user's locale; the rest of the locale stays. After the application object,
// which sets the locale from the environment.
void KeepCNumbers();
// The xcb platform unless the user chose one (QT_QPA_PLATFORM or -platform).
void UseXcbUnlessChosen(int argc, char** argv);
void QtMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Opens the day's log file for appending; returns its path.
QString InitLog();
void InitTranslation();
void ReportAppLaunch();
void ReportAppClose();
// Exactly the one argument "Restart".
bool IsRestartCommand(int argc, char** argv);
// The local file behind a resource URL (qrc:/x gives :/x).
QString ResourceFile(const QString& url);
// Once the view's status first turns Ready, a background update check.
void ConnectBackgroundUpdateCheck(QQuickView* view);
// SIGTERM, SIGHUP and SIGINT close the window as the window system would;
// SIGHUP and SIGINT only where the starter does not ignore them (nohup).
void CloseOnTermination(QQuickView* view);
// The event loop ends once the window is closed, whatever other window (a
// file dialog) is still open.
void QuitWhenClosed(QQuickView* view);
// Makes the folder (with its parents) readable by its owner only, or mends
// the mode of an existing one; false when it is not a folder of this user.
bool MakePrivateFolder(const QString& path);
// The temporary folder `root` made private, a run folder of this process
// taken below it (its path returned), and what no live instance owns there
// removed, hidden files included. Empty when `root` is not a private folder
// of this user or no run folder can be made.
QString TakeTempFolder(const QString& root);
// Tells why on the error stream and in the log; returns kRefusedStartExitCode.
int RefuseStart(const QString& reason);

// Shut-down after the event loop: stops the thumbnail service, stops what
// still runs (bounded), stores the version and the thumbnail switch, stops
// the usage-event sender, releases the own run folder and empties the
// temporary folder `tmp_root` of what no live instance owns (removing it
// when that leaves it empty) and, for the restart code, starts `program`
// again with "Restart". Returns the exit code.
int FinishRun(int exit_code, const QString& program, const QString& tmp_root);

constexpr int kStopWorkTimeoutMs = 30000;
constexpr int kRefusedStartExitCode = 1;

}  // namespace repair
