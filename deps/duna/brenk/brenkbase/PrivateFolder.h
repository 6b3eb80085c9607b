// Folders of this user only, safe against what another local user may have
// placed under the wanted name (a link, a file, a folder of their own).
#pragma once

#include <string>

namespace brenk {

// True when path is a folder (not a link) of this user; its mode is made 0700.
bool IsOwnPrivateFolder(const std::string& path);
// Whether path itself is or can be made a folder of this user only (0700).
bool MakeOwnPrivateFolder(const std::string& path);
// The first of wanted, wanted-1 … wanted-9 that is or can be made a folder
// of this user only (0700). Empty when every name is taken. A name another
// user holds now may be freed later, so processes need not find the same one.
std::string MakeNamedPrivateFolder(const std::string& wanted);
// MakeNamedPrivateFolder, else a fresh wanted-XXXXXX of this process.
// Empty when none can be made.
std::string MakePrivateFolder(const std::string& wanted);

}  // namespace brenk
