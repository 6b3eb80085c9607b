// Folders of this user only, safe against what another local user may have
// placed under the wanted name (a link, a file, a folder of their own).
#pragma once

#include <string>

namespace brenk {

// True when path is a folder (not a link) of this user; its mode is made 0700.
bool IsOwnPrivateFolder(const std::string& path);
// A folder of this user only (0700): `wanted` when it is one or can be made,
// else the first of wanted-1 … wanted-9 that is, else a fresh wanted-XXXXXX.
// Links and other users' folders are passed over. Empty when none can be made.
std::string MakePrivateFolder(const std::string& wanted);

}  // namespace brenk
