/*
 * Reads an update feed in one forward pass and picks its highest version. One item is filled
 * between its start and end tags and kept only if it has a version by then. Callers check ok
 * before using the items.
 */
#include "module/sparkle/appcast.h"

#include <QVersionNumber>
#include <QXmlStreamReader>

namespace repair {

namespace {

// The version attributes and elements carry the feed's namespace prefix;
// they are matched by local name.
void TakeVersionAttributes(const QXmlStreamAttributes& attributes, AppcastItem* item) {
  // Attributes fill only empty fields while the elements overwrite, so an element wins in either
  // order: an enclosure with 2.0 and a version element with 2.1 give 2.1.
  for (const QXmlStreamAttribute& a : attributes) {
    if (a.name() == QLatin1String("version") && item->version.isEmpty()) item->version = a.value().toString().trimmed();
    if (a.name() == QLatin1String("shortVersionString") && item->shortVersion.isEmpty()) {
      item->shortVersion = a.value().toString().trimmed();
    }
  }
}

}  // namespace

Appcast ParseAppcast(const QByteArray& xml) {
  Appcast result;
  QXmlStreamReader reader(xml);
  bool sawChannel = false;
  AppcastItem item;
  bool inItem = false;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      const QStringRef name = reader.name();
      if (name == QLatin1String("channel")) sawChannel = true;
      if (name == QLatin1String("item")) {
        inItem = true;
        item = AppcastItem();
      } else if (inItem && name == QLatin1String("enclosure")) {
        TakeVersionAttributes(reader.attributes(), &item);
      } else if (inItem && name == QLatin1String("title")) {
        // readElementText moves on to the closing tag and raises a reader error on nested
        // elements, which fails the whole feed.
        item.title = reader.readElementText().trimmed();
      } else if (inItem && name == QLatin1String("version")) {
        item.version = reader.readElementText().trimmed();
      } else if (inItem && name == QLatin1String("shortVersionString")) {
        item.shortVersion = reader.readElementText().trimmed();
      } else if (inItem && name == QLatin1String("releaseNotesLink")) {
        // A link element overrides this one, whichever comes first.
        if (item.link.isEmpty()) item.link = reader.readElementText().trimmed();
      } else if (inItem && name == QLatin1String("link")) {
        item.link = reader.readElementText().trimmed();
      }
    } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
      inItem = false;
      if (!item.version.isEmpty()) {
        if (item.shortVersion.isEmpty()) item.shortVersion = item.version;
        result.items.push_back(item);
      }
    }
  }
  // An error also ends the loop, so items read before the broken spot are dropped rather than
  // offered from half a feed.
  if (reader.hasError()) {
    result.error = "feed is not readable XML: " + reader.errorString();
    result.items.clear();
    return result;
  }
  if (!sawChannel) {
    result.error = "feed has no channel";
    return result;
  }
  result.ok = true;
  return result;
}

int CompareVersions(const QString& a, const QString& b) {
  // Segments compare as numbers, so 1.10 is above 1.9. Parsing stops at the first non-numeric
  // part: "1.2-beta" equals 1.2, and text with no leading number equals 0.
  return QVersionNumber::compare(QVersionNumber::fromString(a).normalized(),
                                 QVersionNumber::fromString(b).normalized());
}

const AppcastItem* NewestItem(const Appcast& appcast) {
  const AppcastItem* newest = nullptr;
  for (const AppcastItem& item : appcast.items) {
    // Among equal versions the first in the feed stays. The pointer leads into the given appcast
    // and is good only while its items live unchanged.
    if (!newest || CompareVersions(item.version, newest->version) > 0) newest = &item;
  }
  return newest;
}

}  // namespace repair
