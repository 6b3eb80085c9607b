/*
 * Unpacks a package in a single pass: a callback gives the unzipper an output stream for each
 * entry, and a null stream refuses it. The callback and the code after the pass share the stream
 * and the entry name, needed for the final close and the failure log. A second check parses JSON
 * files already on disk, so it is of use only after unpacking.
 */
#include "module/translation/translation_package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <fstream>
#include <memory>
#include <string>

#include "llog.h"
#include "util/path_util.h"
#include "util/qstring_stream.h"

namespace repair {

namespace {

// A plain, visible file name: no separators, no leading ".".
bool VisibleName(const QString& name) {
  // The backslash is refused as well because Windows treats it as a separator, and a zero
  // character would end the name early in a system call.
  return !name.isEmpty() && !name.startsWith('.') && !name.contains('/') && !name.contains('\\') &&
         !name.contains(QChar(0));
}

std::string LimitText(zipper::ExtractResult result) {
  if (result == zipper::ExtractResult::kTooManyEntries)
    return "more than " + std::to_string(kMaxPackageEntries) + " entries";
  return "an entry over " + std::to_string(kMaxPackageEntryBytes) + " bytes or over " +
         std::to_string(kMaxPackageBytes) + " bytes in all";
}

}  // namespace

bool UnpackTranslationPackage(std::istream& package, const QString& folder_name, const QString& into) {
  zipper::Unzipper zip(package, std::string());
  if (!zip.isOpen()) {
    LOG(3) << "failed to open zip archive : " << zip.error();
    return false;
  }
  std::unique_ptr<std::ofstream> output;
  QString current;
  const auto open = [&](const zipper::ZipEntry& entry) -> std::ostream* {
    output.reset();
    current = PathUtil::ToQString(entry.name);
    // Only files directly inside the package's own folder are written.
    const int slash = current.indexOf('/');
    // With the folder "de_2", "de_2/de.json" passes, "de_2/sub/de.json" fails on its second slash
    // and "/de.json" on slash > 0. The byte counts differ when the conversion to QString changed
    // the name's length, and such an entry is refused.
    const bool inside = slash > 0 && current.left(slash) == folder_name && VisibleName(current.mid(slash + 1)) &&
                        static_cast<size_t>(current.toUtf8().size()) == entry.name.size();
    const QString target = into + "/" + (inside ? current.mid(slash + 1) : current);
    if (inside) {
      output = std::make_unique<std::ofstream>(PathUtil::ToStdString(target),
                                               std::ios::out | std::ios::binary | std::ios::trunc);
    }
    if (!output || !output->is_open()) {
      LOG(3) << "failed to open file : " << target;
      return nullptr;
    }
    return output.get();
  };
  const zipper::ExtractLimits limits{kMaxPackageEntries, kMaxPackageEntryBytes, kMaxPackageBytes};
  const zipper::ExtractResult result = zip.extractEach(open, limits);
  if (output) output->close();
  switch (result) {
    case zipper::ExtractResult::kDone:
      // Closing flushes the last file, so a full disk may show only here; the break leads to the
      // failure log below.
      if (output && output->fail()) break;
      return true;
    case zipper::ExtractResult::kRefused: return false;
    case zipper::ExtractResult::kTooManyEntries:
    case zipper::ExtractResult::kTooLarge:
      LOG(3) << "translation package refused: " << LimitText(result);
      return false;
    case zipper::ExtractResult::kDamaged: break;
  }
  LOG(3) << "failed to unzipper " << current;
  return false;
}

bool HoldsStringTables(const QString& folder) {
  // Hidden files are checked too, and a folder without any JSON file passes.
  for (const QFileInfo& file : QDir(folder).entryInfoList({"*.json"}, QDir::Files | QDir::Hidden)) {
    QFile table(file.absoluteFilePath());
    if (!table.open(QIODevice::ReadOnly) || !QJsonDocument::fromJson(table.readAll()).isObject()) {
      LOG(3) << "translation package refused: " << file.fileName() << " is not a string table";
      return false;
    }
  }
  return true;
}

}  // namespace repair
