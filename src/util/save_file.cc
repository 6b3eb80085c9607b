#include "util/save_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QSaveFile>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "llog.h"
#include "util/path_util.h"
#include "util/qstring_stream.h"
#include "util/useful_tool.h"

namespace repair {

namespace {

constexpr qint64 kChunkSize = 4096;
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);

// Same file by canonical path; a missing target is never the source.
bool SamePath(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath();
  const QString cb = QFileInfo(b).canonicalFilePath();
  return !ca.isEmpty() && ca == cb;
}

// Qt reports a write that found no space left (ENOSPC) as a resource error.
bool IsDiskFull(const QFileDevice& file) { return file.error() == QFileDevice::ResourceError; }

// QSaveFile puts an existing target in place through a name of its own, the target's name and
// 7 bytes more; a longer name than this goes through a short one in the same folder.
constexpr int kMostNameBytes = 255 - 7;

// The longest file name the folder takes, in bytes; 255 where it does not say.
long MostFolderNameBytes(const QString& folder) {
  const long most = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
  return most > 0 ? most : 255;
}

// One target being written: the file, and the name it is written under when that is not the target.
struct Output {
  std::unique_ptr<QSaveFile> file;
  QString target;
  QString staged;
};

// Opens the target for writing; false where QSaveFile refuses it. As QSaveFile does, a link is
// followed and an existing target that is no writable file is refused.
bool OpenOutput(const QString& target, Output& out) {
  out = Output{nullptr, target, QString()};
  const QFileInfo info(target);
  // A name the folder does not take cannot be put in place.
  if (QFile::encodeName(info.fileName()).size() > MostFolderNameBytes(info.absolutePath())) {
    LOG(3) << "target name too long: " << target;
    return false;
  }
  if (info.fileName().toUtf8().size() > kMostNameBytes) {
    if (info.exists() && (!info.isFile() || !info.isWritable())) return false;
    if (info.exists()) out.target = info.canonicalFilePath();
    out.staged = QFileInfo(out.target).path() + "/." + UsefulTool::NewUuid() + ".part";
  }
  out.file = std::make_unique<QSaveFile>(out.staged.isEmpty() ? target : out.staged);
  return out.file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Puts a complete file in place; false (nothing at the target changed) otherwise.
bool CommitOutput(Output& out) {
  if (!out.file->commit()) return false;
  if (out.staged.isEmpty()) return true;
  const QByteArray from = QFile::encodeName(out.staged), to = QFile::encodeName(out.target);
  if (QFileInfo::exists(out.target)) QFile::setPermissions(out.staged, QFileInfo(out.target).permissions());
  if (::rename(from.constData(), to.constData()) == 0) return true;
  LOG(3) << "write tofile failed！" << out.target << " : " << strerror(errno);
  QFile::remove(out.staged);
  return false;
}

// A sync the file system does not offer is no failure.
bool SyncUnsupported(int error) { return error == EINVAL || error == EROFS || error == ENOTSUP; }

// The bytes reach the disk before the file goes in place: QSaveFile ignores a failed sync, and a card
// pulled during the save may fail there only. Returns 0 or the errno.
int SyncFile(const QFileDevice& file) {
  const int fd = file.handle();
  if (fd < 0 || ::fdatasync(fd) == 0) return 0;
  return SyncUnsupported(errno) ? 0 : errno;
}

// The folder's entry of a file put in place reaches the disk too. Returns 0 or the errno.
int SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  const int error = ::fsync(fd) == 0 || SyncUnsupported(errno) ? 0 : errno;
  ::close(fd);
  return error;
}

bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

std::mutex g_commit_observer_mutex;
std::function<void()> g_commit_observer;

}  // namespace

void SaveFile::SetCommitObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> lock(g_commit_observer_mutex);
  g_commit_observer = std::move(observer);
}

SaveFile::SaveFile(QObject* parent) : QObject(parent) {}

SaveFile::~SaveFile() {
  if (copyFuture_.valid()) copyFuture_.wait();
  if (progressFuture_.valid()) progressFuture_.wait();
}

void SaveFile::SaveFileMethod(const QString& from, const QString& to) {
  sources_ = {from};
  targets_ = {to};
  LOG(0) << "source dir : " << from;
  Start();
}

void SaveFile::SaveFileMethod(const QString& first, const QString& second, const QString& target,
                              QString lensCodes) {
  sources_ = {first, second};
  const auto names = DualTargets(target, lensCodes);
  targets_ = {names.first, names.second};
  LOG(0) << "source dir1 : " << first;
  LOG(0) << "source dir2 : " << second;
  Start();
}

std::pair<QString, QString> SaveFile::DualTargets(const QString& target, const QString& lensCodes) {
  const int slash = target.lastIndexOf('/');
  const QString dir = target.left(slash + 1);
  const QString name = target.mid(slash + 1);
  const int dotInName = name.lastIndexOf('.');
  // The "." is sought in the file name only, so a dotted folder never counts.
  const int dot = dotInName < 0 ? target.size() : dir.size() + dotInName;
  // A saved name keeps the camera's pattern for both files, also numbered for a free name ("… (2).zorv")
  // or with its extension in capitals, as a card may list it.
  QString plain = name;
  plain.remove(QRegExp(" \\(\\d+\\)(?=\\.[^.]*$)"));
  const int plainDot = plain.lastIndexOf('.');
  if (plainDot >= 0) plain = plain.left(plainDot) + plain.mid(plainDot).toLower();
  QString firstCode = "00", secondCode = "10";
  if (!lensCodes.isEmpty()) {
    firstCode = lensCodes.mid(0, 2);
    secondCode = lensCodes.mid(2, 2);
  }
  if (PathUtil::IsSavedRepairedFileName(plain)) {
    const QString mark = name.contains("_00_") ? "_00_" : "_10_";
    QString partner = name;
    partner.replace(mark, mark == "_00_" ? "_10_" : "_00_");
    // Each file goes under its own lens's name, also where the name typed is the other lens's.
    if (!lensCodes.isEmpty() && mark != "_" + firstCode + "_") return {dir + partner, target};
    return {target, dir + partner};
  }
  QString first = target, second = target;
  first.insert(dot, "_" + firstCode);
  second.insert(dot, "_" + secondCode);
  return {first, second};
}

void SaveFile::StopRunning() { running_ = false; }

double SaveFile::GetSaveDurationTotal() const { return duration_; }

void SaveFile::Start() {
  if (copyFuture_.valid()) copyFuture_.wait();
  if (progressFuture_.valid()) progressFuture_.wait();
  copiedBytes_ = 0;
  totalBytes_ = 0;
  finished_ = false;
  running_ = true;
  error_ = SaveError::NoError;
  // The progress thread first: it ends by itself once the save has finished.
  try {
    progressFuture_ = std::async(std::launch::async, [this] { ProgressJob(); });
    copyFuture_ = std::async(std::launch::async, [this] { CopyJob(); });
  } catch (const std::system_error& e) {
    LOG(3) << "cannot start the save: " << e.what();
    Finish(SaveError::SaveProcessError, false);
  }
}

void SaveFile::Finish(SaveError error, bool result) {
  error_ = error;
  emit saveError(error);
  emit saveFinished(result);
  finished_ = true;
}

void SaveFile::CopyJob() {
  QElapsedTimer timer;
  timer.start();
  for (const QString& source : sources_) {
    if (!QFileInfo::exists(source)) {
      LOG(3) << "tofile not exist！";
      Finish(SaveError::SourceFileExistError, false);
      return;
    }
    totalBytes_ += PathUtil::GetFileSize(source);
  }

  // Each target is written under a temporary name in its folder and goes in
  // place only once every file is complete; a failure leaves the old targets.
  std::vector<Output> outputs;
  bool writeFailed = false;
  bool diskFull = false;
  for (size_t i = 0; i < sources_.size(); ++i) {
    const QString& source = sources_[i];
    const QString& target = targets_[i];
    if (SamePath(source, target)) {
      // Already in place: counts as copied, later pairs still go.
      copiedBytes_ += PathUtil::GetFileSize(source);
      continue;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
      LOG(3) << "open fromfile failed！";
      Finish(SaveError::SourceFileOpenError, false);
      return;
    }
    Output output;
    if (!OpenOutput(target, output)) {
      LOG(3) << "open tofile failed！" << target;
      in.close();
      Finish(SaveError::TargetFileOpenError, false);
      return;
    }
    LOG(0) << "save file : " << source << " to " << target;
    QSaveFile* out = output.file.get();
    char buffer[kChunkSize];
    while (!in.atEnd() && running_) {
      const qint64 n = in.read(buffer, kChunkSize);
      if (n < 0) break;
      if (out->write(buffer, n) != n) {
        LOG(3) << "write tofile failed！" << target << " : " << out->errorString();
        writeFailed = true;
        diskFull = IsDiskFull(*out);
        break;
      }
      copiedBytes_ += n;
    }
    in.close();
    outputs.push_back(std::move(output));
    if (writeFailed || !running_) break;
  }
  // Once every byte is written the files go in place whatever stop comes (their flush to the disk
  // may take long): the save's outcome is theirs.
  const bool stopped = !running_;
  const bool complete = !writeFailed && !stopped && copiedBytes_ == totalBytes_;
  // Every file is on the disk before any goes in place.
  for (size_t i = 0; complete && !writeFailed && i < outputs.size(); ++i) {
    const int error = SyncFile(*outputs[i].file);
    if (error == 0) continue;
    LOG(3) << "write tofile failed！" << outputs[i].target << " : " << strerror(error);
    writeFailed = true;
    diskFull = IsNoSpace(error);
  }
  if (complete && !writeFailed) {
    std::function<void()> observer;
    {
      std::lock_guard<std::mutex> lock(g_commit_observer_mutex);
      observer = g_commit_observer;
    }
    for (auto& out : outputs) {
      if (observer) observer();
      if (!CommitOutput(out)) {
        LOG(3) << "write tofile failed！" << out.target << " : " << out.file->errorString();
        writeFailed = true;
        diskFull = IsDiskFull(*out.file);
        break;
      }
    }
  }
  for (size_t i = 0; complete && !writeFailed && i < outputs.size(); ++i) {
    const int error = SyncFolder(QFileInfo(outputs[i].target).absolutePath());
    if (error == 0) continue;
    LOG(3) << "write tofile failed！" << outputs[i].target << " : " << strerror(error);
    writeFailed = true;
    diskFull = IsNoSpace(error);
  }
  outputs.clear();  // what was not committed is removed

  if (complete && !writeFailed) {
    duration_ = timer.elapsed() / 1000.0;
    Finish(SaveError::NoError, true);
  } else if (!stopped) {
    Finish(diskFull ? SaveError::DiskFull : SaveError::SaveProcessError, false);
  } else {
    Finish(SaveError::Cancel, false);
  }
}

void SaveFile::ProgressJob() {
  while (!finished_) {
    std::this_thread::sleep_for(kProgressPeriod);
    if (finished_) break;
    const int64_t total = totalBytes_;
    if (total == 0) continue;
    const int percent = static_cast<int>(static_cast<double>(copiedBytes_) / static_cast<double>(total) * 100.0);
    if (percent >= 0 && percent <= 99) emit saveProcess(percent);
  }
  emit saveProcess(100);
}

}  // namespace repair
