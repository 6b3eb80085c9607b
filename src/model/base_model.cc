/*
 * Turns objects into JSON and back by walking their Qt properties, so a model needs no conversion
 * code of its own. GetUserPropertyNames decides which properties take part in both directions, and
 * the string forms are built on SerializeToJson.
 */
#include "model/base_model.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaProperty>

namespace repair {

QString JsonSerializableData::ToString() const {
  const QByteArray json = QJsonDocument(SerializeToJson()).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.constData());  // up to the first zero byte
}

std::string JsonSerializableData::ToStdString() const {
  const QByteArray bytes = ToString().toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// metaObject() is virtual, so the list holds the properties of the derived class as well as
// inherited ones. objectName, which comes from QObject itself, is left out.
QList<QByteArray> BaseModel::GetUserPropertyNames() const {
  QList<QByteArray> names;
  const QMetaObject* meta = metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) names.append(meta->property(i).name());
  names.removeAll("objectName");
  return names;
}

QJsonObject BaseModel::SerializeToJson() const {
  QJsonObject json;
  for (const QByteArray& name : GetUserPropertyNames()) {
    const QVariant value = property(name.constData());
    // A property without a valid value is omitted, not written as null.
    if (value.isValid()) json.insert(QString::fromUtf8(name), QJsonValue::fromVariant(value));
  }
  return json;
}

// Properties whose key is missing keep their current value, and keys that match no property are
// ignored.
bool BaseModel::DeserializeFromJson(const QJsonObject& json) {
  const QMetaObject* meta = metaObject();
  for (const QByteArray& name : GetUserPropertyNames()) {
    const QString key = QString::fromUtf8(name);
    if (!json.contains(key)) continue;
    QVariant value = json.value(key).toVariant();
    // JSON numbers arrive as doubles or 64-bit integers; an enumeration property
    // takes only ints or key names.
    const QMetaProperty prop = meta->property(meta->indexOfProperty(name.constData()));
    if (prop.isEnumType() && (value.userType() == QMetaType::Double || value.userType() == QMetaType::LongLong))
      value = QVariant(value.toInt());
    setProperty(name.constData(), value);
  }
  return true;
}

}  // namespace repair
