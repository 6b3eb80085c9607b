// Translation packages as they come from the network: each input is unpacked
// into a fresh folder, which must then hold only visible files within the caps.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "module/translation/translation_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QTemporaryDir into(QDir::tempPath() + "/translation-package-fuzz-XXXXXX");
  if (!into.isValid()) return 0;
  std::istringstream package(std::string(reinterpret_cast<const char*>(data), size));
  repair::UnpackTranslationPackage(package, "pkg-12", into.path());
  uint64_t total = 0;
  const QFileInfoList entries =
      QDir(into.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (entries.size() > static_cast<int>(repair::kMaxPackageEntries)) abort();
  for (const QFileInfo& entry : entries) {
    if (!entry.isFile() || entry.isSymLink() || entry.fileName().startsWith('.')) abort();
    if (static_cast<uint64_t>(entry.size()) > repair::kMaxPackageEntryBytes) abort();
    total += static_cast<uint64_t>(entry.size());
  }
  if (total > repair::kMaxPackageBytes) abort();
  return 0;
}
