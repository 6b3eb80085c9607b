// Facts of this build, fixed when it was made.
#pragma once

namespace repair {

extern const char* const kAppName;
extern const char* const kOrganisationName;
extern const char* const kOrganisationDomain;
extern const char* const kAppVersion;
extern const char* const kBuildRevision;  // 40 hexadecimal digits
extern const char* const kBuildNumber;
extern const char* const kBuildTime;  // "Dec 08 2023 19:50:57"
extern const char* const kCopyright;
extern const char* const kSourceResFolder;  // the source tree's res folder

}  // namespace repair
