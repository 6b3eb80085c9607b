/*
 * Keeps process ids as raw 8-byte slots in a file of fixed size. Reading stops at the first zero
 * slot, which writing guarantees by zero-filling the buffer and capping the count. Nothing here
 * locks, so a caller must hold the list lock from read to write, or ids added in between are lost.
 */
#include "single_application/instance_list.h"

#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel {

namespace {

// Opens the list without following a link planted under its name.
int OpenList(const QString& path, int flags) {
  return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

}  // namespace

std::vector<qint64> ReadInstanceList(const QString& path, bool* existed) {
  std::vector<qint64> ids;
  if (existed) *existed = false;
  const int fd = OpenList(path, O_RDONLY);
  if (fd < 0) return ids;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return ids;
  }
  const QByteArray bytes = file.read(kInstanceListBytes);
  if (existed) *existed = !bytes.isEmpty();
  // A partial trailing slot is ignored: 20 bytes give 2 entries.
  const int entries = bytes.size() / 8;
  for (int i = 0; i < entries && static_cast<int>(ids.size()) < kInstanceListMaxIds; ++i) {
    qint64 id = 0;
    std::memcpy(&id, bytes.constData() + i * 8, 8);
    if (id == 0) break;
    ids.push_back(id);
  }
  return ids;
}

bool WriteInstanceList(const QString& path, const std::vector<qint64>& ids) {
  QByteArray bytes(kInstanceListBytes, '\0');
  // With 127 ids the last one ends at byte 1015, and bytes 1016 to 1023 stay zero as the
  // terminator.
  const size_t count = std::min(ids.size(), static_cast<size_t>(kInstanceListMaxIds));
  for (size_t i = 0; i < count; ++i) std::memcpy(bytes.data() + i * 8, &ids[i], 8);
  const int fd = OpenList(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  // The mode passed to open applies only when it creates the file, so an existing one is narrowed
  // here.
  fchmod(fd, S_IRUSR | S_IWUSR);
  return file.write(bytes) == bytes.size() && file.flush();
}

std::vector<qint64> FilterInstanceList(const std::vector<qint64>& ids, const std::function<bool(qint64)>& keep) {
  std::vector<qint64> kept;
  for (qint64 id : ids) {
    if (keep(id)) kept.push_back(id);
  }
  return kept;
}

}  // namespace corvel
