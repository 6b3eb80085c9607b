// Unpacking of a translation package: a zip archive whose string files lie
// directly in one folder named as the package.
#pragma once

#include <QString>
#include <istream>

#include "zipper/unzipper.h"

namespace repair {

// Caps of one package. The interface's twelve string files are about 15 KB
// each, so a package needs a small part of these; anything larger is refused
// before it fills the disk or holds the window's thread.
constexpr size_t kMaxPackageEntries = 64;
constexpr uint64_t kMaxPackageEntryBytes = 1 << 20;  // 1 MiB inflated
constexpr uint64_t kMaxPackageBytes = 8 << 20;       // 8 MiB inflated in all

// Writes every entry "<folder_name>/<file>" as <into>/<file> in one pass over
// the archive. Refused: an entry anywhere else, a hidden file, a damaged
// entry, more entries or bytes than the caps. On false some files may be in
// `into`: the caller unpacks into a fresh folder and removes it then.
bool UnpackTranslationPackage(std::istream& package, const QString& folder_name, const QString& into);

// False, with the file named in the log, when a ".json" file in `folder` is
// not a string table (one JSON object): installed, it would leave the
// interface without texts.
bool HoldsStringTables(const QString& folder);

}  // namespace repair
