// The list of live instances' process ids: a 1024-byte file of signed 64-bit
// ids in machine order, ended by a 0 entry (room for 127 ids). Read and
// written only under the list lock.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace corvel {

constexpr int kInstanceListBytes = 1024;
constexpr int kInstanceListMaxIds = kInstanceListBytes / 8 - 1;

// The ids up to the terminator; at most kInstanceListMaxIds. Empty when the
// file is missing or empty.
std::vector<qint64> ReadInstanceList(const QString& path, bool* existed = nullptr);

// Writes the ids and the terminator, zero-filled to 1024 bytes; a longer list
// is cut to its first kInstanceListMaxIds ids.
bool WriteInstanceList(const QString& path, const std::vector<qint64>& ids);

// Keeps the ids, in order, for which keep is true.
std::vector<qint64> FilterInstanceList(const std::vector<qint64>& ids, const std::function<bool(qint64)>& keep);

}  // namespace corvel
