// The update feed: an RSS channel whose items name a version (as an element
// or as an attribute of the enclosure) and a page to read about it.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace repair {

struct AppcastItem {
  QString title;
  QString version;       // compared with the running version
  QString shortVersion;  // shown to the user; the version when absent
  QString link;          // release notes or download page
};

struct Appcast {
  bool ok = false;
  QString error;
  std::vector<AppcastItem> items;  // only items that name a version
};

Appcast ParseAppcast(const QByteArray& xml);

// <0, 0, >0 as a is lower, equal or higher; dotted numbers, trailing zeros
// ignored ("1.0" equals "1.0.0").
int CompareVersions(const QString& a, const QString& b);

// The item with the highest version; null when there is none.
const AppcastItem* NewestItem(const Appcast& appcast);

}  // namespace repair
