#include "single_application/instance_list.h"

#include <QFile>
#include <cstring>
#include <sys/stat.h>

namespace corvel {

std::vector<qint64> ReadInstanceList(const QString& path, bool* existed) {
  std::vector<qint64> ids;
  QFile file(path);
  if (existed) *existed = file.exists() && file.size() > 0;
  if (!file.open(QIODevice::ReadOnly)) return ids;
  const QByteArray bytes = file.read(kInstanceListBytes);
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
  const size_t count = std::min(ids.size(), static_cast<size_t>(kInstanceListMaxIds));
  for (size_t i = 0; i < count; ++i) std::memcpy(bytes.data() + i * 8, &ids[i], 8);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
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
